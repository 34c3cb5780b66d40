#pragma once
// What an imported WAV file becomes in the record list: the entry its own chunks describe (the
// name, sensor and times of RMET, the digital inputs of CAL1, the transducers of CALS, or ones
// derived from CAL1 when CALS does not cover every channel), with the chosen file's name and the
// import's time where the file says nothing.

#include <memory>
#include <string>

#include "app/engine/record/db_record.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/local_date_time.h"

namespace quorvane {

// The entry for a file the reader opened, with dataFile as its data file. Null when the header
// contradicts itself (no channels, no sample rate, a block align other than channels x bytes),
// since the times are worked out from those.
std::shared_ptr<DbRecord> importedRecord(const WavReader& reader, const std::string& baseName,
                                         const std::string& dataFile, const LocalDateTime& now);

}  // namespace quorvane
