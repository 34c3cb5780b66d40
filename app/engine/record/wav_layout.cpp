/*
 * Converts between values and the bytes of a record file's header: little-endian integers,
 * space-padded text, times and sensitivities. The put functions append, setU32() patches four
 * bytes in place, and the get functions read 2 or 4 bytes that the caller must know are there.
 * fitField() shapes text for writing and decodeField() takes the padding off again when reading.
 */
#include "app/engine/record/wav_layout.h"

#include <charconv>
#include <cmath>

#include "app/model/number_text.h"
#include "host/utf8.h"

namespace quorvane::wav {

void putU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void setU32(char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint16_t getU16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t getU32(const unsigned char* at) {
  // Each byte is widened to unsigned before the shift, since a high byte of 128 or more shifted by
  // 24 would overflow an int.
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

// The width counts bytes, not characters. With width 8, seven letters and a two-byte "é" are cut
// to the seven letters and one space. The text is repaired first, so backing up over continuation
// bytes ends at a real lead byte.
std::string fitField(std::string_view text, size_t width) {
  std::string valid = host::repairUtf8(text);
  if (valid.size() > width) {
    size_t cut = width;
    // Back up to the lead byte of the character that does not fit whole.
    while (cut > 0 && (static_cast<unsigned char>(valid[cut]) & 0xC0) == 0x80) --cut;
    valid.resize(cut);
  }
  valid.append(width - valid.size(), ' ');
  return valid;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  // A Latin-1 byte takes at most two bytes in UTF-8.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) host::appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

// The number of digits of an unsigned decimal field, or nothing.
std::optional<int64_t> digits(std::string_view text) {
  // Callers pass two or four characters, so the sum cannot overflow. Signs and spaces are refused.
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t daysInMonth(int64_t y, int64_t m) {
  // The month must be 1 to 12, as it indexes the table; parseDateTime() tests it before calling.
  static constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// The exponent form of x with the most significant digits that fit in width characters
// ("1.2346e8", "-2.5e-7").
std::optional<std::string> exponentForm(double x, size_t width) {
  // Precision falls until the text fits, so the first match is the most exact. For 123456789 and
  // width 8 that is precision 4: "1.2346e+08" without the plus and the leading zero is "1.2346e8".
  for (int precision = 7; precision >= 0; --precision) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, precision);
    if (r.ec != std::errc()) continue;
    std::string text(buffer, r.ptr);
    size_t e = text.find('e');
    if (e == std::string::npos) continue;
    std::string mantissa = text.substr(0, e);
    std::string_view exponent = std::string_view(text).substr(e + 1);
    bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.remove_prefix(1);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    std::string compact = mantissa + "e" + (negative ? "-" : "") + std::string(exponent);
    if (compact.size() <= width) return compact;
  }
  return std::nullopt;
}

}  // namespace

std::string decodeField(std::string_view bytes) {
  std::string_view trimmed = trim(bytes);
  // Text that is not valid UTF-8 is read as Latin-1 as a whole, so decoding cannot fail.
  if (host::isValidUtf8(trimmed)) return std::string(trimmed);
  return latin1ToUtf8(trimmed);
}

std::string formatDate(const std::optional<LocalDateTime>& time) {
  if (!time) return std::string(kTimeWidth, '-');
  return formatInt(time->year, 4) + formatInt(time->month, 2) + formatInt(time->day, 2) + formatInt(time->hour, 2) +
         formatInt(time->minute, 2) + formatInt(time->second, 2);
}

std::optional<LocalDateTime> parseDateTime(std::string_view text) {
  // Padding must be trimmed off first; the 16 dashes of a missing time fail here and give no time.
  if (text.size() != 14) return std::nullopt;
  auto year = digits(text.substr(0, 4));
  auto month = digits(text.substr(4, 2));
  auto day = digits(text.substr(6, 2));
  auto hour = digits(text.substr(8, 2));
  auto minute = digits(text.substr(10, 2));
  auto second = digits(text.substr(12, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The record list's range: a time outside it overflows the clock the record's length is
  // worked out with.
  if (*year < 1900 || *year > 2200) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return std::nullopt;
  }
  LocalDateTime t;
  t.year = *year;
  t.month = *month;
  t.day = *day;
  t.hour = *hour;
  t.minute = *minute;
  t.second = *second;
  return t;
}

// Picks the closer of two 8-character forms. 1.5 stays "1.500000", while 0.0001234 would be cut to
// "0.000123" and becomes "1.234e-4".
std::string formatSensitivity(double sens) {
  std::string fixed = formatF(sens, 6);
  if (fixed.size() < kShortWidth) fixed.insert(0, kShortWidth - fixed.size(), ' ');
  std::string cut = fixed.substr(0, kShortWidth);
  // Infinity and NaN have no distance to compare, so they keep the plain form.
  if (!std::isfinite(sens)) return cut;
  auto cutValue = parseNumber(std::string(trim(cut)));
  auto exponent = exponentForm(sens, kShortWidth);
  if (!exponent) return cut;
  auto exponentValue = parseNumber(*exponent);
  if (!exponentValue) return cut;
  // On a tie the plain form stays.
  if (cutValue && std::fabs(*cutValue - sens) <= std::fabs(*exponentValue - sens)) return cut;
  // This form can be shorter than the field; header() pads it through fitField().
  return *exponent;
}

}  // namespace quorvane::wav
