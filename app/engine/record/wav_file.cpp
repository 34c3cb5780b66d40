/*
 * Builds a PCM WAV file on disk, one append at a time. open() checks the format, writes header()
 * with a data size of zero and keeps its length in headerSize_; writeData() places each encoded
 * block after writtenBytes and then patches the sizes in place; close() writes the whole header
 * again and syncs. Each call opens and closes its own descriptor, so path must name the file at
 * the time of the call. Sample offsets are computed from headerSize_, so the fields that set the
 * header's length must not change after open().
 */
#include "app/engine/record/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "app/engine/record/wav_layout.h"
#include "app/model/posix_io.h"
#include "app/model/system_error_text.h"

namespace quorvane {
namespace {

bool validBits(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

// A list with more or fewer entries than channels drops the whole chunk. calsSize() and header()
// both ask here, so the computed size and the written bytes agree.
bool WavFile::writesCals() const {
  return calibrations && static_cast<int64_t>(calibrations->size()) == channels && channels > 0;
}

// 16 is the 8-byte chunk head plus the 8-byte model. The descriptor is rounded up to a multiple of
// four: 10 characters take 12 bytes, so the chunk takes 28.
size_t WavFile::cal1Size() const {
  if (descriptor.empty()) return 0;
  size_t padded = (descriptor.size() + 3) / 4 * 4;
  return 16 + padded;
}

size_t WavFile::calsSize() const { return writesCals() ? 8 + wav::kCalsEntrySize * static_cast<size_t>(channels) : 0; }

// 172 is RIFF and WAVE (12), the fmt chunk (24), RMET (8 + 120) and the head of the data chunk
// (8). A field added to header() must be added here too, since the RIFF size and the sample
// offsets rest on this number.
size_t WavFile::headerSize() const { return 172 + cal1Size() + calsSize(); }

std::string WavFile::formatDate(const std::optional<LocalDateTime>& time) { return wav::formatDate(time); }

std::string WavFile::header() const {
  using namespace wav;
  const size_t size = headerSize();
  const uint32_t bytes = static_cast<uint32_t>(bitsPerSample / 8);
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * bytes;
  const uint64_t data = static_cast<uint64_t>(dataSize);
  std::string out;
  out.reserve(size);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes and counts the pad byte of an odd data chunk: a
  // 172-byte header with 5 data bytes gives 164 + 5 + 1 = 170.
  putU32(out, static_cast<uint32_t>(size - 8 + data + (data & 1)));
  out += "WAVE";
  out += "fmt ";
  putU32(out, 16);
  putU16(out, 1);
  putU16(out, static_cast<uint16_t>(channels));
  putU32(out, static_cast<uint32_t>(sampleRate));
  putU32(out, static_cast<uint32_t>(sampleRate) * blockAlign);
  putU16(out, static_cast<uint16_t>(blockAlign));
  putU16(out, static_cast<uint16_t>(bitsPerSample));
  if (!descriptor.empty()) {
    size_t padded = cal1Size() - 16;
    out += "CAL1";
    putU32(out, static_cast<uint32_t>(8 + padded));
    out += fitField(model, kShortWidth);
    out += descriptor;
    out.append(padded - descriptor.size(), ' ');
  }
  if (writesCals()) {
    out += "CALS";
    putU32(out, kCalsEntrySize * static_cast<uint32_t>(channels));
    for (const CalibrationTransducer& c : *calibrations) {
      putU32(out, 1);
      out += fitField(formatSensitivity(c.sensitivity()), kShortWidth);
      out += fitField(c.inputUnit(), kShortWidth);
      out += fitField(c.measureUnit(), kShortWidth);
    }
  }
  // A time has 14 characters and needs two spaces to fill its field; the dashes for no time
  // already have the full width. The equal width lets a time be set later without moving the
  // samples.
  auto timeText = [](const std::optional<LocalDateTime>& t) {
    return t ? fitField(wav::formatDate(t), kTimeWidth) : wav::formatDate(t);
  };
  out += "RMET";
  putU32(out, kRmetBodySize);
  putU32(out, 1);
  out += fitField(name, kNameWidth);
  out += fitField(sensorName, kSensorNameWidth);
  out += fitField(identifier, kIdentifierWidth);
  out += timeText(startTime);
  out += timeText(stopTime);
  out += "data";
  putU32(out, static_cast<uint32_t>(data));
  return out;
}

// Values must already lie in the range of the target width. Nothing is clipped: 40000 stored in 16
// bits reads back as -25536.
void WavFile::encodeSamples(std::span<const int32_t> values, int bitsPerSample, std::string& out) {
  const size_t bytes = static_cast<size_t>(bitsPerSample / 8);
  // An unsupported width yields no bytes at all.
  if (bytes < 1 || bytes > 4 || bitsPerSample % 8 != 0) {
    out.clear();
    return;
  }
  const size_t size = values.size() * bytes;
  // One byte of slack lets every sample be stored as one 4-byte little-endian word.
  out.resize(size + 4);
  char* p = out.data();
  if (bytes == 1) {
    // 8-bit WAV samples are unsigned: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
    for (int32_t v : values) *p++ = static_cast<char>(static_cast<uint32_t>(v) + 128u);
  } else {
    // With 24 bits, -2 (FFFFFFFE) is stored as FE FF FF FF, and the next sample starts on the
    // fourth byte. The slack takes what the last sample writes past its width and is cut off
    // below.
    for (int32_t v : values) {
      auto u = static_cast<uint32_t>(v);
      if constexpr (std::endian::native != std::endian::little) u = __builtin_bswap32(u);
      std::memcpy(p, &u, 4);  // the bytes past this sample's width are overwritten by the next
      p += bytes;
    }
  }
  out.resize(size);
}

// The first error wins. The result carries the latched message, not the one passed in, so a
// close() that fails after a full disk still reports the full disk.
FileWriteResult WavFile::fail(std::string message, UserText reason) {
  if (error_.empty()) {
    error_ = std::move(message);
    reason_ = std::move(reason);
  }
  return FileWriteResult::failure(error_, reason_);
}

// Refusals here are returned without being latched, so the creator can correct the fields and call
// again. Once it succeeds, opened_ stays set even after close(): one object writes one file.
FileWriteResult WavFile::open(const std::string& filePath) {
  if (opened_) return FileWriteResult::failure("The record file " + path + " is already open");
  if (channels < 1 || channels > wav::kMaxChannels) {
    return FileWriteResult::failure("A record file holds 1 to " + std::to_string(wav::kMaxChannels) +
                                    " channels, not " + std::to_string(channels));
  }
  if (!validBits(bitsPerSample)) {
    return FileWriteResult::failure("A record file holds 8, 16, 24 or 32 bits per sample, not " +
                                    std::to_string(bitsPerSample));
  }
  // The header stores the block align in 16 bits and the byte rate in 32. The products are formed
  // in 64 bits so that the check cannot wrap: 2 channels of 24 bits at 48000 Hz give 6 and 288000.
  const uint64_t blockAlign = static_cast<uint64_t>(channels) * static_cast<uint64_t>(bitsPerSample / 8);
  if (sampleRate < 1 || sampleRate > wav::kMaxSampleRate || blockAlign > 0xFFFF ||
      blockAlign * static_cast<uint64_t>(sampleRate) > wav::kMaxRiffSize) {
    return FileWriteResult::failure("The sample rate " + std::to_string(sampleRate) + " with " +
                                    std::to_string(channels) + " channels does not fit a record file");
  }
  // header() reads dataSize, so it must be zero before the header is built.
  dataSize = 0;
  writtenBytes = 0;
  const std::string bytes = header();
  // O_EXCL makes an existing name an error, so the unlink after a failed write removes only a file
  // created here.
  int fd = ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    return FileWriteResult::failure("Cannot create " + filePath + ": " + errnoText(error), systemErrorText(error));
  }
  bool written = pwriteAll(fd, bytes, 0);
  // errno is saved before ::close can overwrite it. A failing ::close counts only when the write
  // succeeded, so the first cause is the one reported.
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(filePath.c_str());
    return FileWriteResult::failure("Cannot write " + filePath + ": " + errnoText(error), systemErrorText(error));
  }
  path = filePath;
  headerSize_ = bytes.size();
  opened_ = true;
  return {};
}

FileWriteResult WavFile::writeData(std::span<const int32_t> values) {
  if (!isOpen()) return FileWriteResult::failure("The record file is not open");
  if (!error_.empty()) return FileWriteResult::failure(error_, reason_);
  // A broken frame is refused without being latched, as nothing was written: 5 samples for 2
  // channels fail, and the next whole block can still be appended.
  if (values.size() % static_cast<size_t>(channels) != 0) {
    return FileWriteResult::failure("A block of " + std::to_string(values.size()) + " samples is no whole number of " +
                                    std::to_string(channels) + "-channel frames");
  }
  if (values.empty()) return {};
  const uint64_t bytes = values.size() * static_cast<uint64_t>(bitsPerSample / 8);
  const uint64_t total = static_cast<uint64_t>(writtenBytes) + bytes;
  // The pad byte is counted now so that close() has room for it. The refusal is latched, otherwise
  // a smaller block could still fit later and leave a gap in the recording.
  if (headerSize_ - 8 + total + (total & 1) > wav::kMaxRiffSize) {
    return fail("The recording " + path + " reached the 4 GiB limit of a WAV file; nothing more is written",
                {"the file reached the 4 GiB limit of a WAV file", "文件已达到 WAV 文件 4 GiB 的上限"});
  }
  encodeSamples(values, bitsPerSample, buffer_);

  // Without O_CREAT a file that has disappeared is an error, not a new file without a header.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return fail("Cannot open " + path + ": " + errnoText(error), systemErrorText(error));
  }
  const int64_t end = static_cast<int64_t>(headerSize_) + writtenBytes;
  if (!pwriteAll(fd, buffer_, end)) {
    int error = errno;
    // Keep the file valid: drop the part of the block that made it, the sizes still hold.
    (void)::ftruncate(fd, static_cast<off_t>(end));
    ::close(fd);
    return fail("Cannot write " + path + ": " + errnoText(error), systemErrorText(error));
  }
  // Both counters move before the sizes are patched, so close() declares these samples even when
  // the patch fails.
  writtenBytes = static_cast<int64_t>(total);
  dataSize = writtenBytes;
  // The samples are written; now the sizes that declare them, RIFF first, so that a file cut off
  // between the two writes still declares no more than it holds.
  bool sized = true;
  // Only the first append that holds samples starts right behind the header.
  if (end == static_cast<int64_t>(headerSize_) && startTime) {
    // The start field of RMET, which ends 24 bytes before the data chunk's header.
    const std::string start = wav::fitField(wav::formatDate(startTime), wav::kTimeWidth);
    // Counted back from the samples: 8 for the data chunk's head, 16 for the stop time and 16 for
    // the start time itself. In a 172-byte header that is offset 132.
    sized = pwriteAll(fd, start, static_cast<int64_t>(headerSize_) - 8 - 16 - 16);
  }
  char riff[4];
  char data[4];
  // The pad byte is not counted, as it is not on disk before close(): a 172-byte header with 5
  // data bytes declares 169 here and 170 once closed.
  wav::setU32(riff, static_cast<uint32_t>(headerSize_ - 8 + total));
  wav::setU32(data, static_cast<uint32_t>(total));
  sized = sized && pwriteAll(fd, std::string_view(riff, 4), 4) &&
          pwriteAll(fd, std::string_view(data, 4), static_cast<int64_t>(headerSize_) - 4);
  int error = errno;
  if (::close(fd) != 0 && sized) {
    sized = false;
    error = errno;
  }
  if (!sized) return fail("Cannot write " + path + ": " + errnoText(error), systemErrorText(error));
  return {};
}

