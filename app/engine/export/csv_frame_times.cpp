#include "app/engine/export/csv_frame_times.h"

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
    end = writeCsvNumber(out, time());
  } else {
    const size_t f = static_cast<size_t>(frame_);
    Fraction& fraction = fractions_[f];
    if (rangeOf_[f] != range_) {
      char text[kCsvNumberRoom] = {};
      const size_t size = static_cast<size_t>(writeCsvNumber(text, time()) - text);
      std::memcpy(out, text, kMaxCsvNumberChars);
      end = out + size;
      // The text is the second's, a point and the digits after it; checked all the same.
      const size_t after = static_cast<size_t>(secondSize_) + 1;
      if (size > after && size - after < sizeof fraction.text && std::memcmp(text, secondText_, after - 1) == 0 &&
          text[after - 1] == '.') {
        std::memcpy(fraction.text, text + after, sizeof fraction.text);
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
