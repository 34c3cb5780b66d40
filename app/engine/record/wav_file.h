#pragma once
// One record file being written: a standard PCM WAV file with the program's own chunks between
// the format chunk and the samples, in the order fmt, CAL1, CALS, RMET, data.
//
// The file is valid at every moment: open writes a complete header that declares an empty data
// chunk, and every append rewrites the RIFF and data sizes after the samples are on disk, so a
// file cut off by a crash or power loss opens with every whole block written so far. The first
// write error is latched: nothing more is appended, the file is cut back to the last whole
// append and keeps valid sizes, and every later call reports the error.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/model/atomic_file.h"
#include "app/model/calibration_transducer.h"
#include "app/model/local_date_time.h"

namespace quorvane {

class WavFile {
 public:
  // Set by the creator before open; only the two times may change between open and close.
  std::string name;        // RMET, 36 bytes
  std::string sensorName;  // RMET, 24 bytes
  std::string identifier;  // RMET, 24 bytes
  std::optional<LocalDateTime> startTime;
  std::optional<LocalDateTime> stopTime;
  int channels = 1;
  int sampleRate = 48000;
  int bitsPerSample = 16;                                          // 8, 16, 24 or 32
  std::string model;                                               // CAL1, 8 bytes
  std::string descriptor;                                          // CAL1, written only when not empty; never cut
  std::optional<std::vector<CalibrationTransducer>> calibrations;  // CALS, one per channel

  // Kept by the writer.
  int64_t dataSize = 0;      // the data size the header on disk declares
  int64_t writtenBytes = 0;  // sample bytes appended since open
  std::string path;

  // Creates the file (never over an existing one) and writes the header.
  FileWriteResult open(const std::string& filePath);
  // Takes note that the open file was renamed to newPath (by its creator, who holds it).
  void renamedTo(const std::string& newPath) { path = newPath; }
  // Encodes the interleaved samples (a whole number of frames) and appends them, then rewrites
  // the sizes; the first append also writes startTime when it is set, so a file cut off later
  // still tells when its first sample was taken. An append that would take the file past the
  // 32-bit RIFF limit is refused.
  FileWriteResult writeData(std::span<const int32_t> values);
  // Rewrites the header with the final sizes and times, adds the pad byte after an odd data
  // chunk and syncs the file. Reports a latched error even though the file is finished.
  FileWriteResult close();

  // The complete header for the current fields: 172 + C1 + CS bytes.
  std::string header() const;
  size_t headerSize() const;
  // The encoded samples as stored (8 bits: value + 128; 16, 24, 32 bits: low bytes, little-endian).
  static void encodeSamples(std::span<const int32_t> values, int bitsPerSample, std::string& out);
  // "YYYYMMDDhhmmss", or 16 dashes for no time.
  static std::string formatDate(const std::optional<LocalDateTime>& time);

  bool isOpen() const { return opened_ && !closed_; }
  // The latched write error, "" while none.
  const std::string& error() const { return error_; }

 private:
  bool writesCals() const;
  size_t cal1Size() const;
  size_t calsSize() const;
  FileWriteResult fail(std::string message, UserText reason);

  bool opened_ = false;
  bool closed_ = false;
  size_t headerSize_ = 0;
  std::string error_;
  UserText reason_;     // the latched error's cause, in both languages
  std::string buffer_;  // reused between appends
};

}  // namespace quorvane
