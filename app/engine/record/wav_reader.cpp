#include "app/engine/record/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/engine/record/wav_extraction.h"
#include "app/engine/record/wav_file.h"
#include "app/engine/record/wav_layout.h"
#include "app/engine/record/wav_sample.h"
#include "app/model/brelix_device.h"
#include "app/model/bx_frequency_corrections.h"
#include "app/model/number_text.h"
#include "host/utf8.h"

namespace quorvane {
namespace {

// The program's own chunks are small; a larger one is taken as damaged and skipped unread.
constexpr uint32_t kMaxOwnChunkBody = 4u << 20;

std::string errnoText(int error) { return std::generic_category().message(error); }

// Reads exactly size bytes at offset; the bytes read (fewer at the end of the file), or -1.
int64_t preadAll(int fd, void* into, size_t size, int64_t offset) {
  auto* p = static_cast<unsigned char*>(into);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, p + got, size - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

std::string chunkName(const unsigned char* id) {
  std::string name = "\"";
  name += host::repairUtf8(std::string_view(reinterpret_cast<const char*>(id), 4));
  name += '"';
  return name;
}

}  // namespace

WavReader::~WavReader() { close(); }

std::optional<LocalDateTime> WavReader::parseDateTime(std::string_view text) { return wav::parseDateTime(text); }

std::string WavReader::readString(std::string_view bytes, size_t offset, size_t length) {
  if (offset >= bytes.size()) return "";
  return wav::decodeField(bytes.substr(offset, length));
}

void WavReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void WavReader::reset() {
  close();
  channels = 0;
  sampleRate = 0;
  bitsPerSample = 0;
  blockAlign = 0;
  dataSize = 0;
  dataOffset = 0;
  model.clear();
  descriptor.clear();
  digitalInputs.clear();
  calibrations.reset();
  name.clear();
  sensorName.clear();
  identifier.clear();
  startTime.reset();
  stopTime.reset();
  error_.clear();
}

bool WavReader::refuse(std::string reason) {
  close();
  error_ = path_ + ": " + std::move(reason);
  return false;
}

bool WavReader::open(const std::string& path) {
  reset();
  path_ = path;
  // Non-blocking, so a pipe or a device named like a record cannot stall the open; only a
  // regular file is read, and then in blocking mode again.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    error_ = "Cannot open " + path + ": " + errnoText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return refuse("cannot be read: " + errnoText(errno));
  if (S_ISDIR(st.st_mode)) return refuse("a folder, not a file");
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (const int flags = ::fcntl(fd_, F_GETFL); flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refuse("cannot be read: " + errnoText(errno));
  }
  const int64_t length = st.st_size;
  if (length <= 44) return refuse("too short for a WAV file (" + std::to_string(length) + " bytes)");

  unsigned char head[44];
  if (preadAll(fd_, head, sizeof head, 0) != static_cast<int64_t>(sizeof head)) {
    return refuse("cannot be read: " + errnoText(errno));
  }
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return refuse("not a RIFF/WAVE file");
  }
  const uint32_t riffSize = wav::getU32(head + 4);
  if (static_cast<int64_t>(riffSize) > length - 8) {
    return refuse("the RIFF size " + std::to_string(riffSize) + " is larger than the file (" + std::to_string(length) +
                  " bytes)");
  }
  if (std::memcmp(head + 12, "fmt ", 4) != 0) return refuse("no format chunk at the start of the file");
  const uint32_t fmtSize = wav::getU32(head + 16);
  if (fmtSize != 16) {
    return refuse("the format chunk is " + std::to_string(fmtSize) +
                  " bytes long; only plain PCM files with the 16-byte format chunk are read (extended format chunks "
                  "of 18 or 40 bytes are not)");
  }
  const uint16_t formatTag = wav::getU16(head + 20);
  const int fileChannels = wav::getU16(head + 22);
  const int64_t fileRate = wav::getU32(head + 24);
  const int fileBlockAlign = wav::getU16(head + 32);
  const int fileBits = wav::getU16(head + 34);
  if (formatTag != 1) return refuse("format tag " + std::to_string(formatTag) + " is not PCM");
  if (fileBits != 8 && fileBits != 16 && fileBits != 24 && fileBits != 32) {
    return refuse(std::to_string(fileBits) + " bits per sample; only 8, 16, 24 and 32 bits are read");
  }
  if (fileChannels == 0) return refuse("no channels");
  if (fileChannels > wav::kMaxChannels) {
    return refuse(std::to_string(fileChannels) + " channels; a record holds at most " +
                  std::to_string(wav::kMaxChannels));
  }
  if (fileBlockAlign != fileChannels * (fileBits / 8)) {
    return refuse("the block align " + std::to_string(fileBlockAlign) + " does not match " +
                  std::to_string(fileChannels) + " channels of " + std::to_string(fileBits) + " bits");
  }
  if (fileRate == 0) return refuse("a sample rate of 0");

