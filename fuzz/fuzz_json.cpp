// Any bytes decode to a JSON value or a JsonError, never a crash. A decoded value encodes and
// decodes back to itself, and the strict getters answer or throw JsonError for every key.
#include <cstdlib>
#include <string_view>

#include "app/model/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  Json value;
  try {
    value = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const JsonError&) {
    return 0;
  }
  Json back = parseJson(dumpJson(value));
  if (back != value) std::abort();
  if (value.is_object()) {
    for (const auto& item : value.items()) {
      const std::string& key = item.key();
      try { json::getInt(value, key); } catch (const JsonError&) {}
      try { json::getDouble(value, key); } catch (const JsonError&) {}
      try { json::getString(value, key); } catch (const JsonError&) {}
      try { json::optBool(value, key); } catch (const JsonError&) {}
      try { json::optArray(value, key); } catch (const JsonError&) {}
    }
  }
  return 0;
}
