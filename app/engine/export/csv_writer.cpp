#include "app/engine/export/csv_writer.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quorvane {

void appendCsvNumber(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char sci[40];
  const auto result = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  const char* end = result.ptr;
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<size_t>(end - p)));
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
  // The significant digits without the point.
  char digits[24];
  size_t n = 0;
  for (const char* q = p; q < e; ++q)
    if (*q != '.') digits[n++] = *q;
  char text[64];
  size_t t = 0;
  if (negative) text[t++] = '-';
  const double magnitude = std::fabs(x);
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    text[t++] = digits[0];
    if (n > 1) {
      text[t++] = '.';
      for (size_t i = 1; i < n; ++i) text[t++] = digits[i];
    }
    text[t++] = 'e';
    text[t++] = exponent < 0 ? '-' : '+';
    t = static_cast<size_t>(std::to_chars(text + t, text + sizeof text, std::abs(exponent)).ptr - text);
  } else {
    const int pointAt = exponent + 1;  // digits before the point
    if (pointAt <= 0) {
      text[t++] = '0';
      text[t++] = '.';
      for (int i = 0; i < -pointAt; ++i) text[t++] = '0';
      for (size_t i = 0; i < n; ++i) text[t++] = digits[i];
    } else if (static_cast<size_t>(pointAt) >= n) {
      for (size_t i = 0; i < n; ++i) text[t++] = digits[i];
      for (size_t i = n; i < static_cast<size_t>(pointAt); ++i) text[t++] = '0';
      text[t++] = '.';
      text[t++] = '0';
    } else {
      for (size_t i = 0; i < n; ++i) {
        if (i == static_cast<size_t>(pointAt)) text[t++] = '.';
        text[t++] = digits[i];
      }
    }
  }
  out.append(text, t);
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

bool CsvWriter::put(const std::string& text) {
  if (!file_) {
    error_ = "The file is not open";
    return false;
  }
  if (!error_.empty()) return false;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) return fail("Cannot write");
  return true;
}

bool CsvWriter::writeHeader(const std::vector<std::string>& texts) {
  if (!file_) return put({});
  if (std::fseek(file_, 0, SEEK_SET) != 0) return fail("Cannot write");
  text_.clear();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += texts[i];
  }
  text_ += "\r\n";
  return put(text_);
}

bool CsvWriter::writeDatas(std::span<const std::span<const double>> columns) {
  if (!file_) return put({});
  if (columns.empty()) return true;
  text_.clear();
  const size_t rows = columns[0].size();
  for (size_t k = 0; k < rows; ++k) {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) text_ += ',';
      if (k < columns[c].size()) appendCsvNumber(text_, columns[c][k]);
    }
    text_ += "\r\n";
    if (k > 0 && k % kRowsPerWrite == 0) {
      if (!put(text_)) return false;
      text_.clear();
    }
  }
  return put(text_);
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
