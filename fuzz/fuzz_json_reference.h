#pragma once
// The reference for the JSON decoder: nlohmann's own parser over the repaired text, with the
// nesting counted beside it, as the decoder's rules describe. What both give is compared kind
// for kind (an unsigned, a signed and a real integer-valued number differ) and bit for bit.

#include <cstring>
#include <string>
#include <string_view>

#include "app/model/json.h"
#include "host/utf8.h"

namespace fuzzing {

// The value's compact text with every number's kind marked, or "error: " and the reason.
inline std::string describeJson(const quorvane::Json& value) {
  using quorvane::Json;
  switch (value.type()) {
    case Json::value_t::object: {
      std::string out = "{";
      for (const auto& item : value.items()) {
        out += Json(item.key()).dump() + ":" + describeJson(item.value()) + ",";
      }
      return out + "}";
    }
    case Json::value_t::array: {
      std::string out = "[";
      for (const auto& item : value) out += describeJson(item) + ",";
      return out + "]";
    }
    case Json::value_t::number_unsigned: return "u" + std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_integer: return "i" + std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_float: {
      const double x = value.get<double>();
      std::uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      return "r" + std::to_string(bits);
    }
    case Json::value_t::string:
      return Json(value.get<std::string>()).dump(-1, ' ', false, Json::error_handler_t::strict);
    default: return value.dump();
  }
}

// What nlohmann's parser makes of the bytes: described as describeJson does, or the error.
inline std::string referenceOutcome(std::string_view bytes) {
  using quorvane::Json;
  const std::string text = host::isValidUtf8(bytes) ? std::string(bytes) : host::repairUtf8(bytes);
  struct Nesting {
    int depth = 0;
    std::string error;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool key(Json::string_t&) { return true; }
    bool start_object(std::size_t) { return enter(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_object() { return --depth, true; }
    bool end_array() { return --depth, true; }
    bool enter() {
      if (++depth <= 256) return true;
      error = "nested too deeply";
      return false;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
      error = std::string("not JSON: ") + e.what();
      return false;
    }
  } nesting;
  if (!Json::sax_parse(text.data(), text.data() + text.size(), &nesting)) return "error: " + nesting.error;
  return describeJson(Json::parse(text.data(), text.data() + text.size()));
}

// What parseJson makes of the bytes, the same way.
inline std::string decodedOutcome(std::string_view bytes) {
  try {
    return describeJson(quorvane::parseJson(bytes));
  } catch (const quorvane::JsonError& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace fuzzing
