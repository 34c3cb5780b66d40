#pragma once
// The time column of an export: frame / rate in seconds, each time the same text writeCsvNumber
// gives the double frame / rate, mostly without working out its digits.
//
// Why a cache is exact: from one second on, within [2^e, 2^(e+1)) the doubles are a grid that
// holds every whole second, so s + f / rate rounds to s plus the same offset for every second s
// there, with the same rounding interval about it. That interval lies inside (0, 1) (a frame's
// step is far wider than the grid), so the shortest decimal of the time is s, the point, and the
// same digits after the point for every s of the range: they are worked out once per frame of
// the second and range, and copied after that.

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/engine/export/csv_writer.h"

namespace quorvane {

class CsvFrameTimes {
 public:
  // The highest rate the texts are kept for, so that they take at most some megabytes.
  static constexpr int64_t kMaxCachedRate = int64_t{1} << 18;

  explicit CsvFrameTimes(int64_t rate);

  // The text of frame / rate at out, which must have room for kCsvNumberRoom; answers its end.
  // Fastest for consecutive frames.
  char* write(char* out, int64_t frame) {
    // The next frame of the same second, its text known: inline, as the export asks for most.
    if (frame == next_ && second_ > 0 && frame_ + 1 < rate_ && rangeOf_[static_cast<size_t>(frame_)] == range_) {
      const Fraction& fraction = fractions_[static_cast<size_t>(frame_)];
      ++frame_;
      ++next_;
      return copyText(out, fraction);
    }
    return writeAnyFrame(out, frame);
  }

  int64_t rate() const { return rate_; }

 private:
  // The digits after the point; the whole 24 bytes are copied, the room after the text takes
  // what runs past it.
  struct Fraction {
    char text[23];
    uint8_t size;
  };

  char* writeAnyFrame(char* out, int64_t frame);
  // The second's digits, the point and the fraction's, in fixed-size copies: the room after the
  // text takes what runs past it.
  char* copyText(char* out, const Fraction& fraction) const {
    std::memcpy(out, secondText_, 16);
    out += secondSize_;
    *out++ = '.';
    std::memcpy(out, &fraction, sizeof fraction);
    return out + fraction.size;
  }
  // The text of a frame whose time is a decimal of at most 15 digits, else null.
  char* writeShortDecimal(char* out) const;
  void seek(int64_t frame);
  void startSecond();

  int64_t rate_;
  bool cached_;
  int64_t next_ = -1;  // the frame second_ and frame_ stand for
  int64_t second_ = 0;
  int64_t frame_ = 0;                     // within the second
  int range_ = 0;                         // e of the second's [2^e, 2^(e+1))
  char secondText_[kCsvNumberRoom] = {};  // the second's digits
  int secondSize_ = 0;
  std::vector<Fraction> fractions_;
  std::vector<int8_t> rangeOf_;  // the range a fraction's text belongs to; -1 none yet
  int exactPlaces_ = -1;         // digits after the point of the short decimals; -1 none
  uint64_t exactScale_ = 0;
  uint64_t exactDivisor_ = 1;
  uint64_t exactReciprocal_ = 0;
};

}  // namespace quorvane