FileWriteResult WavFile::close() {
  if (!opened_) return FileWriteResult::failure("The record file is not open");
  if (closed_) return error_.empty() ? FileWriteResult{} : FileWriteResult::failure(error_, reason_);
  // Set before any work, so a failed close is not tried again: later calls return the latched
  // error and appends are refused.
  closed_ = true;
  dataSize = writtenBytes;
  std::string bytes = header();
  // A header of another length would run over the samples or leave a gap before them. A descriptor
  // grown from 10 to 13 characters pads to 16 bytes instead of 12 and would overwrite the first 4
  // sample bytes.
  if (bytes.size() != headerSize_) {
    return fail("The fields of " + path + " changed after it was opened; its header is left as it was",
                {"its header could not be completed", "无法完成其文件头"});
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return fail("Cannot open " + path + ": " + errnoText(error), systemErrorText(error));
  }
  const int64_t end = static_cast<int64_t>(headerSize_) + writtenBytes;
  // An odd data chunk is followed by its pad byte, which the RIFF size counts; without room for
  // it the file ends at the data and declares so.
  int64_t length = end;
  if ((writtenBytes & 1) != 0) {
    if (pwriteAll(fd, std::string_view("\0", 1), end)) {
      length = end + 1;
    } else {
      // header() has already counted the pad byte, so the RIFF size is set again without it.
      wav::setU32(bytes.data() + 4, static_cast<uint32_t>(end - 8));
    }
  }
  // The truncation drops whatever lies behind the declared end, such as the rest of a failed
  // append. The sync comes last so that it covers the header and the length as well.
  bool ok = pwriteAll(fd, bytes, 0) && ::ftruncate(fd, static_cast<off_t>(length)) == 0 && ::fdatasync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) return fail("Cannot finish " + path + ": " + errnoText(error), systemErrorText(error));
  if (!error_.empty()) return FileWriteResult::failure(error_, reason_);
  return {};
}

}  // namespace quorvane
