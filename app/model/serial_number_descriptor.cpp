/*
 * Translates between a descriptor text and a record of serial number, two channel counts,
 * calibration date and model. decode picks the layout by the number of characters and the version
 * digit at position 7 or 10, counted from 0, and fills a copy through the _decode methods. A
 * 7-character front holds the model, a 10-character front belongs to the serial number. encode
 * writes the forms with the 10-character front and throws DescriptorError for values that do not
 * fit their fields.
 */
#include "app/model/serial_number_descriptor.h"

#include <optional>

#include "host/utf8.h"

namespace quorvane {
namespace {

// A fixed ASCII set, so the result does not depend on the process locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> characters(std::string_view text) { return host::utf8Characters(text); }

std::string joined(const std::vector<std::string_view>& chars, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end; ++i) out.append(chars[i]);
  return out;
}

// A field of decimal digits and nothing else.
std::optional<int64_t> digits(const std::vector<std::string_view>& chars, size_t begin, size_t count) {
  int64_t value = 0;
  for (size_t i = begin; i < begin + count; ++i) {
    // A character of several bytes is refused here too, so digits of other scripts do not count as
    // digits.
    if (chars[i].size() != 1 || chars[i][0] < '0' || chars[i][0] > '9') return std::nullopt;
    value = value * 10 + (chars[i][0] - '0');  // at most 7 digits: no overflow
  }
  return value;
}

// The position must exist: decode asks only after the switch has fixed the number of characters.
bool is(const std::vector<std::string_view>& chars, size_t at, char c) {
  return chars[at].size() == 1 && chars[at][0] == c;
}

size_t characterCount(std::string_view text) { return characters(text).size(); }

}  // namespace

bool SerialNumberDescriptor::decode(std::string_view text) {
  // The views in chars point into this string, so it has to live until decoding is done.
  std::string valid = host::repairUtf8(text);
  Chars chars = characters(trimmed(valid));
  auto front = [&](size_t width) { return std::string(trimmed(joined(chars, 0, width))); };

  // Work on a copy so a rejected text leaves this record untouched.
  SerialNumberDescriptor next = *this;
  // Each length is the front plus the version's block: 10 + 15 = 25 for version 0, 7 + 23 = 30 and
  // 10 + 23 = 33 for version 1, 7 + 27 = 34 and 10 + 27 = 37 for versions 2 and 3.
  switch (chars.size()) {
    case 25:
      if (!is(chars, 10, '0') || !next._decodeV0(chars, 10)) return false;
      next.sn = front(10);
      break;
    case 30:
      if (!is(chars, 7, '1') || !next._decodeV1(chars, 7)) return false;
      next.model = front(7);
      break;
    case 33:
      if (!is(chars, 10, '1') || !next._decodeV1(chars, 10)) return false;
      // This form carries the serial number twice, in front and after the version digit, and both
      // must agree.
      if (front(10) != next.sn) return false;
      break;
    case 34:
      if (is(chars, 7, '2')) {
        if (!next._decodeV2(chars, 7)) return false;
      } else if (is(chars, 7, '3')) {
        if (!next._decodeV3(chars, 7)) return false;
      } else {
        return false;
      }
      next.model = front(7);
      break;
    case 37:
      if (is(chars, 10, '1')) {
        if (!next._decodeV1(chars, 10)) return false;  // the last 4 characters are not read
      } else if (is(chars, 10, '2')) {
        if (!next._decodeV2(chars, 10)) return false;
      } else if (is(chars, 10, '3')) {
        if (!next._decodeV3(chars, 10)) return false;
      } else {
        return false;
      }
      break;
    default: return false;
  }
  *this = std::move(next);
  return true;
}

// The block is the version digit, one character, six digits, one character and six digits, 15 in
// all. It has no date, so the record keeps the one it had.
bool SerialNumberDescriptor::_decodeV0(const Chars& text, size_t start) {
  if (text.size() < start + 15) return false;
  auto c1 = digits(text, start + 2, 6);
  auto c2 = digits(text, start + 9, 6);
  if (!c1 || !c2 || *c1 == 0 || *c2 == 0) return false;
  ch1 = *c1;
  ch2 = *c2;
  version = 0;
  return true;
}

