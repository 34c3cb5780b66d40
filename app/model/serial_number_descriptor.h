#pragma once
// The short fixed-position text a sensor of the family carries in its capture device name and in
// the calibration chunk of every record file: serial number, optional model, format version, the
// counts per unit of both channels and the calibration date.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The three two-digit date fields in the order the descriptor carries them. Never interpreted,
// only kept and written back.
struct CalibrationDate {
  int64_t part1 = 0;
  int64_t part2 = 0;
  int64_t part3 = 0;

  friend bool operator==(const CalibrationDate&, const CalibrationDate&) = default;
};

// What encode, format and formatSN fail with.
class DescriptorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SerialNumberDescriptor {
 public:
  std::string model;  // only the 30- and 34-character forms carry it
  std::string sn;     // 6 characters
  int64_t version = 0;
  int64_t ch1 = 1;  // counts per unit
  int64_t ch2 = 1;
  CalibrationDate date;

  // Accepts the 25-, 30-, 33-, 34- and 37-character forms (surrounding white space ignored).
  // False when the text is no descriptor, or gives a channel 0 counts; the record is then left
  // as it was.
  bool decode(std::string_view text);

  // The 25-character form for version 0, 33 for version 1, 37 for versions 2 and 3.
  // Throws DescriptorError when a field does not fit or a count is not positive.
  std::string encode() const;

  // The decimal text of value, padded with "0" in front to width. Longer texts keep their last
  // width digits when lower is true and throw DescriptorError otherwise.
  static std::string format(int64_t value, int width, bool lower = false);
  // The 6 characters of sn followed by spaces up to width; throws when sn is not 6 characters.
  std::string formatSN(int width) const;
  // The six date digits, each part cut to its last two.
  std::string formatCalibrateDate() const;

  friend bool operator==(const SerialNumberDescriptor&, const SerialNumberDescriptor&) = default;

 private:
  // The text one character (one UTF-8 sequence) per element, so positions count characters.
  using Chars = std::vector<std::string_view>;

  // Each reads one payload starting at its version character; fields are written only when
  // every one of them parsed.
  bool _decodeV0(const Chars& text, size_t start);
  bool _decodeV1(const Chars& text, size_t start);
  bool _decodeV2(const Chars& text, size_t start);
  bool _decodeV3(const Chars& text, size_t start);
  // The layout of versions 1 to 3, whose counts are countDigits digits wide.
  bool decodeDated(const Chars& text, size_t start, size_t countDigits, int64_t withVersion);
};

}  // namespace quorvane
