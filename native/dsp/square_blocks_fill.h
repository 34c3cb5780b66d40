#pragma once
// How the passes that fill SquareBlocks store each block's largest squares: block after block,
// with the largest square of all kept on the way, so the search need not read every block for it.
// Only for code built with the avx2 target.

#include <immintrin.h>

#include <cstdint>

#include "native/dsp/peak_recognizer.h"

namespace brelix {

class SquareBlocksWriter {
 public:
  __attribute__((target("avx2"), always_inline)) explicit SquareBlocksWriter(SquareBlocks& blocks)
      : SquareBlocksWriter(&blocks) {}
  // Null for a pass that may not fill any: it then never stores or finishes.
  __attribute__((target("avx2"), always_inline)) explicit SquareBlocksWriter(SquareBlocks* blocks)
      : blocks_(blocks), newer_(_mm256_setzero_ps()), older_(_mm256_setzero_ps()) {}

  // The largest squares of block b; no lane is NaN.
  __attribute__((target("avx2"), always_inline)) void Store(int32_t b, __m256 largest) {
    _mm256_store_ps(blocks_->largest[b], largest);
    const __m256 next = _mm256_max_ps(largest, older_);
    older_ = newer_;
    newer_ = next;
  }

  // After blockCount blocks of blockBins bins each; a pass in streams then sets its streams.
  __attribute__((target("avx2"), always_inline)) void Finish(int32_t blockCount, int32_t blockBins) {
    __m256 top = _mm256_max_ps(newer_, older_);
    top = _mm256_max_ps(top, _mm256_permute2f128_ps(top, top, 1));
    top = _mm256_max_ps(top, _mm256_permute_ps(top, _MM_SHUFFLE(1, 0, 3, 2)));
    top = _mm256_max_ps(top, _mm256_permute_ps(top, _MM_SHUFFLE(2, 3, 0, 1)));
    blocks_->top = _mm256_cvtss_f32(top);
    blocks_->blockBins = blockBins;
    blocks_->blocks = blockCount;
    blocks_->streams = 0;
    blocks_->filled = true;
  }

 private:
  SquareBlocks* blocks_;
  // The maxima of every other block, the later and the earlier: a block's maximum then waits on
  // the one two blocks before, not on the one just before. The squares are never -0 and no lane
  // is NaN, so the order in which the maxima are taken cannot change the top.
  __m256 newer_;
  __m256 older_;
};

}  // namespace brelix
