#include "app/engine/export/csv_writer.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace quorvane {

namespace {

// "00" to "99", two digits at a time.
constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// The decimal digits of v (at most 17) at out, most significant first; answers their count.
int writeDigits(char* out, uint64_t v) {
  char reversed[20];
  char* p = reversed + sizeof reversed;
  while (v >= 100) {
    const unsigned pair = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (v >= 10) {
    const unsigned pair = static_cast<unsigned>(v) * 2;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  } else {
    *--p = static_cast<char>('0' + v);
  }
  const int n = static_cast<int>(reversed + sizeof reversed - p);
  std::memcpy(out, p, static_cast<size_t>(n));
  return n;
}

}  // namespace

char* writeCsvNumber(char* out, double x) {
  if (std::isnan(x)) {
    std::memcpy(out, "NaN", 3);
    return out + 3;
  }
  if (std::isinf(x)) {
    if (x < 0) {
      std::memcpy(out, "-Infinity", 9);
      return out + 9;
    }
    std::memcpy(out, "Infinity", 8);
    return out + 8;
  }
  if (std::signbit(x)) *out++ = '-';
  const double magnitude = std::fabs(x);
  // The shortest digits that read back as x (trailing zeros dropped) and the power of ten of
  // the first one.
  char digits[24];
  int n = 1;
  int exponent = 0;
  if (magnitude == 0) {
    digits[0] = '0';
  } else {
    const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
    n = writeDigits(digits, decimal.significand);
    exponent = decimal.exponent + n - 1;
  }
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<size_t>(n - 1));
      out += n - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    return std::to_chars(out, out + 4, std::abs(exponent)).ptr;
  }
  const int pointAt = exponent + 1;  // digits before the point
  if (pointAt <= 0) {
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', static_cast<size_t>(-pointAt));
    out += -pointAt;
    std::memcpy(out, digits, static_cast<size_t>(n));
    return out + n;
  }
  if (pointAt >= n) {
    std::memcpy(out, digits, static_cast<size_t>(n));
    out += n;
    std::memset(out, '0', static_cast<size_t>(pointAt - n));
    out += pointAt - n;
    std::memcpy(out, ".0", 2);
    return out + 2;
  }
  std::memcpy(out, digits, static_cast<size_t>(pointAt));
  out += pointAt;
  *out++ = '.';
  std::memcpy(out, digits + pointAt, static_cast<size_t>(n - pointAt));
  return out + (n - pointAt);
}

void appendCsvNumber(std::string& out, double x) {
  char text[kMaxCsvNumberChars];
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
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return fail("Cannot create");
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

bool CsvWriter::writeDatas(std::span<const std::span<const double>> columns) {
  if (!file_) return put(nullptr, 0);
  if (columns.empty()) return true;
  const size_t rows = columns[0].size();
  // Rows are written straight into a buffer sized for the longest possible rows.
  const size_t rowChars = columns.size() * (kMaxCsvNumberChars + 1) + 2;
  if (rows_.size() < rowChars * (kRowsPerWrite + 1)) rows_.resize(rowChars * (kRowsPerWrite + 1));
  char* const begin = rows_.data();
  char* p = begin;
  for (size_t k = 0; k < rows; ++k) {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) *p++ = ',';
      if (k < columns[c].size()) p = writeCsvNumber(p, columns[c][k]);
    }
    *p++ = '\r';
    *p++ = '\n';
    if (k > 0 && k % kRowsPerWrite == 0) {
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
