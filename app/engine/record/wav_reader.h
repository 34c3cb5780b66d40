#pragma once
// Reader of record files and imported WAV files: plain 8-, 16-, 24- or 32-bit PCM with a 16-byte
// format chunk. It checks the file, takes over the program's own chunks (CAL1, CALS, RMET) where
// they are present and reads frames on demand, raw or as calibrated values. Reads never go past
// the data chunk, whatever follows it in the file.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/l10n/user_text.h"
#include "app/model/atomic_file.h"
#include "app/model/calibration_digital_input.h"
#include "app/model/calibration_transducer.h"
#include "app/model/local_date_time.h"

namespace quorvane {

class WavReader {
 public:
  WavReader() = default;
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;
  ~WavReader();

  // Whether calibrated values are divided by the sensor frequency correction. A record of a
  // microphone is read uncorrected, as it was measured.
  bool frequencyCorrected = true;

  // Filled by a successful open.
  int channels = 0;
  int64_t sampleRate = 0;
  int bitsPerSample = 0;
  int blockAlign = 0;
  int64_t dataSize = 0;
  int64_t dataOffset = 0;
  int64_t declaredDataSize = 0;  // the data chunk's size field, set by inspectRecording
  std::string model;             // CAL1, trimmed
  std::string descriptor;        // CAL1, trimmed
  // One per channel, decoded from the CAL1 descriptor when it is one and fits the channel count.
  std::vector<CalibrationDigitalInput> digitalInputs;
  // The CALS entries, only when every channel has one.
  std::optional<std::vector<CalibrationTransducer>> calibrations;
  std::string name;
  std::string sensorName;
  std::string identifier;
  std::optional<LocalDateTime> startTime;
  std::optional<LocalDateTime> stopTime;

  // Checks the file and fills the fields; the file stays open when the answer is true. On false
  // error() tells why (the file cannot be opened or read, or it is refused).
  bool open(const std::string& path);
  // A recorder's own file as a crash or a power cut left it, read through the caller's
  // descriptor (which stays the caller's, open): the header is checked as open checks it, except
  // that its RIFF and data sizes are not believed, since the disk may hold sizes ahead of the
  // samples or none at all. dataSize is then every whole frame between the data chunk's start
  // and the end of the file (0 for a file that holds only its header), declaredDataSize what the
  // header says. A file longer than the 32-bit sizes can declare is refused: no recording is, and
  // sizes rewritten for it would declare a fraction of it. The reader holds no file afterwards;
  // on false error() tells why.
  bool inspectRecording(int fd, const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // Why, in English with the path, for the log and for callers that pass it on as it is.
  const std::string& error() const { return error_; }
  // The same reason without the path, in both languages, for a notice that names the file.
  const UserText& reason() const { return reason_; }
  // Whole frames of the data chunk.
  int64_t frames() const { return blockAlign > 0 ? dataSize / blockAlign : 0; }

  // The read operations answer the frames actually read: fewer than asked at the end of the data
  // (or when the destination holds fewer), 0 when nothing can be read.
  // Whether the last read met an error of the system rather than the end of the file (which is
  // not one); error() and reason() then tell it.
  bool readFailed() const { return readFailed_; }
  // Raw samples, interleaved; the destination holds frames x channels values.
  int64_t readAsInts(std::span<int32_t> destination, int64_t firstFrame, int64_t frameCount);
  // One channel as reals. With calibrations in the file each value is the raw sample divided by
  // the channel's transducer sensitivity, scaled to the 24-bit range and (when frequencyCorrected)
  // divided by the sensor frequency correction of the sample rate; a channel the list has no transducer (or a zero
  // sensitivity) for reads unscaled. Without calibrations the raw samples.
  int64_t readAsValue(int channel, std::span<double> destination, int64_t firstFrame, int64_t frameCount,
                      const std::vector<CalibrationTransducer>& transducers);
  // Every channel at once: frame i of channel j at position i of destinations[j]; there must be
  // one destination per channel.
  int64_t readAsValues(std::span<const std::span<double>> destinations, int64_t firstFrame, int64_t frameCount,
                       const std::vector<CalibrationTransducer>& transducers);

  // Whole frames as they are stored, interleaved, for a caller that decodes them itself; valid
  // until the next read. Empty when nothing can be read.
  std::span<const unsigned char> readRaw(int64_t firstFrame, int64_t frameCount);
  // The raw sample of a channel in a frame of readRaw.
  int32_t sampleAt(const unsigned char* frame, int channel) const;
  // The factor readAsValue multiplies channel's raw samples by.
  double scaleFor(int channel, const std::vector<CalibrationTransducer>& transducers) const;

  // Copies frames [fromFrame, toFrame) of a record into a new record file with the source's
  // format, CAL1 and CALS chunks and an empty RMET chunk, in blocks of 65536 frames. The target
  // is never an existing file (so never the source). A cancelled or failed extract leaves a
  // valid, shorter file at the target; false with the reason then.
  static FileWriteResult extract(const std::string& sourcePath, const std::string& targetPath, int64_t fromFrame,
                                 int64_t toFrame, const std::function<bool()>& isCancelled = {});

  // A 14-digit time text; anything else gives nothing.
  static std::optional<LocalDateTime> parseDateTime(std::string_view text);
  // length bytes from offset, as UTF-8 when they are well-formed UTF-8, else as Latin-1; trimmed.
  static std::string readString(std::string_view bytes, size_t offset, size_t length);

 private:
  bool refuse(UserText reason);
  void reset();
  // Positions and reads whole frames into buffer_; the frames read.
  int64_t readFrames(int64_t firstFrame, int64_t frameCount);

  int fd_ = -1;
  bool readFailed_ = false;
  std::string path_;
  std::string error_;
  UserText reason_;
  std::vector<unsigned char> buffer_;
};

}  // namespace quorvane
