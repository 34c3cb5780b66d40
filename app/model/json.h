#pragma once
// The one JSON layer of every stored file. Key order is kept as written; a double is always
// written with a fraction or an exponent (1.0) and an integer without; the strict readers take
// only a floating-point number where a double belongs and only an integer where an integer
// belongs. Every failure is a JsonError naming the key.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane {

using Json = nlohmann::ordered_json;

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes outside bytes: ill-formed UTF-8 is replaced (U+FFFD), nesting deeper than 256 levels
// and anything that is not one JSON text fail with JsonError.
Json parseJson(std::string_view text);
// Encodes a value; indent < 0 gives the compact form. A non-finite number fails with JsonError
// rather than being written as something that reads back differently.
std::string dumpJson(const Json& value, int indent = -1);

namespace json {

// One value of the expected kind; `what` names it in the error text.
int64_t asInt(const Json& value, std::string_view what);
double asDouble(const Json& value, std::string_view what);
bool asBool(const Json& value, std::string_view what);
std::string asString(const Json& value, std::string_view what);
const Json& asObject(const Json& value, std::string_view what);
const Json& asArray(const Json& value, std::string_view what);

// The key is present and not null. False (not a failure) when `object` is not an object.
bool has(const Json& object, std::string_view key);

// Required keys: missing (or null) and wrong kinds fail.
int64_t getInt(const Json& object, std::string_view key);
double getDouble(const Json& object, std::string_view key);
bool getBool(const Json& object, std::string_view key);
std::string getString(const Json& object, std::string_view key);
const Json& getObject(const Json& object, std::string_view key);
const Json& getArray(const Json& object, std::string_view key);

// Optional keys: nothing when absent or null; a present value of the wrong kind still fails.
std::optional<int64_t> optInt(const Json& object, std::string_view key);
std::optional<double> optDouble(const Json& object, std::string_view key);
std::optional<bool> optBool(const Json& object, std::string_view key);
std::optional<std::string> optString(const Json& object, std::string_view key);
const Json* optObject(const Json& object, std::string_view key);
const Json* optArray(const Json& object, std::string_view key);

}  // namespace json
}  // namespace quorvane
