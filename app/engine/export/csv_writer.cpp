#include "app/engine/export/csv_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/engine/export/csv_frame_times.h"
#include "app/engine/export/shortest_decimal.h"

namespace quorvane {

namespace {

// "00" to "99", two digits at a time.
constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Two digits of v < 100 at out.
inline void putPair(char* out, uint32_t v) { std::memcpy(out, kDigitPairs + 2 * v, 2); }

// "0000" to "9999", four digits at a time.
struct DigitQuads {
  char text[4 * 10000];
};
constexpr DigitQuads kDigitQuads = [] {
  DigitQuads quads{};
  for (int i = 0; i < 10000; ++i) {
    quads.text[4 * i] = static_cast<char>('0' + i / 1000);
    quads.text[4 * i + 1] = static_cast<char>('0' + i / 100 % 10);
    quads.text[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
    quads.text[4 * i + 3] = static_cast<char>('0' + i % 10);
  }
  return quads;
}();

// The eight digits of v < 10^8, leading zeros included, at out.
inline void putEight(char* out, uint32_t v) {
  std::memcpy(out, kDigitQuads.text + 4 * (v / 10000), 4);
  std::memcpy(out + 4, kDigitQuads.text + 4 * (v % 10000), 4);
}

// The decimal digits of v < 10^17 ending just before end, most significant first; answers where
// they begin. Eight digits at a time in 32-bit arithmetic.
inline char* putDigits(char* end, uint64_t v) {
  while (v >= 100000000) {
    end -= 8;
    putEight(end, static_cast<uint32_t>(v % 100000000));
    v /= 100000000;
  }
  uint32_t rest = static_cast<uint32_t>(v);
  while (rest >= 10000) {
    end -= 4;
    std::memcpy(end, kDigitQuads.text + 4 * (rest % 10000), 4);
    rest /= 10000;
  }
  while (rest >= 100) {
    end -= 2;
    putPair(end, rest % 100);
    rest /= 100;
  }
  if (rest >= 10) {
    end -= 2;
    putPair(end, rest);
  } else {
    *--end = static_cast<char>('0' + rest);
  }
  return end;
}

constexpr uint64_t kPowersOfTen[17] = {1,
                                       10,
                                       100,
                                       1000,
                                       10000,
                                       100000,
                                       1000000,
                                       10000000,
                                       100000000,
                                       1000000000,
                                       10000000000,
                                       100000000000,
                                       1000000000000,
                                       10000000000000,
                                       100000000000000,
                                       1000000000000000,
                                       10000000000000000};

// The digits of 0 < v < 10^8 at out, without leading zeros; answers how many. Writes 8 bytes.
inline int putWhole(char* out, uint32_t v) {
  // The last digits of a group of four, read from inside its text.
  auto digitsOf = [](uint32_t quad) { return 1 + (quad >= 10) + (quad >= 100) + (quad >= 1000); };
  if (v < 10000) {
    const int n = digitsOf(v);
    std::memcpy(out, kDigitQuads.text + 4 * v + 4 - n, 4);
    return n;
  }
  const uint32_t high = v / 10000;
  const int n = digitsOf(high);
  std::memcpy(out, kDigitQuads.text + 4 * high + 4 - n, 4);
  std::memcpy(out + n, kDigitQuads.text + 4 * (v - high * 10000), 4);
  return n + 4;
}

// Fixed-size copies compile to a few plain moves; they may write past the text, into the room
// the caller leaves (kCsvNumberRoom).
inline void copy24(char* out, const char* from) { std::memcpy(out, from, 24); }

}  // namespace

char* writeCsvNumber(char* out, double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  constexpr uint64_t kExponentBits = 0x7FF0000000000000;
  if ((bits & kExponentBits) == kExponentBits) {
    if (std::isnan(x)) {
      std::memcpy(out, "NaN", 3);
      return out + 3;
    }
    if (x < 0) {
      std::memcpy(out, "-Infinity", 9);
      return out + 9;
    }
    std::memcpy(out, "Infinity", 8);
    return out + 8;
  }
  if (bits >> 63) *out++ = '-';
  const double magnitude = std::bit_cast<double>(bits & ~(uint64_t{1} << 63));
  if (magnitude == 0) {
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  // The shortest digits that read back as x (trailing zeros dropped) and the power of ten of
  // the last one.
  const ShortestDecimal decimal = shortestDecimal(magnitude);
  if (magnitude >= 1 && magnitude < 1e8 && decimal.exponent < 0) {
    // Most measured values: a whole part and digits after the point, each written in its place.
    // The whole part is the double's own: below 2^53 every whole number is a double, so no text
    // that reads back as x reaches the next one. It does not wait for the digits.
    const uint32_t whole = static_cast<uint32_t>(magnitude);
    const int wholeDigits = putWhole(out, whole);
    out[wholeDigits] = '.';
    // The digits after the point (at most 16), with their leading zeros, moved to the left end
    // of sixteen.
    const int places = -decimal.exponent;
    const uint64_t fraction = (decimal.significand - whole * kPowersOfTen[places]) * kPowersOfTen[16 - places];
    const uint64_t high = fraction / 100000000;
    putEight(out + wholeDigits + 1, static_cast<uint32_t>(high));
    putEight(out + wholeDigits + 9, static_cast<uint32_t>(fraction - high * 100000000));
    return out + wholeDigits + 1 + places;
  }
  // The digits as text, 24 bytes readable from the first on, then laid out.
  char buffer[48];
  const char* digits = putDigits(buffer + 20, decimal.significand);
  const int n = static_cast<int>(buffer + 20 - digits);
  const int exponent = decimal.exponent + n - 1;
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    out[0] = digits[0];
    if (n > 1) {
      out[1] = '.';
      copy24(out + 2, digits + 1);
      out += n + 1;
    } else {
      out += 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const uint32_t e = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
    if (e >= 100) {
      *out++ = static_cast<char>('0' + e / 100);
      putPair(out, e % 100);
      return out + 2;
    }
    if (e >= 10) {
      putPair(out, e);
      return out + 2;
    }
    *out = static_cast<char>('0' + e);
    return out + 1;
  }
  const int pointAt = exponent + 1;  // digits before the point
  if (pointAt <= 0) {
    // From 1e-6 on: at most five zeros after the point.
    std::memcpy(out, "0.000000", 8);
    out += 2 - pointAt;
    copy24(out, digits);
    return out + n;
  }
  if (pointAt >= n) {
    // Below 1e21: at most 21 digits before the point.
    copy24(out, digits);
    std::memset(out + n, '0', 24);
    out += pointAt;
    std::memcpy(out, ".0", 2);
    return out + 2;
  }
  copy24(out, digits);
  out[pointAt] = '.';
  copy24(out + pointAt + 1, digits + pointAt);
  return out + n + 1;
}

void appendCsvNumber(std::string& out, double x) {
  char text[kCsvNumberRoom];
  out.append(text, static_cast<size_t>(writeCsvNumber(text, x) - text));
}

CsvWriter::~CsvWriter() {
  if (file_) std::fclose(file_);
}

bool CsvWriter::fail(const std::string& what) {
  error_ = what + " " + path_ + ": " + std::strerror(errno);
  return false;
}

bool CsvWriter::open(const std::string& path) {
  if (file_) std::fclose(file_);
  path_ = path;
  error_.clear();
  // Created when missing and emptied only when it holds bytes, never opened with O_TRUNC: ext4
  // takes a file truncated on open for one being replaced and writes all of it out when it is
  // closed, which stalled the end of a long export into the empty temporary file it is given.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail("Cannot create");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (st.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
    fail("Cannot create");
    ::close(fd);
    return false;
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    fail("Cannot create");
    ::close(fd);
    return false;
  }
  // The rows come in large pieces of their own: each goes to the file in one write, without a
  // stream buffer first filled and flushed beside it (three system calls a piece).
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

bool CsvWriter::put(const char* text, size_t size) {
  if (!file_) {
    error_ = "The file is not open";
    return false;
  }
  if (!error_.empty()) return false;
  if (size > 0 && std::fwrite(text, 1, size, file_) != size) return fail("Cannot write");
  return true;
}

bool CsvWriter::writeHeader(const std::vector<std::string>& texts) {
  if (!file_) return put(nullptr, 0);
  if (std::fseek(file_, 0, SEEK_SET) != 0) return fail("Cannot write");
  text_.clear();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += texts[i];
  }
  text_ += "\r\n";
  return put(text_.data(), text_.size());
}

bool CsvWriter::writeDatas(std::span<const std::span<const double>> columns) { return writeRows(columns, nullptr, 0); }

bool CsvWriter::writeTimedDatas(CsvFrameTimes& times, int64_t firstFrame,
                                std::span<const std::span<const double>> columns) {
  return writeRows(columns, &times, firstFrame);
}

bool CsvWriter::writeRows(std::span<const std::span<const double>> columns, CsvFrameTimes* times, int64_t firstFrame) {
  if (!file_) return put(nullptr, 0);
  if (columns.empty()) return true;
  const size_t rows = columns[0].size();
  // Rows are written straight into a buffer, and out to the file once it holds kWriteSize bytes:
  // in smaller writes the kernel takes longer for the same bytes.
  const size_t fields = columns.size() + (times ? 1 : 0);
  const size_t rowChars = fields * (kMaxCsvNumberChars + 1) + 2;
  const size_t size = kWriteSize + rowChars + kCsvNumberRoom;
  if (rows_.size() < size) rows_.resize(size);
  char* const begin = rows_.data();
  char* const full = begin + kWriteSize;
  char* p = begin;
  for (size_t k = 0; k < rows; ++k) {
    if (times) p = times->write(p, firstFrame + static_cast<int64_t>(k));
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c > 0 || times) *p++ = ',';
      if (k < columns[c].size()) p = writeCsvNumber(p, columns[c][k]);
    }
    *p++ = '\r';
    *p++ = '\n';
    if (p >= full) {
      if (!put(begin, static_cast<size_t>(p - begin))) return false;
      p = begin;
    }
  }
  return put(begin, static_cast<size_t>(p - begin));
}

bool CsvWriter::close() {
  if (!file_) return error_.empty();
  const bool flushed = std::fflush(file_) == 0;
  if (!flushed && error_.empty()) fail("Cannot write");
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed && error_.empty()) fail("Cannot close");
  return error_.empty();
}

}  // namespace quorvane
