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
#include "app/model/posix_io.h"
#include "app/model/system_error_text.h"
#include "host/utf8.h"

namespace quorvane {
namespace {

// The program's own chunks are small; a larger one is taken as damaged and skipped unread.
constexpr uint32_t kMaxOwnChunkBody = 4u << 20;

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

// What the checks of a file found; the reader takes it over only when the whole file passes.
struct FileFacts {
  int64_t length = 0;
  int channels = 0;
  int64_t sampleRate = 0;
  int bitsPerSample = 0;
  int blockAlign = 0;
  unsigned char nextChunk[8] = {};  // the header of the chunk in hand while walking the chunks
  int64_t dataOffset = -1;
  uint32_t dataSize = 0;
  std::string model, descriptor, name, sensorName, identifier;
  std::vector<CalibrationDigitalInput> inputs;
  std::vector<CalibrationTransducer> calibrations;
  std::optional<LocalDateTime> start, stop;
};

// Why a file is refused, in both languages and without its path; nothing when it passes.
using Refusal = std::optional<UserText>;

Refusal refusal(TextPair pattern, std::initializer_list<TextValue> values = {}) { return fillText(pattern, values); }

Refusal unreadable() { return refusal({"cannot be read: %1", "无法读取：%1"}, {systemErrorText(errno)}); }

// Only a regular file is read, and in blocking mode.
Refusal checkRegularFile(int fd, FileFacts& found) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return unreadable();
  if (S_ISDIR(st.st_mode)) return refusal({"a folder, not a file", "是文件夹，不是文件"});
  if (!S_ISREG(st.st_mode)) return refusal({"not a regular file", "不是普通文件"});
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return unreadable();
  }
  found.length = st.st_size;
  return std::nullopt;
}

// A recorder's file cut short by a power cut may declare more than it holds; its sizes are not
// believed then.
Refusal checkRiffHeader(const unsigned char* head, int64_t length, bool believeSizes) {
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return refusal({"not a RIFF/WAVE file", "不是 RIFF/WAVE 文件"});
  }
  const uint32_t riffSize = wav::getU32(head + 4);
  if (believeSizes && static_cast<int64_t>(riffSize) > length - 8) {
    return refusal({"the RIFF size %1 is larger than the file (%2 bytes)", "RIFF 大小 %1 超过文件大小（%2 字节）"},
                   {riffSize, length});
  }
  return std::nullopt;
}

// Plain PCM in the 16-byte format chunk, of a sample size, channel count and rate a record has.
Refusal checkFormatChunk(const unsigned char* head, FileFacts& found) {
  if (std::memcmp(head + 12, "fmt ", 4) != 0) {
    return refusal({"no format chunk at the start of the file", "文件开头没有格式块"});
  }
  const uint32_t fmtSize = wav::getU32(head + 16);
  if (fmtSize != 16) {
    return refusal({"a format chunk of %1 bytes; only plain PCM with the 16-byte format chunk is read",
                    "格式块长 %1 字节；只能读取格式块为 16 字节的普通 PCM 文件"},
                   {fmtSize});
  }
  const uint16_t formatTag = wav::getU16(head + 20);
  const int channels = wav::getU16(head + 22);
  const int64_t rate = wav::getU32(head + 24);
  const int blockAlign = wav::getU16(head + 32);
  const int bits = wav::getU16(head + 34);
  if (formatTag != 1) return refusal({"format tag %1 is not PCM", "格式标记 %1 不是 PCM"}, {formatTag});
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return refusal(
        {"%1 bits per sample; only 8, 16, 24 and 32 bits are read", "每个样本 %1 位；只能读取 8、16、24 和 32 位"},
        {bits});
  }
  if (channels == 0) return refusal({"no channels", "没有通道"});
  if (channels > wav::kMaxChannels) {
    return refusal({"%1 channels; a record holds at most %2", "%1 个通道；记录最多有 %2 个通道"},
                   {channels, wav::kMaxChannels});
  }
  if (blockAlign != channels * (bits / 8)) {
    return refusal({"the block align %1 does not match %2 channels of %3 bits", "块对齐 %1 与 %2 个 %3 位的通道不符"},
                   {blockAlign, channels, bits});
  }
  if (rate == 0) return refusal({"a sample rate of 0", "采样率为 0"});
  if (rate > wav::kMaxSampleRate) {
    return refusal({"a sample rate of %1 Hz; a record has at most %2 Hz", "采样率为 %1 Hz；记录最高为 %2 Hz"},
                   {rate, wav::kMaxSampleRate});
  }
  found.channels = channels;
  found.sampleRate = rate;
  found.bitsPerSample = bits;
  found.blockAlign = blockAlign;
  return std::nullopt;
}

