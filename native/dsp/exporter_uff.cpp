#include "native/dsp/exporter_uff.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace brelix {
namespace {

static_assert(std::endian::native == std::endian::little, "samples are written as little-endian floats as they lie");
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4, "samples are IEEE single precision");

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kSeparator = "    -1";

// printf "%<width>d": right-aligned, blanks in front. Widths here are at most 12.
void AppendInt(std::string& out, int64_t value, int width) {
  char field[48];
  char* digits = field + 24;
  const auto result = std::to_chars(digits, field + sizeof field, value);
  char* begin = digits;
  while (result.ptr - begin < width && begin > field) *--begin = ' ';
  out.append(begin, static_cast<size_t>(result.ptr - begin));
}

// printf "%0<width>d": zeros after the sign.
void AppendZeroPadded(std::string& out, int32_t value, int width) {
  const int64_t wide = value;
  const uint64_t magnitude = wide < 0 ? static_cast<uint64_t>(-wide) : static_cast<uint64_t>(wide);
  char field[48];
  char* digits = field + 24;
  const auto result = std::to_chars(digits, field + sizeof field, magnitude);
  char* begin = digits;
  const int sign = wide < 0 ? 1 : 0;
  while (result.ptr - begin + sign < width && begin > field + 1) *--begin = '0';
  if (sign) *--begin = '-';
  out.append(begin, static_cast<size_t>(result.ptr - begin));
}

// printf "%13.5E".
void AppendExponent(std::string& out, double value) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 5);
  std::string field(text, result.ptr);
  for (char& c : field) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');  // E, INF, NAN as printf writes them
  }
  if (field.size() < 13) out.append(13 - field.size(), ' ');
  out += field;
}

// The text cut to width bytes, every byte outside printable ASCII replaced by '_' (a line break
// or tab would shift the fixed columns), then blanks up to width.
void AppendField(std::string& out, const std::string& text, size_t width) {
  const size_t used = text.size() < width ? text.size() : width;
  for (size_t i = 0; i < used; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '_');
  }
  out.append(width - used, ' ');
}

void AppendLine(std::string& out, const std::string& text, size_t width) {
  AppendField(out, text, width);
  out += kLineEnd;
}

// Records 8 to 11: data type general, all unit exponents 0, axis label NONE, then the unit.
void AppendAxisRecord(std::string& out, const std::string& unit) {
  AppendInt(out, 1, 10);
  AppendInt(out, 0, 5);
  AppendInt(out, 0, 5);
  AppendInt(out, 0, 5);
  out += " ";
  AppendField(out, "NONE", 20);
  out += " ";
  AppendField(out, unit, 20);
  out += kLineEnd;
}

}  // namespace

ExporterUff::~ExporterUff() { Close(); }

bool ExporterUff::Open(const char* path) {
  Close();
  failed_ = false;
  inSignal_ = false;
  if (!path || !*path) return false;
  // An empty file (the temporary the program exports into) is written as it is: opened with
  // "wb", i.e. truncated, ext4 takes it for a file being replaced and writes all of it out when
  // it is closed, which held the end of a long export for a second or two. A file that holds
  // bytes is truncated; a missing one is created.
  file_ = std::fopen(path, "r+b");
  if (file_ && (std::fseek(file_, 0, SEEK_END) != 0 || std::ftell(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!file_) file_ = std::fopen(path, "wb");
  return file_ != nullptr;
}

bool ExporterUff::Close() {
  if (!file_) return true;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  inSignal_ = false;
  return closed && !failed_;
}

bool ExporterUff::Write(const void* bytes, size_t size) {
  if (failed_ || !file_) return false;
  if (std::fwrite(bytes, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

std::string ExporterUff::FormatHeader(const ExportSignalHeader& h) {
  std::string out;
  out.reserve(1100);
  out += kSeparator;
  out += kLineEnd;

  // Binary dataset 58: little-endian, IEEE 754, 11 text lines, then the byte count of the data.
  out += "    58b     1     2          11";
  AppendInt(out, static_cast<int64_t>(4 * h.sampleCount), 12);
  out += "     0     0           0           0";
  out += kLineEnd;

  AppendLine(out, h.description, 80);
  AppendLine(out, "NONE", 80);
  std::string date;
  AppendZeroPadded(date, h.year, 4);
  date += '-';
  AppendZeroPadded(date, h.month, 2);
  date += '-';
  AppendZeroPadded(date, h.day, 2);
  date += ' ';
  AppendZeroPadded(date, h.hour, 2);
  date += ':';
  AppendZeroPadded(date, h.minute, 2);
  date += ':';
  AppendZeroPadded(date, h.second, 2);
  AppendLine(out, date, 80);
  AppendLine(out, h.name, 80);
  AppendLine(out, "NONE", 80);

  // Record 6: degree of freedom identification.
  AppendInt(out, h.functionType, 5);
  AppendInt(out, 0, 10);  // function identification number
  AppendInt(out, 0, 5);   // version number
  AppendInt(out, 0, 10);  // load case
  out += " ";
  AppendField(out, "NONE", 10);  // response entity
  AppendInt(out, h.responseNode, 10);
  AppendInt(out, h.responseDirection, 4);
  out += " ";
  AppendField(out, "NONE", 10);  // reference entity
  out += "         0   0";       // reference node and direction
  out += kLineEnd;

  // Record 7: real single precision ordinates, evenly spaced abscissa from 0.
  AppendInt(out, 2, 10);
  AppendInt(out, static_cast<int64_t>(h.sampleCount), 10);
  AppendInt(out, h.evenSpacing ? 1 : 0, 10);
  AppendExponent(out, 0.0);
  AppendExponent(out, 1.0 / h.sampleRate);
  AppendExponent(out, 0.0);
  out += kLineEnd;

  AppendAxisRecord(out, h.abscissaUnit);
  AppendAxisRecord(out, h.unit);
  AppendAxisRecord(out, "");
  AppendAxisRecord(out, "");
  return out;
}

bool ExporterUff::Begin(const ExportSignalHeader& header) {
  if (!file_ || failed_) return false;
  const double spacing = 1.0 / header.sampleRate;
  if (!(header.sampleRate > 0.0) || !std::isfinite(spacing) || header.sampleCount > kMaxSampleCount) return false;
  const std::string text = FormatHeader(header);
  inSignal_ = false;
  if (!Write(text.data(), text.size())) return false;
  inSignal_ = true;
  announced_ = header.sampleCount;
  written_ = 0;
  return true;
}

bool ExporterUff::Data(const float* samples, int32_t n) {
  if (!inSignal_ || n < 0 || (n > 0 && !samples)) return false;
  const uint64_t count = static_cast<uint64_t>(n);
  if (count > announced_ - written_) return false;  // the header's counts would no longer hold
  if (!Write(samples, count * sizeof(float))) return false;
  written_ += count;
  return true;
}

bool ExporterUff::End() {
  if (!file_) return false;
  const bool complete = inSignal_ && written_ == announced_;
  inSignal_ = false;
  std::string line = kSeparator;
  line += kLineEnd;
  const bool wrote = Write(line.data(), line.size());
  const bool flushed = wrote && std::fflush(file_) == 0;
  if (!flushed) failed_ = true;
  return complete && flushed;
}

}  // namespace brelix
