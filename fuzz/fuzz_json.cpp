// Any bytes decode to a JSON value or a JsonError, never a crash. A decoded value encodes and
// decodes back to itself, the strict getters answer or throw JsonError for every key, and the
// record readers of the stored files take any document the same way.
#include <cstdlib>
#include <string_view>

#include "app/model/calibration_result.h"
#include "app/model/input_channel.h"
#include "app/model/json.h"
#include "app/model/preference.h"
#include "app/model/transducer.h"
#include "fuzz/fuzz_json_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  const std::optional<Json> input = fuzzing::jsonInput(data, size);
  if (!input) return 0;
  const Json& value = *input;
  Json back = parseJson(dumpJson(value));
  if (back != value) std::abort();
  if (value.is_object()) {
    for (const auto& item : value.items()) {
      const std::string& key = item.key();
      try {
        json::getInt(value, key);
      } catch (const JsonError&) {
      }
      try {
        json::getDouble(value, key);
      } catch (const JsonError&) {
      }
      try {
        json::getString(value, key);
      } catch (const JsonError&) {
      }
      try {
        json::optBool(value, key);
      } catch (const JsonError&) {
      }
      try {
        json::optArray(value, key);
      } catch (const JsonError&) {
      }
    }
  }
  try {
    Preference().readMap(value);
  } catch (const JsonError&) {
  }
  try {
    Transducer().fromMap(value);
  } catch (const JsonError&) {
  }
  try {
    InputChannel channel;
    channel.fromMap(value);
    // What a reader accepted writes back and reads again to the same map.
    InputChannel again;
    again.fromMap(channel.toMap());
    if (again.toMap() != channel.toMap()) std::abort();
    channel.sensitivity.toString();
  } catch (const JsonError&) {
  } catch (const std::runtime_error&) {
  }
  CalibrationResult result;
  if (result.fromMap(value)) {
    for (std::size_t i = 0; i <= result.items.size(); ++i) result.getCalibratedSensitivity(i);
  }
  return 0;
}
