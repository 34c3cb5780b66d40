#pragma once
// Enumerations whose member position is the integer sent to the plug-in or stored in files.
// Each one declares an EnumInfo specialisation with its type name and member names in order; the
// helpers below give the position, the text form "Type.member" and a checked conversion back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

template <typename E>
struct EnumInfo;  // static constexpr std::string_view typeName; static constexpr std::array names;

template <typename E>
constexpr std::size_t enumCount() {
  return EnumInfo<E>::names.size();
}

template <typename E>
constexpr int64_t enumPosition(E value) {
  return static_cast<int64_t>(value);
}

template <typename E>
constexpr std::string_view enumName(E value) {
  auto position = static_cast<std::size_t>(value);
  return position < enumCount<E>() ? EnumInfo<E>::names[position] : std::string_view("?");
}

// "SampleFormat.PCM24"
template <typename E>
std::string enumText(E value) {
  return std::string(EnumInfo<E>::typeName) + "." + std::string(enumName(value));
}

// The member at a stored or received position; nothing when the position is outside the list.
template <typename E>
constexpr std::optional<E> enumFromPosition(int64_t position) {
  if (position < 0 || position >= static_cast<int64_t>(enumCount<E>())) return std::nullopt;
  return static_cast<E>(position);
}

}  // namespace quorvane

#define QUORVANE_ENUM_INFO(Type, ...)                                             \
  template <>                                                                     \
  struct EnumInfo<Type> {                                                         \
    static constexpr std::string_view typeName = #Type;                           \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__}); \
  }