  std::string fileModel, fileDescriptor, fileName, fileSensorName, fileIdentifier;
  std::vector<CalibrationDigitalInput> fileInputs;
  std::vector<CalibrationTransducer> fileCalibrations;
  std::optional<LocalDateTime> fileStart, fileStop;

  unsigned char chunk[8];
  std::memcpy(chunk, head + 36, 8);
  int64_t at = 36;  // offset of the chunk header in hand
  int64_t foundData = -1;
  uint32_t foundDataSize = 0;
  std::vector<unsigned char> body;
  while (true) {
    const uint32_t size = wav::getU32(chunk + 4);
    const int64_t bodyAt = at + 8;
    const std::string id(reinterpret_cast<const char*>(chunk), 4);  // chunk is refilled below
    if (!host::isValidUtf8(id)) return refuse("a chunk id that is not text at offset " + std::to_string(at));
    if (id == "data") {
      foundData = bodyAt;
      foundDataSize = size;
      break;
    }
    // A chunk of odd size is followed by its pad byte.
    const int64_t next = bodyAt + static_cast<int64_t>(size) + (size & 1);
    if (next + 8 > length) {
      return refuse("no data chunk (the chunk " + chunkName(chunk) + " at offset " + std::to_string(at) +
                    " reaches the end of the file)");
    }
    if (id == "RMET" && size != wav::kRmetBodySize) {
      return refuse("a metadata chunk of " + std::to_string(size) + " bytes (120 expected)");
    }
    const bool own = (id == "CAL1" || id == "CALS" || id == "RMET") && size <= kMaxOwnChunkBody;
    if (own) {
      // The body and the next chunk's header in one read.
      const int64_t headerAt = static_cast<int64_t>(size) + (size & 1);
      body.resize(static_cast<size_t>(headerAt) + 8);
      if (preadAll(fd_, body.data(), body.size(), bodyAt) != static_cast<int64_t>(body.size())) {
        return refuse("cannot be read: " + errnoText(errno));
      }
      std::memcpy(chunk, body.data() + headerAt, 8);
      std::string_view bytes(reinterpret_cast<const char*>(body.data()), size);
      if (id == "CAL1") {
        if (size >= wav::kShortWidth) {
          fileModel = wav::decodeField(bytes.substr(0, wav::kShortWidth));
          fileDescriptor = wav::decodeField(bytes.substr(wav::kShortWidth));
          BrelixDevice device;
          if (device.parseByDescriptor(fileDescriptor) && static_cast<int>(device.channels.size()) == fileChannels) {
            fileInputs.clear();
            for (const BrelixChannel& c : device.channels) {
              CalibrationDigitalInput input;
              input.count = c.counts;
              input.value = c.value;
              input.unit = c.unit;
              fileInputs.push_back(std::move(input));
            }
          }
        }
      } else if (id == "CALS") {
        if (size == wav::kCalsEntrySize * static_cast<uint32_t>(fileChannels)) {
          fileCalibrations.clear();
          for (int c = 0; c < fileChannels; ++c) {
            std::string_view entry = bytes.substr(static_cast<size_t>(c) * wav::kCalsEntrySize, wav::kCalsEntrySize);
            std::optional<double> sens = parseNumber(wav::decodeField(entry.substr(4, 8)));
            if (!sens || *sens == 0.0) break;
            CalibrationTransducer t;
            t.sens = *sens;
            t.left = wav::decodeField(entry.substr(12, 8));
            t.right = wav::decodeField(entry.substr(20, 8));
            fileCalibrations.push_back(std::move(t));
          }
        }
      } else {  // RMET
        if (wav::getU32(body.data()) != 1) {
          return refuse("a metadata chunk of version " + std::to_string(wav::getU32(body.data())) + " (1 expected)");
        }
        // Each field on its own: one that is not UTF-8 reads as Latin-1 and spoils no other.
        fileName = wav::decodeField(bytes.substr(4, 36));
        fileSensorName = wav::decodeField(bytes.substr(40, 24));
        fileIdentifier = wav::decodeField(bytes.substr(64, 24));
        fileStart = wav::parseDateTime(wav::decodeField(bytes.substr(88, 16)));
        fileStop = wav::parseDateTime(wav::decodeField(bytes.substr(104, 16)));
      }
    } else if (preadAll(fd_, chunk, 8, next) != 8) {
      return refuse("cannot be read: " + errnoText(errno));
    }
    at = next;
  }

