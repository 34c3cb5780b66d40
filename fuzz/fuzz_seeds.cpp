// Writes seed files for the fuzz targets that read stored files, with the program's own writers,
// so that a run starts from files of a real size: a record list of a few hundred entries as the
// program saves it, a sensor list with calibrations, and recordings in the states a crash leaves
// them. Run by scripts/fuzz: fuzz_seeds <folder>, one subfolder per target.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_file.h"
#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/model/preference.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane;

// Lets the program's own writers save a record list, a sensor list and one recording into a
// scratch data folder, and copies the resulting bytes into a subfolder for each target. main
// points the preferences at the scratch folder first, because recordList and sensorList write to
// the paths Preference gives and read the files back from there. The builders derive their values
// from loop indexes, which also vary the optional parts from entry to entry. A writer that fails
// ends the run through fail with status 1, and the scratch folder then stays until the next run
// empties it.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
  std::exit(1);
}

// Gives the bytes on disk at the moment of the call, which is how recordings catches a file
// between two writes. A file that cannot be opened gives an empty string.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << bytes;
}

std::shared_ptr<CalibrationResult> calibration(int i) {
  auto result = std::make_shared<CalibrationResult>();
  // One day later for each i. The sum is computed in int, so i must not exceed 4484; the largest
  // value used here is 301, from the second channel of record 300.
  result->dateTime = LocalDateTime::fromTimePoint(std::chrono::system_clock::from_time_t(1760000000 + i * 86400));
  result->originSensitivity = {40000.0 + i, "count", "g"};
  result->refUnit = i % 2 ? "dB" : "g";
  for (int p = 0; p < 3; ++p) result->items.push_back({159.2 * (p + 1), 0.98 + 0.01 * p, 1.0});
  return result;
}

std::shared_ptr<DbRecord> recordEntry(int i) {
  // Entries start 90 seconds apart and last 60 + i % 600 seconds, so from i = 31 on an entry ends
  // after the next one has started.
  const auto start =
      LocalDateTime::fromTimePoint(std::chrono::system_clock::from_time_t(1760000000) + std::chrono::seconds(i * 90));
  const auto stop = LocalDateTime::fromTimePoint(start.toTimePoint() + std::chrono::seconds(60 + i % 600));
  std::vector<CalibrationDigitalInput> inputs(2);
  std::vector<CalibrationTransducer> transducers(2);
  for (int c = 0; c < 2; ++c) {
    inputs[c].count = 40000 + c;
    inputs[c].value = 9.80665;
    inputs[c].unit = "m/s^2";
    // Every third entry carries calibrations, so the list holds inputs both with and without them.
    if (i % 3 == 0) inputs[c].calibrate = calibration(i + c);
    transducers[c].sens = 10.2 + c;
    transducers[c].left = "mV";
    transducers[c].right = "m/s^2";
  }
  std::vector<DbRecord::Segment> marks;
  for (int m = 0; m < i % 4; ++m) {
    // The two positions agree at the rate of 48000 given below: 1.5 * 48000 = 72000, so the third
    // mark is at 3.0 and 144000.
    marks.push_back(std::make_shared<DbRecordSegment>("Mark " + std::to_string(m + 1), 1.5 * m, 72000 * m));
  }
  // Every fifth name has characters outside ASCII, which puts multi-byte text into the stored
  // list.
  auto entry = std::make_shared<DbRecord>(
      i % 5 ? "Record " + std::to_string(i) : "测试 " + std::to_string(i), start, stop,
      std::to_string(1760000000000 + int64_t{i} * 90000) + "-" + std::to_string(1760000060000 + int64_t{i} * 90000) +
          ".wav",
      "sim-accelerometer", "SIM-ACC-0001", 48000, 2, SampleFormat::PCM24, inputs, transducers, marks);
  entry->createAt = start;
  // One past the number of marks: an entry with i = 3 has three marks and goes on with 4.
  entry->nextSegId = static_cast<int>(marks.size()) + 1;
  return entry;
}

std::string recordList(int entries) {
  DbRecordFile writer;
  writer.makesureLoaded();
  for (int i = 1; i <= entries; ++i) writer.records.push_back(recordEntry(i));
  // The loop counts from 1, so 300 entries leave 301 as the next id.
  writer.nextId = entries + 1;
  if (!writer.update()) fail("the record list cannot be written");
  return contentOf(Preference::getRecordListFile());
}

std::string sensorList(int sensors) {
  DBSensorSourceFile writer;
  for (int i = 0; i < sensors; ++i) {
    SensorSource s;
    s.devId = "sim-device-" + std::to_string(i);
    s.manufacture = "Brelix";
    s.product = i % 2 ? "QA-100" : "QM-20";
    s.sn = "QV" + std::to_string(1001 + i);
    s.deviceType = i % 2 ? DeviceType::Sensor : DeviceType::Mic;
    s.freqs = {8000, 16000, 48000};
    s.inputs.resize(2);
    for (int c = 0; c < 2; ++c) {
      auto& digital = s.inputs[c].sensitivity.digitalInput;
      digital.count = 20000 + 1000 * i + c;
      digital.value = 1.0;
      digital.unit = i % 2 ? "g" : "Pa";
      // Two numbers are set aside for each sensor, so no two channels share a calibration: sensor
      // 3 uses 6 and 7.
      digital.calibrate = calibration(i * 2 + c);
      // Only the second channel gets a transducer, so each sensor shows the field both filled and
      // left out.
      if (c == 1) {
        CalibrationTransducer transducer;
        transducer.sens = 100.0 + i;
        transducer.left = "mV";
        transducer.right = "g";
        s.inputs[c].sensitivity.transducer = transducer;
      }
    }
    if (!writer.save(s)) fail("the sensor list cannot be written");
  }
  return contentOf(Preference::getSensorSourcesFile());
}

