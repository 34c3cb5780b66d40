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
    default: return SampleFormat::PCM32;
  }
}

// frames * 1000 / rate in whole milliseconds, without forming frames * 1000.
int64_t wholeMilliseconds(int64_t frames, int64_t rate) {
  return (frames / rate) * 1000 + (frames % rate) * 1000 / rate;
}

}  // namespace

std::shared_ptr<DbRecord> importedRecord(const WavReader& reader, const std::string& baseName,
                                         const std::string& dataFile, const LocalDateTime& now) {
  const int bytesPerSample = reader.bitsPerSample / 8;
  if (reader.channels <= 0 || reader.sampleRate <= 0 || reader.blockAlign != reader.channels * bytesPerSample) {
    return nullptr;
  }
  std::vector<CalibrationTransducer> transducers;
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
  const LocalDateTime start = reader.startTime ? *reader.startTime : now;
  const int64_t frames = reader.dataSize / reader.blockAlign;
  const LocalDateTime stop =
      reader.stopTime
          ? *reader.stopTime
          : LocalDateTime::fromTimePoint(start.toTimePoint() +
                                         std::chrono::milliseconds(wholeMilliseconds(frames, reader.sampleRate)));
  return std::make_shared<DbRecord>(!reader.name.empty() ? reader.name : baseName, start, stop, dataFile,
                                    reader.sensorName, reader.identifier, reader.sampleRate, reader.channels,
                                    formatOf(reader.bitsPerSample), reader.digitalInputs, transducers,
                                    std::vector<DbRecord::Segment>{});
}

}  // namespace quorvane