  if (foundDataSize == 0) return refuse("no samples (the data chunk is empty)");
  if (foundData + static_cast<int64_t>(foundDataSize) > length) {
    return refuse("the data chunk of " + std::to_string(foundDataSize) + " bytes reaches beyond the end of the file");
  }
  if (foundDataSize < static_cast<uint32_t>(fileBlockAlign)) return refuse("no whole frame in the data chunk");

  channels = fileChannels;
  sampleRate = fileRate;
  bitsPerSample = fileBits;
  blockAlign = fileBlockAlign;
  dataSize = foundDataSize;
  dataOffset = foundData;
  model = std::move(fileModel);
  descriptor = std::move(fileDescriptor);
  digitalInputs = std::move(fileInputs);
  if (static_cast<int>(fileCalibrations.size()) == channels) calibrations = std::move(fileCalibrations);
  name = std::move(fileName);
  sensorName = std::move(fileSensorName);
  identifier = std::move(fileIdentifier);
  startTime = fileStart;
  stopTime = fileStop;
  return true;
}

int64_t WavReader::readFrames(int64_t firstFrame, int64_t frameCount) {
  if (fd_ < 0 || firstFrame < 0 || frameCount <= 0 || firstFrame >= frames()) return 0;
  const int64_t n = std::min(frameCount, frames() - firstFrame);
  const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(blockAlign);
  buffer_.resize(bytes);
  int64_t got = preadAll(fd_, buffer_.data(), bytes, dataOffset + firstFrame * blockAlign);
  if (got <= 0) return 0;
  return got / blockAlign;  // the file may have shrunk since it was opened
}

std::span<const unsigned char> WavReader::readRaw(int64_t firstFrame, int64_t frameCount) {
  const int64_t n = readFrames(firstFrame, frameCount);
  if (n <= 0) return {};
  return {buffer_.data(), static_cast<size_t>(n) * static_cast<size_t>(blockAlign)};
}

int32_t WavReader::sampleAt(const unsigned char* frame, int channel) const {
  const unsigned char* p = frame + channel * (bitsPerSample / 8);
  switch (bitsPerSample) {
    case 8: return static_cast<int32_t>(p[0]) - 128;
    case 16: return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    case 24: {
      uint32_t u =
          static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
      return static_cast<int32_t>(u << 8) >> 8;
    }
    default: return static_cast<int32_t>(wav::getU32(p));
  }
}

int64_t WavReader::readAsInts(std::span<int32_t> destination, int64_t firstFrame, int64_t frameCount) {
  if (fd_ < 0) return 0;
  frameCount = std::min<int64_t>(frameCount, static_cast<int64_t>(destination.size() / static_cast<size_t>(channels)));
  const int64_t n = readFrames(firstFrame, frameCount);
  for (int64_t i = 0; i < n; ++i) {
    const unsigned char* frame = buffer_.data() + i * blockAlign;
    for (int c = 0; c < channels; ++c) destination[static_cast<size_t>(i * channels + c)] = sampleAt(frame, c);
  }
  return n;
}

double WavReader::scaleFor(int channel, const std::vector<CalibrationTransducer>& transducers) const {
  if (!calibrations || calibrations->empty()) return 1.0;
  if (channel >= static_cast<int>(transducers.size())) return 1.0;  // no transducer: unscaled
  const double s = transducers[static_cast<size_t>(channel)].sensitivity();
  if (s == 0.0 || !std::isfinite(s)) return 1.0;
  double toFullScale = 1.0;
  switch (bitsPerSample) {
    case 8: toFullScale = 65536.0; break;
    case 16: toFullScale = 256.0; break;
    case 32: toFullScale = 1.0 / 256.0; break;
    default: break;
  }
  if (!frequencyCorrected) return toFullScale / s;
  return toFullScale / s / BXFrequencyCorrections::frequencyCorrection(sampleRate);
}

namespace {

// The samples of one channel of n frames, times scale: a loop of its own per sample size, so
// the decoding is inlined rather than chosen again for every sample.
template <int Bytes>
void decodeScaled(const unsigned char* first, int64_t n, int stride, double scale, double* out) {
  for (int64_t i = 0; i < n; ++i) out[i] = wav::decodeSample<Bytes>(first + i * stride) * scale;
}

void decodeChannel(int bitsPerSample, const unsigned char* first, int64_t n, int stride, double scale, double* out) {
  switch (bitsPerSample) {
    case 8: return decodeScaled<1>(first, n, stride, scale, out);
    case 16: return decodeScaled<2>(first, n, stride, scale, out);
    case 24: return decodeScaled<3>(first, n, stride, scale, out);
    default: return decodeScaled<4>(first, n, stride, scale, out);
  }
}

}  // namespace

int64_t WavReader::readAsValue(int channel, std::span<double> destination, int64_t firstFrame, int64_t frameCount,
                               const std::vector<CalibrationTransducer>& transducers) {
  if (fd_ < 0 || channel < 0 || channel >= channels) return 0;
  frameCount = std::min<int64_t>(frameCount, static_cast<int64_t>(destination.size()));
  const int64_t n = readFrames(firstFrame, frameCount);
  if (n <= 0) return n;
  decodeChannel(bitsPerSample, buffer_.data() + channel * (bitsPerSample / 8), n, blockAlign,
                scaleFor(channel, transducers), destination.data());
  return n;
}

int64_t WavReader::readAsValues(std::span<const std::span<double>> destinations, int64_t firstFrame, int64_t frameCount,
                                const std::vector<CalibrationTransducer>& transducers) {
  if (fd_ < 0 || static_cast<int>(destinations.size()) != channels) return 0;
  for (const std::span<double>& d : destinations)
    frameCount = std::min<int64_t>(frameCount, static_cast<int64_t>(d.size()));
  const int64_t n = readFrames(firstFrame, frameCount);
  if (n <= 0) return n;
  for (int c = 0; c < channels; ++c) {
    decodeChannel(bitsPerSample, buffer_.data() + c * (bitsPerSample / 8), n, blockAlign, scaleFor(c, transducers),
                  destinations[static_cast<size_t>(c)].data());
  }
  return n;
}

FileWriteResult WavReader::extract(const std::string& sourcePath, const std::string& targetPath, int64_t fromFrame,
                                   int64_t toFrame, const std::function<bool()>& isCancelled) {
  WavExtractCopy copy;
  FileWriteResult result = copy.begin(sourcePath, targetPath, fromFrame, toFrame);
  if (!result) return result;
  bool cancelled = false;
  while (!copy.complete()) {
    if (isCancelled && isCancelled()) {
      cancelled = true;
      break;
    }
    result = copy.copyBlock();
    if (!result) break;
  }
  FileWriteResult closed = copy.finish();
  if (result && !closed) result = closed;
  if (result && cancelled) result = FileWriteResult::failure("The extract was cancelled");
  return result;
}

}  // namespace quorvane