// A recording's file at the moments a crash can catch it, as the recorder's writer leaves them.
std::vector<std::pair<std::string, std::string>> recordings(const fs::path& folder) {
  WavFile wav;
  wav.name = "1760000000000-";
  wav.sensorName = "QA-100-QV1001";
  wav.identifier = "sim-accelerometer";
  wav.startTime = LocalDateTime::fromTimePoint(std::chrono::system_clock::from_time_t(1760000000));
  wav.channels = 2;
  wav.sampleRate = 48000;
  wav.bitsPerSample = 24;
  wav.model = "QA-100";
  wav.descriptor = "QA-100 1QV10014000040000261115";
  CalibrationTransducer transducer;
  transducer.sens = 10.2;
  transducer.left = "mV";
  transducer.right = "g";
  wav.calibrations = std::vector<CalibrationTransducer>{transducer, transducer};
  const std::string path = (folder / "recording.wav").string();
  fs::remove(path);
  if (!wav.open(path)) fail("the recording cannot be made");
  // Taken after open and before any samples. It has to stay the first state, because its header is
  // used again below for the sizes of zero.
  std::vector<std::pair<std::string, std::string>> states{{"empty", contentOf(path)}};
  std::vector<int32_t> block(2 * 1024);
  std::string previous;
  for (int b = 0; b < 6; ++b) {
    // The values run from -8000000 to 7999999 and so fit 24 bits. The remainder is cast to int32_t
    // before the subtraction, since in size_t a negative result would wrap around. For k = 1 and b
    // = 0 this gives 7919 - 8000000 = -7992081.
    for (size_t k = 0; k < block.size(); ++k)
      block[k] = static_cast<int32_t>((k * 7919 + b * 104729) % 16000000) - 8000000;
    // Read before each write, so after the loop previous holds five blocks and whole holds six.
    // The cut and the outdated header below both depend on that difference.
    previous = contentOf(path);
    if (!wav.writeData(block)) fail("the recording cannot be written");
  }
  const std::string whole = contentOf(path);
  states.emplace_back("unfinished", whole);
  // Cut in the middle of the last block: the header declares more than the file holds.
  states.emplace_back("cut-mid-block", whole.substr(0, previous.size() + 1000));
  // The last block on disk, the header still declaring the one before: sizes behind.
  std::string behind = whole;
  // Replaces as many bytes as it inserts, so the samples keep their offsets and only the header
  // goes back by one block.
  behind.replace(0, wav.headerSize(), previous.substr(0, wav.headerSize()));
  states.emplace_back("sizes-behind", behind);
  // Sizes of zero: the header written at the start, the samples after it.
  std::string zero = whole;
  zero.replace(0, wav.headerSize(), states.front().second.substr(0, wav.headerSize()));
  states.emplace_back("sizes-zero", zero);
  wav.stopTime = LocalDateTime::fromTimePoint(std::chrono::system_clock::from_time_t(1760000001));
  // Closed only now, because the states above show a recording that was never finished.
  if (!wav.close()) fail("the recording cannot be finished");
  states.emplace_back("finished", contentOf(path));
  // From here on the states live only in the returned strings.
  fs::remove(path);
  return states;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path data = out / "data";
  // Leftovers of a run that failed would otherwise be in the folder the writers work in. Seeds
  // already in the target subfolders stay, and those of the same name are overwritten.
  fs::remove_all(data);
  fs::create_directories(data);
  // Must come before the first path is asked for, or the writers would work in whatever data
  // folder the preferences give otherwise. The reset follows it so that settings made under
  // another folder are not kept.
  setenv("QUORVANE_DATA_DIR", data.c_str(), 1);
  Preference::resetInstance();
  const std::string records = recordList(300);
  const std::string sensors = sensorList(24);
  for (const char* target : {"fuzz_json", "fuzz_record_list"}) put(out / target, "records.json", records);
  for (const char* target : {"fuzz_json", "fuzz_sensor_list"}) put(out / target, "sensors.json", sensors);
  // Six states for two targets make twelve files, each named after its state.
  for (const auto& [name, bytes] : recordings(data)) {
    for (const char* target : {"fuzz_wav_reader", "fuzz_wav_import"}) put(out / target, name + ".wav", bytes);
  }
  // The seeds are copies, so the scratch folder can go and only the target subfolders remain from
  // this run.
  fs::remove_all(data);
  std::printf("seeds written to %s\n", out.c_str());
  return 0;
}
