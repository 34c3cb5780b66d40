#pragma once
// What a WAV file becomes in the record list: the entry its own chunks describe (the sensor and
// identifier of RMET, the digital inputs of CAL1, the transducers of CALS, or ones derived from
// CAL1 when CALS does not cover every channel). An imported file takes the name and times of
// RMET, with the chosen file's name and the import's time where the file says nothing; a
// recording recovered after a crash is described by the same chunks under the name and times
// its recovery settled.

#include <cstdint>
#include <memory>
#include <string>

#include "app/engine/record/db_record.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/local_date_time.h"

namespace quorvane {

// The entry for a file the reader read, named name, with dataFile as its data file and the
// given times. Null when the header contradicts itself (no channels, no sample rate, a block
// align other than channels x bytes).
std::shared_ptr<DbRecord> recordOfFile(const WavReader& reader, const std::string& name, const std::string& dataFile,
                                       const LocalDateTime& start, const LocalDateTime& stop);

// The entry for a file the reader opened, with dataFile as its data file. Null when the header
// contradicts itself, since the times are worked out from it.
std::shared_ptr<DbRecord> importedRecord(const WavReader& reader, const std::string& baseName,
                                         const std::string& dataFile, const LocalDateTime& now);

// frames / rate in whole milliseconds, without forming frames x 1000; 0 for no rate.
int64_t framesToMilliseconds(int64_t frames, int64_t rate);

}  // namespace quorvane
