/*
 * Turns what a WavReader read from a file's header into a DbRecord. importedRecord() fills in a
 * missing name or time and passes on to recordOfFile(), which chooses the calibrations and builds
 * the entry. Both return null for a header whose numbers disagree, so callers must check the
 * result.
 */
#include "app/engine/record/wav_import.h"

#include <chrono>
#include <vector>

namespace quorvane {

namespace {

SampleFormat formatOf(int bitsPerSample) {
  switch (bitsPerSample) {
    case 8: return SampleFormat::PCM8;
    case 16: return SampleFormat::PCM16;
    case 24: return SampleFormat::PCM24;
    // Any width other than 8, 16 or 24 is taken as 32 bits.
    default: return SampleFormat::PCM32;
  }
}

// Two channels of 24 bits, for example, need a block align of 6.
bool consistent(const WavReader& reader) {
  return reader.channels > 0 && reader.sampleRate > 0 &&
         reader.blockAlign == reader.channels * (reader.bitsPerSample / 8);
}

}  // namespace

int64_t framesToMilliseconds(int64_t frames, int64_t rate) {
  if (rate <= 0) return 0;
  // Whole seconds and the rest are converted apart: 100000 frames at 48000 Hz give 2 × 1000 + 4000
  // × 1000 / 48000 = 2083, rounded down.
  return (frames / rate) * 1000 + (frames % rate) * 1000 / rate;
}

std::shared_ptr<DbRecord> recordOfFile(const WavReader& reader, const std::string& name, const std::string& dataFile,
                                       const LocalDateTime& start, const LocalDateTime& stop) {
  if (!consistent(reader)) return nullptr;
  std::vector<CalibrationTransducer> transducers;
  // CALS wins when the reader has it; otherwise each digital input yields one transducer, with its
  // count divided by its value as sensitivity.
  if (reader.calibrations) {
    transducers = *reader.calibrations;
  } else {
    for (const CalibrationDigitalInput& input : reader.digitalInputs) {
      CalibrationTransducer t;
      t.sens = static_cast<double>(input.count) / input.value;
      t.left = "";
      t.right = input.unit;
      transducers.push_back(t);
    }
  }
  return std::make_shared<DbRecord>(name, start, stop, dataFile, reader.sensorName, reader.identifier,
                                    reader.sampleRate, reader.channels, formatOf(reader.bitsPerSample),
                                    reader.digitalInputs, transducers, std::vector<DbRecord::Segment>{});
}

std::shared_ptr<DbRecord> importedRecord(const WavReader& reader, const std::string& baseName,
                                         const std::string& dataFile, const LocalDateTime& now) {
  if (!consistent(reader)) return nullptr;
  const LocalDateTime start = reader.startTime ? *reader.startTime : now;
  // Without a stop time the length decides: 96000 frames at 48000 Hz stop 2 seconds after the
  // start.
  const LocalDateTime stop =
      reader.stopTime
          ? *reader.stopTime
          : LocalDateTime::fromTimePoint(start.toTimePoint() + std::chrono::milliseconds(framesToMilliseconds(
                                                                   reader.frames(), reader.sampleRate)));
  return recordOfFile(reader, !reader.name.empty() ? reader.name : baseName, dataFile, start, stop);
}

}  // namespace quorvane