bool SerialNumberDescriptor::_decodeV1(const Chars& text, size_t start) { return decodeDated(text, start, 5, 1); }

bool SerialNumberDescriptor::_decodeV2(const Chars& text, size_t start) { return decodeDated(text, start, 7, 2); }

bool SerialNumberDescriptor::_decodeV3(const Chars& text, size_t start) { return decodeDated(text, start, 7, 3); }

bool SerialNumberDescriptor::decodeDated(const Chars& text, size_t start, size_t countDigits, int64_t withVersion) {
  // The serial number, the two counts, then the calibration date as three two-digit fields.
  const size_t counts = start + 7;
  // For version 1 at start 10, the counts begin at 17 and the date at 27, so 33 characters are
  // needed.
  const size_t dated = counts + 2 * countDigits;
  if (text.size() < dated + 6) return false;
  auto c1 = digits(text, counts, countDigits);
  auto c2 = digits(text, counts + countDigits, countDigits);
  auto p1 = digits(text, dated, 2);
  auto p2 = digits(text, dated + 2, 2);
  auto p3 = digits(text, dated + 4, 2);
  // All fields are parsed before the first is stored. A count of 0 is refused because it would
  // later be a divisor.
  if (!c1 || !c2 || !p1 || !p2 || !p3 || *c1 == 0 || *c2 == 0) return false;
  sn = joined(text, start + 1, start + 7);
  ch1 = *c1;
  ch2 = *c2;
  date = CalibrationDate{*p1, *p2, *p3};
  version = withVersion;
  return true;
}

std::string SerialNumberDescriptor::encode() const {
  // Six characters and four spaces make the 10-character front that decode trims again.
  std::string out = formatSN(10);
  // No count of 0 (every sample would convert to an infinity), as decode refuses it.
  if (ch1 <= 0 || ch2 <= 0) throw DescriptorError("Counter is not positive");
  switch (version) {
    // 10 + 1 + 1 + 6 + 1 + 6 = 25 characters, the length decode takes for version 0.
    case 0: out += "0 " + format(ch1, 6) + " " + format(ch2, 6); break;
    case 1: out += "1" + formatSN(6) + format(ch1, 5) + format(ch2, 5) + formatCalibrateDate(); break;
    case 2:
    case 3:
      // 10 + 1 + 6 + 7 + 7 + 6 = 37 characters, which decode tells apart by the version digit.
      out += std::to_string(version) + formatSN(6) + format(ch1, 7) + format(ch2, 7) + formatCalibrateDate();
      break;
    default: throw DescriptorError("Unknown descriptor version " + std::to_string(version));
  }
  return out;
}

// 42 at width 5 gives "00042". 123456 at width 5 throws, or gives "23456" when lower asks for the
// last digits only.
std::string SerialNumberDescriptor::format(int64_t value, int width, bool lower) {
  std::string text = std::to_string(value);
  auto w = static_cast<size_t>(width < 0 ? 0 : width);
  if (text.size() < w) return std::string(w - text.size(), '0') + text;
  if (text.size() == w) return text;
  if (lower) return text.substr(text.size() - w);
  throw DescriptorError("Counter length is greater than holder");
}

std::string SerialNumberDescriptor::formatSN(int width) const {
  // Counted in characters, not bytes, because decode also finds its fields by character position.
  size_t count = characterCount(sn);
  if (count != 6) throw DescriptorError("Serial Number length is not 6");
  std::string out = sn;
  if (width > 6) out.append(static_cast<size_t>(width) - 6, ' ');
  return out;
}

std::string SerialNumberDescriptor::formatCalibrateDate() const {
  // Each part keeps its last two digits, so a part of 2024 is written as "24".
  return format(date.part1, 2, true) + format(date.part2, 2, true) + format(date.part3, 2, true);
}

}  // namespace quorvane
