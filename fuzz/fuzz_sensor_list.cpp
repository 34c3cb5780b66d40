// Any sensors.json content reads without a crash, keeping the entries it cannot use. What was
// read writes back as a document that reads again to the very same document, so a save never
// drops or changes an entry. A damaged text gives the entries before the damage, in order.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::optional<Json> input = fuzzing::jsonInput(data, size);
  if (!input) {
    // A damaged list: what is taken from it reads like any stored entry, its next id with it.
    const int64_t next = DBSensorSourceFile::nextIdOfDamaged(raw);
    if (next < 1) std::abort();
    DBSensorSourceFile damaged;
    (void)damaged.readDocument(Json{{"nextId", next}, {"sensors", DBSensorSourceFile::entryTextsBeforeDamage(raw)}});
    if (damaged.nextId < next) std::abort();
    return 0;
  }
  const Json& value = *input;
  DBSensorSourceFile first;
  if (!first.readDocument(value)) return 0;
  // The same list cut short gives its entries in order: each whole, but the last one may be cut
  // (a character cut in two becomes U+FFFD).
  const std::string compact = dumpJson(value);
  const std::vector<std::string> taken =
      DBSensorSourceFile::entryTextsBeforeDamage(std::string_view(compact).substr(0, (size * 7919) % compact.size()));
  const Json& stored = value["sensors"];
  if (taken.size() > stored.size()) std::abort();
  for (size_t i = 0; i < taken.size(); ++i) {
    const std::string& original = stored[i].get_ref<const std::string&>();
    if (taken[i] == original) continue;
    std::string_view cut = taken[i];
    while (cut.ends_with("\xEF\xBF\xBD")) cut.remove_suffix(3);
    if (i + 1 < taken.size() || !original.starts_with(cut)) std::abort();
  }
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
