#include "app/model/json.h"

#include <cmath>
#include <limits>
#include <vector>

#include "host/utf8.h"

namespace quorvane {
namespace {

constexpr int kMaxDepth = 256;

std::string quoted(std::string_view what) { return "\"" + std::string(what) + "\""; }

[[noreturn]] void wrongKind(std::string_view what, const char* expected) {
  throw JsonError(quoted(what) + ": expected " + expected);
}

void checkFinite(const Json& root) {
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    if (value->is_number_float() && !std::isfinite(value->get<double>())) {
      throw JsonError("cannot write a non-finite number");
    }
    if (value->is_structured()) {
      for (const auto& child : *value) pending.push_back(&child);
    }
  }
}

const Json* find(const Json& object, std::string_view key) {
  if (!object.is_object()) throw JsonError(quoted(key) + ": not inside an object");
  auto it = object.find(std::string(key));
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& require(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) throw JsonError(quoted(key) + ": missing");
  return *value;
}

// A first pass that builds nothing: it checks that the text is one JSON value and counts the
// nesting, so the real parse below is the plain one (the parser with a callback rescans the
// parent list after every value, which makes long lists quadratic).
class DepthCheck {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool key(string_t&) { return true; }
  bool start_object(std::size_t) { return enter(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_object() { return leave(); }
  bool end_array() { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    throw JsonError(std::string("not JSON: ") + e.what());
  }

 private:
  bool enter() {
    if (++depth_ > kMaxDepth) throw JsonError("nested too deeply");
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

}  // namespace

Json parseJson(std::string_view text) {
  std::string valid = host::repairUtf8(text);
  DepthCheck check;
  try {
    Json::sax_parse(valid, &check);
    return Json::parse(valid);
  } catch (const Json::exception& e) {
    throw JsonError(std::string("not JSON: ") + e.what());
  }
}

std::string dumpJson(const Json& value, int indent) {
  checkFinite(value);
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

namespace json {

int64_t asInt(const Json& value, std::string_view what) {
  // is_number_integer() is also true for the unsigned kind, so that one goes first.
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    throw JsonError(quoted(what) + ": integer out of range");
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  wrongKind(what, "an integer");
}

double asDouble(const Json& value, std::string_view what) {
  if (!value.is_number_float()) wrongKind(what, "a floating-point number");
  double x = value.get<double>();
  if (!std::isfinite(x)) throw JsonError(quoted(what) + ": number out of range");
  return x;
}

bool asBool(const Json& value, std::string_view what) {
  if (!value.is_boolean()) wrongKind(what, "true or false");
  return value.get<bool>();
}

std::string asString(const Json& value, std::string_view what) {
  if (!value.is_string()) wrongKind(what, "a text");
  return value.get<std::string>();
}

const Json& asObject(const Json& value, std::string_view what) {
  if (!value.is_object()) wrongKind(what, "an object");
  return value;
}

const Json& asArray(const Json& value, std::string_view what) {
  if (!value.is_array()) wrongKind(what, "a list");
  return value;
}

bool has(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  auto it = object.find(std::string(key));
  return it != object.end() && !it->is_null();
}

int64_t getInt(const Json& object, std::string_view key) { return asInt(require(object, key), key); }
double getDouble(const Json& object, std::string_view key) { return asDouble(require(object, key), key); }
bool getBool(const Json& object, std::string_view key) { return asBool(require(object, key), key); }
std::string getString(const Json& object, std::string_view key) { return asString(require(object, key), key); }
const Json& getObject(const Json& object, std::string_view key) { return asObject(require(object, key), key); }
const Json& getArray(const Json& object, std::string_view key) { return asArray(require(object, key), key); }

std::optional<int64_t> optInt(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::nullopt;
  return asInt(*value, key);
}

std::optional<double> optDouble(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::nullopt;
  return asDouble(*value, key);
}

std::optional<bool> optBool(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::nullopt;
  return asBool(*value, key);
}

std::optional<std::string> optString(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::nullopt;
  return asString(*value, key);
}

const Json* optObject(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value ? &asObject(*value, key) : nullptr;
}

const Json* optArray(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value ? &asArray(*value, key) : nullptr;
}

}  // namespace json
}  // namespace quorvane
