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
      : blocks_(blocks), overall_(_mm256_setzero_ps()) {}

  // The largest squares of block b; no lane is NaN.
  __attribute__((target("avx2"), always_inline)) void Store(int32_t b, __m256 largest) {
    _mm256_store_ps(blocks_.largest[b], largest);
    overall_ = _mm256_max_ps(largest, overall_);
  }

  // After blockCount blocks of blockBins bins each.
  __attribute__((target("avx2"), always_inline)) void Finish(int32_t blockCount, int32_t blockBins) {
    __m256 top = _mm256_max_ps(overall_, _mm256_permute2f128_ps(overall_, overall_, 1));
    top = _mm256_max_ps(top, _mm256_permute_ps(top, _MM_SHUFFLE(1, 0, 3, 2)));
    top = _mm256_max_ps(top, _mm256_permute_ps(top, _MM_SHUFFLE(2, 3, 0, 1)));
    blocks_.top = _mm256_cvtss_f32(top);
    blocks_.blockBins = blockBins;
    blocks_.blocks = blockCount;
    blocks_.filled = true;
  }

 private:
  SquareBlocks& blocks_;
  __m256 overall_;
};

}  // namespace brelix
