// Any sensors.json content reads without a crash, keeping the entries it cannot use. What was
// read writes back as a document that reads again to the very same document, so a save never
// drops or changes an entry.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/model/json.h"
#include "fuzz/fuzz_json_input.h"

namespace {

// The transducer list the loader consults lives in a data folder of the run's own.
void useOwnDataFolder() {
  static const bool once = [] {
    static std::string folder = (std::filesystem::temp_directory_path() / "quorvane-fuzz-sensors-XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    ::setenv("QUORVANE_DATA_DIR", folder.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return true;
  }();
  (void)once;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  useOwnDataFolder();
  const std::optional<Json> input = fuzzing::jsonInput(data, size);
  if (!input) return 0;
  const Json& value = *input;
  DBSensorSourceFile first;
  if (!first.readDocument(value)) return 0;
  for (const auto& source : first.sensors) {
    source->identifier();
    source->isDeviceMayNotBeSupported();
    source->velumetSerialNumberDescriptor();
    SensorSource probe;
    probe.copy(*source);
    first.query(probe);
  }
  std::string text;
  try {
    text = dumpJson(first.document());
  } catch (const JsonError&) {
    return 0;  // a value the encoder refuses; the save answers that failure
  }
  DBSensorSourceFile second;
  if (!second.readDocument(parseJson(text)) || second.sensors.size() != first.sensors.size() ||
      second.nextId != first.nextId) {
    std::abort();
  }
  if (dumpJson(second.document()) != text) std::abort();
  return 0;
}