// The first 44 bytes: the RIFF header, the format chunk and the header of the chunk after it.
Refusal readHead(int fd, FileFacts& found, bool believeSizes) {
  if (found.length <= 44) {
    return refusal({"too short for a WAV file (%1 bytes)", "太短，不是 WAV 文件（%1 字节）"}, {found.length});
  }
  unsigned char head[44];
  if (preadAll(fd, head, sizeof head, 0) != static_cast<int64_t>(sizeof head)) return unreadable();
  if (Refusal r = checkRiffHeader(head, found.length, believeSizes)) return r;
  if (Refusal r = checkFormatChunk(head, found)) return r;
  std::memcpy(found.nextChunk, head + 36, 8);
  return std::nullopt;
}

// CAL1: the model and the descriptor, and the channels' digital inputs when the descriptor is
// one of a device with the file's channel count.
void takeCal1(std::string_view bytes, FileFacts& found) {
  if (bytes.size() < wav::kShortWidth) return;
  found.model = wav::decodeField(bytes.substr(0, wav::kShortWidth));
  found.descriptor = wav::decodeField(bytes.substr(wav::kShortWidth));
  BrelixDevice device;
  if (!device.parseByDescriptor(found.descriptor) || static_cast<int>(device.channels.size()) != found.channels) return;
  found.inputs.clear();
  for (const BrelixChannel& c : device.channels) {
    CalibrationDigitalInput input;
    input.count = c.counts;
    input.value = c.value;
    input.unit = c.unit;
    found.inputs.push_back(std::move(input));
  }
}

// CALS: one transducer entry per channel, read up to the first without a usable sensitivity.
void takeCals(std::string_view bytes, FileFacts& found) {
  if (bytes.size() != wav::kCalsEntrySize * static_cast<uint32_t>(found.channels)) return;
  found.calibrations.clear();
  for (int c = 0; c < found.channels; ++c) {
    std::string_view entry = bytes.substr(static_cast<size_t>(c) * wav::kCalsEntrySize, wav::kCalsEntrySize);
    std::optional<double> sens = parseNumber(wav::decodeField(entry.substr(4, 8)));
    if (!sens || *sens == 0.0) break;
    CalibrationTransducer t;
    t.sens = *sens;
    t.left = wav::decodeField(entry.substr(12, 8));
    t.right = wav::decodeField(entry.substr(20, 8));
    found.calibrations.push_back(std::move(t));
  }
}

// RMET, of the size checked before: the record's name, sensor, identifier and times.
Refusal takeRmet(std::string_view bytes, FileFacts& found) {
  const uint32_t version = wav::getU32(reinterpret_cast<const unsigned char*>(bytes.data()));
  if (version != 1)
    return refusal({"a metadata chunk of version %1 (1 expected)", "元数据块的版本为 %1（应为 1）"}, {version});
  // Each field on its own: one that is not UTF-8 reads as Latin-1 and spoils no other.
  found.name = wav::decodeField(bytes.substr(4, 36));
  found.sensorName = wav::decodeField(bytes.substr(40, 24));
  found.identifier = wav::decodeField(bytes.substr(64, 24));
  found.start = wav::parseDateTime(wav::decodeField(bytes.substr(88, 16)));
  found.stop = wav::parseDateTime(wav::decodeField(bytes.substr(104, 16)));
  return std::nullopt;
}

Refusal takeOwnChunk(const std::string& id, std::string_view bytes, FileFacts& found) {
  if (id == "CAL1") {
    takeCal1(bytes, found);
  } else if (id == "CALS") {
    takeCals(bytes, found);
  } else {
    return takeRmet(bytes, found);
  }
  return std::nullopt;
}

// Walks the chunks after the format chunk up to the data chunk, taking in the program's own.
Refusal readChunks(int fd, FileFacts& found) {
  unsigned char* chunk = found.nextChunk;
  int64_t at = 36;  // offset of the chunk header in hand
  std::vector<unsigned char> body;
  while (true) {
    const uint32_t size = wav::getU32(chunk + 4);
    const int64_t bodyAt = at + 8;
    const std::string id(reinterpret_cast<const char*>(chunk), 4);  // chunk is refilled below
    if (!host::isValidUtf8(id)) {
      return refusal({"a chunk id that is not text at offset %1", "偏移 %1 处的块标识不是文本"}, {at});
    }
    if (id == "data") {
      found.dataOffset = bodyAt;
      found.dataSize = size;
      return std::nullopt;
    }
    // A chunk of odd size is followed by its pad byte.
    const int64_t next = bodyAt + static_cast<int64_t>(size) + (size & 1);
    if (next + 8 > found.length) {
      return refusal({"no data chunk (the chunk %1 at offset %2 reaches the end of the file)",
                      "没有数据块（偏移 %2 处的块 %1 一直延伸到文件末尾）"},
                     {chunkName(chunk), at});
    }
    if (id == "RMET" && size != wav::kRmetBodySize) {
      return refusal({"a metadata chunk of %1 bytes (120 expected)", "元数据块长 %1 字节（应为 120 字节）"}, {size});
    }
    const bool own = (id == "CAL1" || id == "CALS" || id == "RMET") && size <= kMaxOwnChunkBody;
    if (own) {
      // The body and the next chunk's header in one read.
      const int64_t headerAt = static_cast<int64_t>(size) + (size & 1);
      body.resize(static_cast<size_t>(headerAt) + 8);
      if (preadAll(fd, body.data(), body.size(), bodyAt) != static_cast<int64_t>(body.size())) return unreadable();
      std::memcpy(chunk, body.data() + headerAt, 8);
      const std::string_view bytes(reinterpret_cast<const char*>(body.data()), size);
      if (Refusal r = takeOwnChunk(id, bytes, found)) return r;
    } else if (preadAll(fd, chunk, 8, next) != 8) {
      return unreadable();
    }
    at = next;
  }
}

