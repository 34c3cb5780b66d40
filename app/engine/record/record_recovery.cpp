#include "app/engine/record/record_recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>

#include "app/engine/record/record_file_names.h"
#include "app/engine/record/wav_layout.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/calibration_digital_input.h"

namespace quorvane {
namespace {

std::string errnoText(int error) { return std::generic_category().message(error); }

bool pwriteAll(int fd, std::string_view bytes, int64_t offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

SampleFormat formatOfBits(int bits) {
  switch (bits) {
    case 8: return SampleFormat::PCM8;
    case 16: return SampleFormat::PCM16;
    case 24: return SampleFormat::PCM24;
    default: return SampleFormat::PCM32;
  }
}

// The RMET chunk of our files sits right before the data chunk's header.
constexpr int64_t kRmetChunkSize = 8 + wav::kRmetBodySize;

// Writes the name and the times into the RMET chunk (when the file has one where ours has it),
// declares exactly the frames the header declared, drops what lies beyond them and syncs.
std::string finishInPlace(const std::string& path, const WavReader& reader, const std::string& recordName,
                          const LocalDateTime& start, const LocalDateTime& stop) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "Cannot open " + path + ": " + errnoText(errno);
  auto fail = [&](const char* what) {
    std::string why = std::string("Cannot ") + what + " " + path + ": " + errnoText(errno);
    ::close(fd);
    return why;
  };
  const int64_t rmetAt = reader.dataOffset - 8 - kRmetChunkSize;
  unsigned char rmet[12];
  if (rmetAt >= 36 && ::pread(fd, rmet, sizeof rmet, rmetAt) == static_cast<ssize_t>(sizeof rmet) &&
      std::memcmp(rmet, "RMET", 4) == 0 && wav::getU32(rmet + 4) == wav::kRmetBodySize && wav::getU32(rmet + 8) == 1) {
    const std::string name = wav::fitField(recordName, wav::kNameWidth);
    const std::string times =
        wav::fitField(wav::formatDate(start), wav::kTimeWidth) + wav::fitField(wav::formatDate(stop), wav::kTimeWidth);
    if (!pwriteAll(fd, name, rmetAt + 12) || !pwriteAll(fd, times, rmetAt + 8 + 88)) return fail("write");
  }
  const int64_t dataSize = reader.dataSize;
  const int64_t end = reader.dataOffset + dataSize;
  int64_t length = end;
  if ((dataSize & 1) != 0) {
    if (!pwriteAll(fd, std::string_view("\0", 1), end)) return fail("write");
    length = end + 1;
  }
  char riff[4];
  wav::setU32(riff, static_cast<uint32_t>(length - 8));
  if (!pwriteAll(fd, std::string_view(riff, 4), 4)) return fail("write");
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return fail("cut");
  if (::fdatasync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) return "Cannot write " + path + ": " + errnoText(errno);
  return "";
}

}  // namespace

RecoveryOutcome finishUnfinishedRecording(const std::string& directory, const std::string& fileName,
                                          int64_t startMillis, const std::string& recordName) {
  RecoveryOutcome outcome;
  const std::string path = directory + "/" + fileName;
  RecordFileLock lock;
  switch (lock.lock(path)) {
    case RecordFileLock::Outcome::busy: outcome.busy = true; return outcome;
    case RecordFileLock::Outcome::failed: outcome.error = lock.error(); return outcome;
    case RecordFileLock::Outcome::locked: break;
  }
  WavReader reader;
  if (!reader.open(path)) {
    outcome.error = reader.error();
    return outcome;
  }
  reader.close();

  using namespace std::chrono;
  const int64_t frames = reader.frames();
  const int64_t stopMillis = startMillis + frames * 1000 / reader.sampleRate;
  const LocalDateTime start = LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(startMillis)));
  const LocalDateTime stop = LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(stopMillis)));
  if (std::string error = finishInPlace(path, reader, recordName, start, stop); !error.empty()) {
    outcome.error = error;
    return outcome;
  }
  std::string moveError;
  const auto finished = moveRecordFileWithoutReplacing(
      path, directory, std::to_string(startMillis) + "-" + std::to_string(stopMillis), moveError);
  if (!finished) {
    outcome.error = moveError;
    return outcome;
  }

  // The calibration as the recorder wrote it: each channel's counts per unit and unit.
  std::vector<CalibrationTransducer> transducers;
  std::vector<CalibrationDigitalInput> velumets;
  if (reader.calibrations) {
    transducers = *reader.calibrations;
    for (const CalibrationTransducer& t : transducers) {
      CalibrationDigitalInput velumet;
      velumet.count = countFromFigure(t.sens).value_or(1);
      velumet.value = 1.0;
      velumet.unit = t.right;
      velumets.push_back(std::move(velumet));
    }
  } else {
    velumets = reader.digitalInputs;
    for (const CalibrationDigitalInput& v : velumets) {
      CalibrationTransducer t;
      t.sens = static_cast<double>(v.count) / v.value;
      t.left = "";
      t.right = v.unit;
      transducers.push_back(std::move(t));
    }
  }
  RecoveredRecording recovered;
  recovered.entry =
      std::make_shared<DbRecord>(recordName, start, stop, *finished, reader.sensorName, reader.identifier,
                                 reader.sampleRate, reader.channels, formatOfBits(reader.bitsPerSample),
                                 std::move(velumets), std::move(transducers), std::vector<DbRecord::Segment>{});
  recovered.finishedPath = directory + "/" + *finished;
  recovered.unfinishedPath = path;
  recovered.lock = std::move(lock);
  outcome.recovered = std::move(recovered);
  return outcome;
}

bool undoRecovery(const RecoveredRecording& recovered, std::string& error) {
  if (::link(recovered.finishedPath.c_str(), recovered.unfinishedPath.c_str()) != 0) {
    error = "Cannot rename " + recovered.finishedPath + " back: " + errnoText(errno);
    return false;
  }
  ::unlink(recovered.finishedPath.c_str());
  return true;
}

}  // namespace quorvane
