#pragma once
// A summary of every block a DataStream holds, made once when the block arrives. A value over the
// newest values of the stream then takes the blocks wholly inside the window as their summaries
// and walks only the block the window starts inside value by value, instead of walking the whole
// window again on every block.

#include <cstdint>
#include <deque>

#include "app/engine/analysis/data_stream.h"

namespace quorvane {

template <typename Summary>
class BlockSummaries {
 public:
  void clear() { entries_.clear(); }

  // In step with the stream after its addData (or init/clear): the blocks it dropped are
  // forgotten, and summarise(begin, end) makes the summary of each block it gained.
  template <typename Summarise>
  void follow(const DataStream& stream, Summarise&& summarise) {
    const std::deque<DataBlock>& blocks = stream.blocks();
    if (blocks.empty()) {
      entries_.clear();
      return;
    }
    while (!entries_.empty() && entries_.front().index < blocks.front().index) entries_.pop_front();
    // Summaries ahead of the stream (its running index never goes back) cannot be its blocks.
    if (!entries_.empty() && entries_.back().index > blocks.back().index) entries_.clear();
    size_t i = blocks.size();
    while (i > 0 && (entries_.empty() || blocks[i - 1].index > entries_.back().index)) --i;
    for (; i < blocks.size(); ++i) {
      const DataBlock& block = blocks[i];
      if (!entries_.empty() && block.index <= entries_.back().index) continue;
      const double* base = block.data->data();
      entries_.push_back({block.index, summarise(base, base + block.count)});
    }
  }

  // The newest min(n, bufferedLength()) values of the stream, in time order: partial(begin, end)
  // for the values of a block the window does not hold whole, whole(summary) for each block it
  // holds whole.
  template <typename Partial, typename Whole>
  void forEachLatest(const DataStream& stream, int64_t n, Partial&& partial, Whole&& whole) const {
    const std::deque<DataBlock>& blocks = stream.blocks();
    if (n <= 0 || blocks.empty()) return;
    const int64_t start = stream.totalLength() - std::min(n, stream.bufferedLength());
    // The summaries sit beside the blocks once followed; one that does not is walked instead.
    const size_t offset = entries_.size() >= blocks.size() ? entries_.size() - blocks.size() : 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const DataBlock& block = blocks[i];
      if (block.index + block.count <= start) continue;
      const double* base = block.data->data();
      const size_t e = offset + i;
      if (block.index >= start && e < entries_.size() && entries_[e].index == block.index) {
        whole(entries_[e].summary);
      } else {
        partial(base + (std::max(start, block.index) - block.index), base + block.count);
      }
    }
  }

 private:
  struct Entry {
    int64_t index;  // running index of the block's first value
    Summary summary;
  };
  std::deque<Entry> entries_;
};

}  // namespace quorvane
