#pragma once
// A record list as a user's data folder holds it after years of recordings: entries as a
// two-channel recording lists them (calibration of both inputs, three marks, the recorder's file
// name), written to records.json by the program's own save; and, where asked, the record files
// themselves, each a distinct small file (not links of one, which would share one inode).

#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/model/preference.h"
#include "bench/bench_support.h"

namespace bench {

// The recorder's name of record i's file: its start and stop in milliseconds.
inline std::string RecordFileName(int i) {
  const int64_t start = 1700000000000 + int64_t{i} * 90000;
  return std::to_string(start) + "-" + std::to_string(start + (60 + i % 600) * int64_t{1000}) + ".wav";
}

inline std::shared_ptr<quorvane::DbRecord> MakeRecordEntry(int i) {
  using namespace quorvane;
  const auto start =
      LocalDateTime::fromTimePoint(std::chrono::system_clock::from_time_t(1700000000) + std::chrono::seconds(i * 90));
  const auto stop = LocalDateTime::fromTimePoint(start.toTimePoint() + std::chrono::seconds(60 + i % 600));
  std::vector<CalibrationDigitalInput> inputs(2);
  std::vector<CalibrationTransducer> transducers(2);
  for (int c = 0; c < 2; ++c) {
    inputs[c].count = 40000 + c;
    inputs[c].value = 9.80665;
    inputs[c].unit = "m/s^2";
    transducers[c].sens = 10.2 + c;
    transducers[c].left = "mV";
    transducers[c].right = "m/s^2";
  }
  std::vector<DbRecord::Segment> marks;
  for (int m = 0; m < 3; ++m) {
    marks.push_back(std::make_shared<DbRecordSegment>("Seg " + std::to_string(m + 1), 1.5 * m, 72000 * m));
  }
  auto entry =
      std::make_shared<DbRecord>("Record " + std::to_string(i), start, stop, RecordFileName(i), "sim-accelerometer",
                                 "SIM-ACC-0001", 48000, 2, SampleFormat::PCM24, inputs, transducers, marks);
  entry->createAt = start;
  entry->nextSegId = 4;
  return entry;
}

// Writes records.json of `entries` records into the data folder `dir` (QUORVANE_DATA_DIR is left
// pointing at it) and answers the file's path.
inline std::string WriteRecordList(const std::string& dir, int entries) {
  std::filesystem::create_directories(dir);
  setenv("QUORVANE_DATA_DIR", dir.c_str(), 1);
  quorvane::Preference::resetInstance();
  quorvane::DbRecordFile writer;
  writer.makesureLoaded();
  for (int i = 1; i <= entries; ++i) writer.records.push_back(MakeRecordEntry(i));
  writer.nextId = entries + 1;
  if (!writer.update()) Fail("cannot write the records of %d entries", entries);
  return quorvane::Preference::getRecordListFile();
}

// Writes the files of records 1 to `entries` into the data folder's record folder: each a WAV
// header and a few samples of its own.
inline void WriteRecordFiles(const std::string& dir, int entries) {
  const std::string folder = dir + "/records";
  std::filesystem::create_directories(folder);
  for (int i = 1; i <= entries; ++i) {
    const std::string path = folder + "/" + RecordFileName(i);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("cannot write %s", path.c_str());
    unsigned char bytes[52] = {'R', 'I', 'F', 'F', 44, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm', 't',
                               ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x80, 0xBB, 0,   0,   0,   0xEE,
                               2,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  8,    0,   0,   0};
    for (int k = 0; k < 4; ++k) bytes[44 + k] = static_cast<unsigned char>(i >> (8 * k));
    if (std::fwrite(bytes, 1, sizeof bytes, f) != sizeof bytes || std::fclose(f) != 0)
      Fail("cannot write %s", path.c_str());
  }
}

// The resident set now and its highest point since the last reset, in MB ("VmRSS:", "VmHWM:").
inline double StatusMegabytes(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  double kb = 0;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0) kb = std::strtod(line + length, nullptr);
  }
  std::fclose(status);
  return kb / 1024.0;
}

// Frees what the heap holds unused and starts the resident peak again from the present.
inline void ResetResidentPeak() {
  malloc_trim(0);
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

}  // namespace bench
