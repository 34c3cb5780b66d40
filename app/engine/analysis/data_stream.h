#pragma once
// The recent signal of one channel: a bounded list of value blocks with a running sample index.
// Blocks are kept as handed over, never copied; a block may sit in several streams at once and
// in the recorder's pre-trigger ring, so its values never change after addData.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace quorvane {

// A block's values, shared and immutable once handed over.
using SharedSamples = std::shared_ptr<const std::vector<double>>;
// When a block was converted (wall clock).
using BlockTime = std::chrono::system_clock::time_point;

inline SharedSamples makeSamples(std::vector<double> values) {
  return std::make_shared<const std::vector<double>>(std::move(values));
}

// One stored block, and what a snapshot returns. Only the first length() values of data belong
// to the block (a reader at the end of a file hands over a list padded with zeros).
struct DataBlock {
  SharedSamples data;
  BlockTime time{};
  int64_t index = 0;  // running index of the first value
  int64_t count = 0;  // values of data that belong to the block

  int64_t length() const { return count; }
  // The block's values as an owned list.
  std::vector<double> values() const;
  double operator[](int64_t i) const { return (*data)[static_cast<size_t>(i)]; }
};

// The newest values for the time graph.
struct TimeStreamSnapshot {
  int64_t rate = 1;
  std::vector<double> samples;
};

class DataStream {
 public:
  using Clock = std::function<BlockTime()>;

  DataStream() = default;

  // Sets the bound and the rate (below 1 counts as 1), then clears; the running index stays.
  void init(int64_t maxLength, int64_t rate);
  // Drops every block; the running index stays.
  void clear();
  // Appends the first count values of values (count is clamped to the list) with the running
  // index totalLength(), then drops the oldest block when the others alone exceed the bound (one
  // block per call). An empty block changes nothing.
  void addData(SharedSamples values, int64_t count, BlockTime time);

  // n values, the newest held ones in time order, zeros in front when fewer are held.
  std::vector<double> latestSnapshot(int64_t n) const;
  // The newest min(n, bufferedLength()) values.
  std::vector<double> latestSnapshotNoFill(int64_t n) const;
  // n values from running index start; positions not held are 0. Stamped with the newest block's
  // time moved by the distance from the newest value to the snapshot's end (whole milliseconds);
  // on an empty stream with the clock's time and index 0.
  DataBlock snapshot(int64_t start, int64_t n) const;
  TimeStreamSnapshot timeSnapshot(int64_t n) const { return {rate_, latestSnapshot(n)}; }
  // Walks the newest min(n, bufferedLength()) values in time order without copying them:
  // visit(const double* begin, const double* end) once per block they touch.
  template <typename Visit>
  void forEachLatest(int64_t n, Visit&& visit) const;
  // Walks the held values of running indexes [start, start + n) in time order without copying
  // them: visit(offset, begin, end) once per block they touch, offset from start.
  template <typename Visit>
  void forEachInRange(int64_t start, int64_t n, Visit&& visit) const;

  int64_t bufferedLength() const { return bufferedLength_; }
  int64_t maxLength() const { return maxLength_; }
  int64_t totalLength() const { return totalLength_; }
  int64_t rate() const { return rate_; }
  // Running index of the oldest held value.
  int64_t firstIndex() const { return totalLength_ - bufferedLength_; }
  const std::deque<DataBlock>& blocks() const { return blocks_; }

  // The clock that stamps a snapshot of an empty stream (the system clock unless set).
  void setClock(Clock clock) { clock_ = std::move(clock); }

 private:
  // Copies the held values of running indexes [start, start + n) into out[0 .. n).
  void copyRange(int64_t start, int64_t n, std::vector<double>& out) const;

  int64_t bufferedLength_ = 0;
  int64_t maxLength_ = 0;
  int64_t totalLength_ = 0;
  int64_t rate_ = 1;
  std::deque<DataBlock> blocks_;
  Clock clock_;
};

template <typename Visit>
void DataStream::forEachLatest(int64_t n, Visit&& visit) const {
  if (n <= 0 || blocks_.empty()) return;
  const int64_t start = totalLength_ - std::min(n, bufferedLength_);
  // The newest block that holds start, found from the newest end.
  size_t i = blocks_.size();
  while (i > 0 && blocks_[i - 1].index > start) --i;
  if (i > 0) --i;
  for (; i < blocks_.size(); ++i) {
    const DataBlock& block = blocks_[i];
    const int64_t from = std::max(start, block.index);
    const double* base = block.data->data();
    visit(base + (from - block.index), base + block.count);
  }
}

template <typename Visit>
void DataStream::forEachInRange(int64_t start, int64_t n, Visit&& visit) const {
  const int64_t end = start + n;
  for (const DataBlock& block : blocks_) {
    const int64_t from = std::max(start, block.index);
    const int64_t to = std::min(end, block.index + block.count);
    if (from >= to) continue;
    const double* base = block.data->data() - block.index;
    visit(from - start, base + from, base + to);
  }
}

}  // namespace quorvane
