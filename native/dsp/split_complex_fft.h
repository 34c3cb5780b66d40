#pragma once
// The complex transform under every plan: m points (a power of two) held as separate real and
// imaginary arrays, X[k] = sum z[j] e^(-2 pi i jk/m), unnormalised. Radix-4 Stockham passes
// ping-pong between two work arrays, so no bit reversal is needed and every inner loop walks
// memory in order. From 4096 points the AVX2 build runs the passes two at a time, so the data
// cross memory once per pair, and a reader that walks the result anyway (the real plan) may take
// over the closing passes (see Result). From 16384 points, where the blocks fit the first-level
// cache, a reader that takes blocks gets a depth-first run instead: the later passes block by block in
// cache, with the same floats. Tables and work arrays are made once by Init; a run allocates
// nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "native/dsp/aligned_floats.h"

namespace brelix {
namespace fft_passes {
struct PassArgs;
}

class SplitComplexFFT {
 public:
  struct Result {
    const float* re;
    const float* im;
    // Passes left to the reader, who does them while reading, P being the arrays here:
    // 1, the closing radix-2 pass: X[k] = P[k] + P[k + m/2] for k < m/2, P[k - m/2] - P[k] above;
    // 2, also the radix-4 pass on 8 points before it, with its table at leftTwiddles (see
    // fft_passes::PassArgs): X[q + t m/8] is the 8-point transform of P[q + i m/8], i = 0 .. 7.
    int passesLeft = 0;
    const float* leftTwiddles = nullptr;
    // Only for a reader that takes blocks (see RunInterleaved): when > 0, X[16 j + b] lies at
    // re[b blockRow + j] (im likewise), j < m/16, and no pass is left. The floats past each
    // block's m/16 are zero.
    std::ptrdiff_t blockRow = 0;
  };

  // m must be a power of two >= 1; anything else leaves the transform empty (size 0).
  void Init(int32_t m);
  // How many closing passes RunInterleaved* leave to a reader that takes up to `leave` and no
  // blocks (Result::passesLeft).
  int PassesLeft(int leave) const;
  // Whether Run* may give a reader that takes blocks its result in blocks (Result::blockRow).
  bool MayGiveBlocks() const { return blocks_.size() > 0; }
  // The floats of the block area Run* use for a reader that takes blocks (0 where they never use
  // one): a caller may lend an area of its own of that size, from a 64-byte boundary on.
  std::size_t BlockAreaFloats() const { return blocks_.size(); }
  void Clear();
  int32_t size() const { return m_; }

  // The arrays Run transforms; fill them first (m floats each).
  float* inputRe() { return work_.data(); }
  float* inputIm() { return work_.data() + m_; }

  // Transforms the points in inputRe/inputIm. The result lies in the work arrays and stays valid
  // until the next run.
  Result Run();
  // Reads m interleaved (re, im) points from in, conjugated when asked, and transforms them.
  // The AVX2 build may leave up to `leave` closing passes to the reader (see Result), which
  // saves whole passes over the data for a reader that walks them anyway; two are left only
  // where the 8-point pass would run on its own. A reader that takes blocks may get the result
  // of a large transform in the order it was computed in (Result::blockRow), which saves the
  // sweep that restores the natural order.
  // With area (BlockAreaFloats() floats), the blocks are computed there instead of in the
  // transform's own area, and the result lies there.
  Result RunInterleaved(const float* in, bool conjugate, int leave = 0, bool takesBlocks = false,
                        float* area = nullptr);
  // Multiplies the m interleaved points in inOut float by float by window, writes the products
  // back and transforms them, in one go. Only the AVX2 build does this: the result is null, with
  // nothing written, when the transform cannot.
  Result RunInterleavedWindowed(float* inOut, const float* window, int leave = 0, bool takesBlocks = false);

 private:
  struct Pass {
    int32_t n;            // length of the sub-transforms this pass splits
    int32_t stride;       // number of interleaved sub-transforms
    std::size_t twiddle;  // offset of the pass's table in twiddles_
  };

  // The passes to run, without those left to the reader (up to leave of them, see Result).
  std::size_t FillPassArgs(fft_passes::PassArgs* args, int leave, Result& left) const;
  // The result in work_ (0 A, 1 B) or in blocks_ (fft_passes::kInBlocks).
  void SetResult(int where, Result& result, const float* area);
  // The block area of a run: the caller's, with the floats past each block zeroed, or our own.
  float* BlockArea(float* area);

  int32_t m_ = 0;
  AlignedFloats work_;      // 4m floats: A re, A im, B re, B im
  AlignedFloats blocks_;    // the depth-first order's blocks and scratch, where it is used
  AlignedFloats twiddles_;  // per radix-4 pass: w1 re, w1 im, w2 re, w2 im, w3 re, w3 im (n/4 each)
  std::vector<Pass> passes_;
  bool wide_ = false;     // the CPU runs the AVX2/FMA build of the passes
  bool inCache_ = false;  // and may take the orders that keep blocks in cache (DepthFirstAllowed)
  bool wide512_ = false;  // and runs its strided passes in 512-bit vectors (Wide512KernelsAvailable)
};

}  // namespace brelix