Refusal checkDataChunk(const FileFacts& found) {
  if (found.dataSize == 0) return refusal({"no samples (the data chunk is empty)", "没有样本（数据块为空）"});
  if (found.dataOffset + static_cast<int64_t>(found.dataSize) > found.length) {
    return refusal({"the data chunk of %1 bytes reaches beyond the end of the file", "%1 字节的数据块超出了文件末尾"},
                   {found.dataSize});
  }
  if (found.dataSize < static_cast<uint32_t>(found.blockAlign)) {
    return refusal({"no whole frame in the data chunk", "数据块中没有完整的帧"});
  }
  return std::nullopt;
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
  declaredDataSize = 0;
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
  reason_ = {};
  readFailed_ = false;
}

bool WavReader::refuse(UserText reason) {
  close();
  error_ = path_ + ": " + reason.en;
  reason_ = std::move(reason);
  return false;
}

namespace {

// Takes over what the checks of a file found.
void takeFacts(FileFacts& found, WavReader& r) {
  r.channels = found.channels;
  r.sampleRate = found.sampleRate;
  r.bitsPerSample = found.bitsPerSample;
  r.blockAlign = found.blockAlign;
  r.dataSize = found.dataSize;
  r.dataOffset = found.dataOffset;
  r.model = std::move(found.model);
  r.descriptor = std::move(found.descriptor);
  r.digitalInputs = std::move(found.inputs);
  if (static_cast<int>(found.calibrations.size()) == r.channels) r.calibrations = std::move(found.calibrations);
  r.name = std::move(found.name);
  r.sensorName = std::move(found.sensorName);
  r.identifier = std::move(found.identifier);
  r.startTime = found.start;
  r.stopTime = found.stop;
}

}  // namespace

bool WavReader::open(const std::string& path) {
  reset();
  path_ = path;
  // Non-blocking, so a pipe or a device named like a record cannot stall the open; only a
  // regular file is read, and then in blocking mode again.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    const int error = errno;
    error_ = "Cannot open " + path + ": " + errnoText(error);
    reason_ = fillText({"cannot be opened: %1", "无法打开：%1"}, {systemErrorText(error)});
    return false;
  }
  FileFacts found;
  if (Refusal r = checkRegularFile(fd_, found)) return refuse(std::move(*r));
  if (Refusal r = readHead(fd_, found, true)) return refuse(std::move(*r));
  if (Refusal r = readChunks(fd_, found)) return refuse(std::move(*r));
  if (Refusal r = checkDataChunk(found)) return refuse(std::move(*r));
  takeFacts(found, *this);
  return true;
}

bool WavReader::inspectRecording(int fd, const std::string& path) {
  reset();
  path_ = path;
  FileFacts found;
  if (Refusal r = checkRegularFile(fd, found)) return refuse(std::move(*r));
  // The writer never lets a file pass what the 32-bit sizes declare; sizes rewritten to match a
  // longer file would be cut to 32 bits and declare a fraction of it.
  if (found.length - 8 > static_cast<int64_t>(wav::kMaxRiffSize)) {
    return refuse(
        fillText({"larger (%1 bytes) than the 4 GiB a WAV file's sizes can declare; no recording is that long",
                  "大小为 %1 字节，超过 WAV 文件大小字段所能表示的 4 GiB；录音不会这么长"},
                 {found.length}));
  }
  if (Refusal r = readHead(fd, found, false)) return refuse(std::move(*r));
  if (Refusal r = readChunks(fd, found)) return refuse(std::move(*r));
  declaredDataSize = found.dataSize;
  takeFacts(found, *this);
  const int64_t held = std::max<int64_t>(0, found.length - found.dataOffset);
  dataSize = held / blockAlign * blockAlign;
  return true;
}

int64_t WavReader::readFrames(int64_t firstFrame, int64_t frameCount) {
  readFailed_ = false;
  if (fd_ < 0 || firstFrame < 0 || frameCount <= 0 || firstFrame >= frames()) return 0;
  const int64_t n = std::min(frameCount, frames() - firstFrame);
  const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(blockAlign);
  buffer_.resize(bytes);
  int64_t got = preadAll(fd_, buffer_.data(), bytes, dataOffset + firstFrame * blockAlign);
  if (got < 0) {
    // A failing disk is not the end of the record: the caller must be able to tell them apart.
    const int error = errno;
    readFailed_ = true;
    error_ = "Cannot read " + path_ + ": " + errnoText(error);
    reason_ = fillText({"cannot be read: %1", "无法读取：%1"}, {systemErrorText(error)});
    return 0;
  }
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
