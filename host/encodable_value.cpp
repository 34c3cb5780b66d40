/*
 * Reads integers and map entries out of channel values, and gives those values an order and an
 * equality. Both operators compare the kind first, then visit one side and fetch the same
 * alternative from the other; lists and maps come back to these operators for their elements.
 * EncodableMap sorts its keys by this order, so find relies on it too.
 */
#include "host/encodable_value.h"

#include <algorithm>
#include <limits>

namespace host {

bool EncodableValue::asInt64(int64_t& out) const {
  if (auto* v = getIf<int32_t>()) {
    out = *v;
    return true;
  }
  if (auto* v = getIf<int64_t>()) {
    out = *v;
    return true;
  }
  return false;
}

bool EncodableValue::asInt32(int32_t& out) const {
  int64_t wide = 0;
  if (!asInt64(wide)) return false;
  // Checked on the wide value, since the cast would silently change it: an int64 of 2147483648 is
  // refused, while 2147483647 passes. On refusal out stays untouched.
  if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(wide);
  return true;
}

const EncodableValue* EncodableValue::find(const std::string& key) const {
  auto* map = getIf<EncodableMap>();
  if (!map) return nullptr;
  // The key is wrapped as text, so it can match only text keys; an integer key 1 is not found by
  // "1".
  auto it = map->find(EncodableValue(key));
  return it == map->end() ? nullptr : &it->second;
}

namespace {

template <typename Seq>
bool lessSeq(const Seq& a, const Seq& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

bool operator<(const EncodableValue& a, const EncodableValue& b) {
  // The kind decides before the content: int32 9 sorts before int64 1, and int32 5 and int64 5 are
  // two separate map keys.
  if (a.index() != b.index()) return a.index() < b.index();
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        // Never null, as both indices were found equal above and no kind occurs twice in the
        // variant.
        const T& y = *b.getIf<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          // Entries compare by key, then by value, using only operator<. The first differing entry
          // decides; if one map is a prefix of the other, the shorter sorts first.
          return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
            if (p.first < q.first) return true;
            if (q.first < p.first) return false;
            return p.second < q.second;
          });
        } else if constexpr (std::is_same_v<T, EncodableList> || std::is_same_v<T, std::vector<uint8_t>> ||
                             std::is_same_v<T, std::vector<int32_t>> || std::is_same_v<T, std::vector<int64_t>> ||
                             std::is_same_v<T, std::vector<double>>) {
          return lessSeq(x, y);
        } else {
          return x < y;
        }
      },
      a.variant());
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  // Numbers of different width are unequal even with the same value; compare through asInt64 where
  // the width should not matter.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = *b.getIf<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                            [](const auto& p, const auto& q) { return p.first == q.first && p.second == q.second; });
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          return std::equal(x.begin(), x.end(), y.begin(), y.end());
        } else {
          return x == y;
        }
      },
      a.variant());
}

const char* kindName(const EncodableValue& value) {
  // Indexed by the variant's position, so the names must follow the order of EncodableVariant, and
  // a new kind needs its name at the same place.
  static const char* const names[] = {"null",      "bool",       "int32",      "int64",       "double", "text",
                                      "byte list", "int32 list", "int64 list", "double list", "list",   "map"};
  return names[value.index()];
}

}  // namespace host
