/*
 * Hands out the longest-free block first and makes a new one when none is free.
 */
#include "native/plugin/core/sample_block_pool.h"

#include <algorithm>

namespace brelix {

std::unique_ptr<SampleBlock> SampleBlockPool::Acquire(size_t n) {
  std::unique_ptr<SampleBlock> block;
  if (!free_.empty()) {
    block = std::move(free_.front());
    free_.pop_front();
  } else {
    block = std::make_unique<SampleBlock>();
    ++created_;
  }
  block->samples.resize(n);
  block->count = 0;
  return block;
}

void SampleBlockPool::Recycle(std::unique_ptr<SampleBlock> block) {
  if (block) free_.push_back(std::move(block));
}

void SampleBlockPool::Clear() {
  // Blocks still in use stay counted: 5 created with 3 free leaves 2.
  created_ -= std::min(created_, free_.size());
  free_.clear();
}

}  // namespace brelix
