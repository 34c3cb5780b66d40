#include "app/engine/export/csv_frame_times.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorvane {

namespace {

// Up to 2^31 seconds the grid is finer than a frame at the highest cached rate by far.
constexpr int64_t kMaxCachedSecond = int64_t{1} << 31;

}  // namespace

CsvFrameTimes::CsvFrameTimes(int64_t rate) : rate_(rate), cached_(rate > 0 && rate <= kMaxCachedRate) {
  if (!cached_) return;
  fractions_.resize(static_cast<size_t>(rate));
  rangeOf_.assign(static_cast<size_t>(rate), -1);
  // rate = 2^twos 5^fives rest: the frames of a second that rest divides are short decimals.
  const int twos = std::countr_zero(static_cast<uint64_t>(rate));
  uint64_t rest = static_cast<uint64_t>(rate) >> twos;
  int fives = 0;
  for (; rest % 5 == 0; rest /= 5) ++fives;
  const int places = std::max(twos, fives);
  if (places > 15) return;
  uint64_t scale = 1;
  for (int i = twos; i < places; ++i) scale *= 2;
  for (int i = fives; i < places; ++i) scale *= 5;
  exactPlaces_ = places;
  exactScale_ = scale;
  exactDivisor_ = rest;
  exactReciprocal_ = ((uint64_t{1} << 40) + rest - 1) / rest;
}

char* CsvFrameTimes::writeShortDecimal(char* out) const {
  // The frame f of the second: with rest dividing f, f / rate is (f / rest) scale / 10^places
  // exactly. A decimal of at most 15 digits is the only one of its length or shorter that reads
  // back as its double, so it is the shortest text. f / rest in one multiplication: exact for f
  // and rest below 2^22.
  if (exactPlaces_ < 0 || frame_ == 0) return nullptr;
  const uint64_t f = static_cast<uint64_t>(frame_);
  const uint64_t quotient = f * exactReciprocal_ >> 40;
  if (quotient * exactDivisor_ != f) return nullptr;
  uint64_t digits = quotient * exactScale_;
  int places = exactPlaces_;
  for (; digits % 10 == 0; digits /= 10) --places;
  if ((second_ > 0 ? secondSize_ : 0) + places > 15) return nullptr;
  if (second_ > 0) {
    std::memcpy(out, secondText_, 16);
    out += secondSize_;
  } else {
    *out++ = '0';
  }
  *out++ = '.';
  char* const end = out + places;
  for (char* d = end; d > out; digits /= 10) *--d = static_cast<char>('0' + digits % 10);
  return end;
}

void CsvFrameTimes::startSecond() {
  range_ = second_ > 0 ? std::bit_width(static_cast<uint64_t>(second_)) - 1 : -1;
  if (second_ > 0)
    secondSize_ = static_cast<int>(writeCsvNumber(secondText_, static_cast<double>(second_)) - secondText_) - 2;
}

void CsvFrameTimes::seek(int64_t frame) {
  second_ = frame / rate_;
  frame_ = frame % rate_;
  startSecond();
}

char* CsvFrameTimes::writeAnyFrame(char* out, int64_t frame) {
  const auto time = [&] { return static_cast<double>(frame) / static_cast<double>(rate_); };
  if (!cached_ || frame < 0 || frame >= kMaxCachedSecond * rate_) return writeCsvNumber(out, time());
  if (frame != next_) seek(frame);
  char* end = nullptr;
  if (second_ == 0) {
    end = writeShortDecimal(out);
    if (!end) end = writeCsvNumber(out, time());
  } else {
    const size_t f = static_cast<size_t>(frame_);
    Fraction& fraction = fractions_[f];
    if (rangeOf_[f] != range_) {
      end = writeShortDecimal(out);
      if (!end) end = writeCsvNumber(out, time());
      // The text is the second's, a point and the digits after it (the point's place is checked).
      // The copy reads the digits as they were stored, so it need not wait for them.
      const size_t size = static_cast<size_t>(end - out), after = static_cast<size_t>(secondSize_) + 1;
      if (size > after && size - after < sizeof fraction.text && out[after - 1] == '.') {
        std::memcpy(&fraction, out + after, sizeof fraction);
        fraction.size = static_cast<uint8_t>(size - after);
        rangeOf_[f] = static_cast<int8_t>(range_);
      }
    } else {
      end = copyText(out, fraction);
    }
  }
  next_ = frame + 1;
  if (++frame_ == rate_) {
    frame_ = 0;
    ++second_;
    startSecond();
  }
  return end;
}

}  // namespace quorvane
