#pragma once
// The values that travel on the host's channels. A closed set of kinds, so both sides of the
// byte boundary agree on what can be sent.

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace host {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant = std::variant<std::monostate,        // null
                                      bool,                  //
                                      int32_t,               //
                                      int64_t,               //
                                      double,                //
                                      std::string,           // UTF-8 text
                                      std::vector<uint8_t>,  // byte list
                                      std::vector<int32_t>,  //
                                      std::vector<int64_t>,  //
                                      std::vector<double>,   //
                                      EncodableList,         //
                                      EncodableMap>;

// Holds the variant rather than deriving from it: the standard variant's comparison operators
// recurse forever through the list and map alternatives, so this type compares itself.
class EncodableValue {
 public:
  EncodableValue() = default;
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, EncodableValue> &&
                                                    std::is_constructible_v<EncodableVariant, T&&>>>
  EncodableValue(T&& value) : value_(std::forward<T>(value)) {}
  // Without this a string literal would pick the bool alternative.
  EncodableValue(const char* text) : value_(std::string(text)) {}

  const EncodableVariant& variant() const { return value_; }
  EncodableVariant& variant() { return value_; }
  size_t index() const { return value_.index(); }
  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* getIf() {
    return std::get_if<T>(&value_);
  }

  // An integer of either width; false when the value is no integer.
  bool asInt64(int64_t& out) const;
  // An integer that fits in 32 bits, sent as either width.
  bool asInt32(int32_t& out) const;

  // Map lookup by text key; nullptr when this is no map or the key is absent.
  const EncodableValue* find(const std::string& key) const;

  // Kinds order by their position; values of one kind by their content. Doubles compare by value
  // (so NaN equals nothing), as the keys of a map are never doubles here.
  friend bool operator<(const EncodableValue& a, const EncodableValue& b);
  friend bool operator==(const EncodableValue& a, const EncodableValue& b);
  friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }

 private:
  EncodableVariant value_;
};

// A short text naming the kind, for diagnostics and error texts.
const char* kindName(const EncodableValue& value);

}  // namespace host
