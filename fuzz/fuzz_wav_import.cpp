// Any file offered for import is either refused or becomes an entry the record list can store and
// read back unchanged: named, of the format its sample size gives, with one finite, non-zero
// transducer per channel or none, and times that print.
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/wav_import.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/json.h"
#include "fuzz/fuzz_file_input.h"
#include "fuzz/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  static const std::string path = (fuzzing::ownFolder(false) / "offered.wav").string();
  if (!fuzzing::writeInput(path, data, size)) std::abort();
  WavReader reader;
  if (!reader.open(path)) return 0;
  LocalDateTime now;
  now.year = 2026, now.month = 1, now.day = 2, now.hour = 3, now.minute = 4, now.second = 5;
  const auto record = importedRecord(reader, "offered", "offered.wav", now);
  if (!record) return 0;
  if (record->name.empty() || record->chs != reader.channels || record->freq != reader.sampleRate) std::abort();
  if (!record->transducers.empty() && static_cast<int>(record->transducers.size()) != reader.channels) {
    fuzzing::report("%zu transducers for %d channels\n", record->transducers.size(), reader.channels);
    std::abort();
  }
  for (const auto& t : record->transducers) {
    if (!std::isfinite(t.sens) || t.sens == 0) {
      fuzzing::report("transducer sensitivity %g\n", t.sens);
      std::abort();
    }
  }
  // The record list stores the entry and reads it back as it was.
  DbRecordFile list;
  list.records.push_back(record);
  const std::string text = dumpJson(list.document());
  DbRecordFile back;
  if (!back.readDocument(parseJson(text)) || back.records.size() != 1 || dumpJson(back.document()) != text) {
    fuzzing::report("stored %s\nread back %s\n", text.c_str(), dumpJson(back.document()).c_str());
    std::abort();
  }
  return 0;
}
