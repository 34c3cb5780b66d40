// Any bytes decode to a JSON value or a JsonError, never a crash, and to the very value (every
// number of the same kind) or failure text that nlohmann's own parser gives. A decoded value encodes and
// decodes back to itself, the strict getters answer or throw JsonError for every key, and the
// record readers of the stored files take any document the same way. Decoded in pieces, with a
// list handed over element by element, the bytes give the same value.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "app/model/calibration_result.h"
#include "app/model/input_channel.h"
#include "app/model/json.h"
#include "app/model/json_pieces.h"
#include "app/model/preference.h"
#include "app/model/transducer.h"
#include "fuzz/fuzz_json_input.h"
#include "fuzz/fuzz_json_reference.h"
#include "fuzz/fuzz_quiet.h"

namespace {

// The bytes decoded in pieces of a size they pick, the elements of a top-level "records" list
// handed over one by one and put back: the very value (or failure) of the whole text.
void decodeInPieces(const uint8_t* data, size_t size, const std::optional<quorvane::Json>& whole) {
  using namespace quorvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t pieceSize = 1 + (size ? data[0] % 37 : 0);
  size_t at = 0;
  Json list = Json::array();
  JsonListReader reader{"records", [&] { list = Json::array(); },
                        [&](Json&& element) { list.push_back(std::move(element)); }};
  std::optional<Json> value;
  try {
    value = parseJson(
        [&]() -> std::string_view {
          std::string_view piece = bytes.substr(std::min(at, bytes.size()), pieceSize);
          at += piece.size();
          return piece;
        },
        &reader);
  } catch (const JsonError&) {
  }
  if (value.has_value() != whole.has_value()) std::abort();
  if (!value) return;
  if (value->is_object() && value->contains("records") && (*value)["records"].is_array()) {
    if (!(*value)["records"].empty()) std::abort();  // handed over, not kept
    (*value)["records"] = std::move(list);
  }
  if (*value != *whole) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string decoded = fuzzing::decodedOutcome(bytes);
  const std::string reference = fuzzing::referenceOutcome(bytes);
  if (decoded != reference) {
    fuzzing::report("decoded   %s\nreference %s\n", decoded.c_str(), reference.c_str());
    std::abort();
  }
  const std::optional<Json> input = fuzzing::jsonInput(data, size);
  decodeInPieces(data, size, input);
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
