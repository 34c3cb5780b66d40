#pragma once
// Reusable sample blocks, so a steady stream allocates nothing once the pool holds a few. Not
// thread-safe: the sample listener calls it under its own lock.

#include <cstddef>
#include <deque>
#include <memory>

#include "native/plugin/core/sample_block.h"

namespace brelix {

class SampleBlockPool {
 public:
  // A block with n samples (values left from earlier use stay, new ones are 0) and count 0.
  std::unique_ptr<SampleBlock> Acquire(size_t n);
  void Recycle(std::unique_ptr<SampleBlock> block);
  // Deletes every free block.
  void Clear();

  size_t created() const { return created_; }
  size_t freeBlocks() const { return free_.size(); }

 private:
  std::deque<std::unique_ptr<SampleBlock>> free_;
  size_t created_ = 0;  // made by the pool and not deleted by Clear
};

}  // namespace brelix
