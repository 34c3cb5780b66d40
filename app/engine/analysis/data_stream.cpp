/*
 * Stores shared blocks under a running index and copies ranges of them out as lists padded with
 * zeros. addData appends and trims, and the snapshots translate their request into a start index
 * for copyRange.
 */
#include "app/engine/analysis/data_stream.h"

#include <algorithm>

namespace quorvane {

std::vector<double> DataBlock::values() const {
  if (!data || count <= 0) return {};
  return std::vector<double>(data->begin(), data->begin() + count);
}

void DataStream::init(int64_t maxLength, int64_t rate) {
  maxLength_ = std::max<int64_t>(maxLength, 0);
  // At least 1, because snapshot divides by it.
  rate_ = std::max<int64_t>(rate, 1);
  clear();
}

void DataStream::clear() {
  blocks_.clear();
  bufferedLength_ = 0;
}

void DataStream::addData(SharedSamples values, int64_t count, BlockTime time) {
  const int64_t available = values ? static_cast<int64_t>(values->size()) : 0;
  // Readers walk count values of the list without checking again, so it must not exceed the list;
  // a null list counts as empty.
  count = std::clamp<int64_t>(count, 0, available);
  if (count == 0) return;
  blocks_.push_back(DataBlock{std::move(values), time, totalLength_, count});
  totalLength_ += count;
  bufferedLength_ += count;
  // Whole blocks go, and only if the rest still exceeds the bound. With a bound of 100 and blocks
  // of 60, the third block drops the first and leaves 120. A lone block stays, however long.
  if (bufferedLength_ - blocks_.front().count > maxLength_) {
    bufferedLength_ -= blocks_.front().count;
    blocks_.pop_front();
  }
}

void DataStream::copyRange(int64_t start, int64_t n, std::vector<double>& out) const {
  // Positions not held are left untouched, so out must arrive with n zeros.
  forEachInRange(start, n, [&](int64_t offset, const double* begin, const double* end) {
    std::copy(begin, end, out.begin() + offset);
  });
}

std::vector<double> DataStream::latestSnapshot(int64_t n) const {
  if (n <= 0) return {};
  std::vector<double> out(static_cast<size_t>(n), 0.0);
  // The start is negative when fewer than n values ever arrived; no block lies there, so the front
  // stays zero.
  copyRange(totalLength_ - n, n, out);
  return out;
}

std::vector<double> DataStream::latestSnapshotNoFill(int64_t n) const {
  return latestSnapshot(std::min(n, bufferedLength_));
}

DataBlock DataStream::snapshot(int64_t start, int64_t n) const {
  n = std::max<int64_t>(n, 0);
  std::vector<double> out(static_cast<size_t>(n), 0.0);
  if (blocks_.empty()) {
    const BlockTime now = clock_ ? clock_() : std::chrono::system_clock::now();
    return DataBlock{makeSamples(std::move(out)), now, 0, n};
  }
  copyRange(start, n, out);
  const DataBlock& newest = blocks_.back();
  // Samples from the newest value's end to the snapshot's end, as whole milliseconds truncated
  // toward zero; split so the product cannot overflow.
  const int64_t distance = start + n - (newest.index + newest.count);
  // At rate 48000 a distance of -72000 gives -1000 - 500 = -1500 ms.
  const int64_t ms = distance / rate_ * 1000 + distance % rate_ * 1000 / rate_;
  return DataBlock{makeSamples(std::move(out)), newest.time + std::chrono::milliseconds(ms), start, n};
}

}  // namespace quorvane
