#pragma once
// The complex transform under every plan: m points (a power of two) held as separate real and
// imaginary arrays, X[k] = sum z[j] e^(-2 pi i jk/m), unnormalised. Radix-4 Stockham passes
// ping-pong between two work arrays, so no bit reversal is needed and every inner loop walks
// memory in order. Tables and work arrays are made once by Init; a run allocates nothing.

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
    // The closing radix-2 pass was left to the reader, who adds it while reading:
    // X[k] = P[k] + P[k + m/2] for k < m/2 and P[k - m/2] - P[k] above, P the arrays here.
    bool lastPassLeft = false;
  };

  // m must be a power of two >= 1; anything else leaves the transform empty (size 0).
  void Init(int32_t m);
  void Clear();
  int32_t size() const { return m_; }

  // The arrays Run transforms; fill them first (m floats each).
  float* inputRe() { return work_.data(); }
  float* inputIm() { return work_.data() + m_; }

  // Transforms the points in inputRe/inputIm. The result lies in the work arrays and stays valid
  // until the next run.
  Result Run();
  // Reads m interleaved (re, im) points from in, conjugated when asked, and transforms them.
  // With leaveLastPass the AVX2 build may leave the closing radix-2 pass to the reader (see
  // Result), which saves a whole pass over the data for a reader that walks them anyway.
  Result RunInterleaved(const float* in, bool conjugate, bool leaveLastPass = false);
  // Multiplies the m interleaved points in inOut float by float by window, writes the products
  // back and transforms them, in one go. Only the AVX2 build does this: the result is null, with
  // nothing written, when the transform cannot.
  Result RunInterleavedWindowed(float* inOut, const float* window, bool leaveLastPass = false);

 private:
  struct Pass {
    int32_t n;            // length of the sub-transforms this pass splits
    int32_t stride;       // number of interleaved sub-transforms
    std::size_t twiddle;  // offset of the pass's table in twiddles_
  };

  // The passes to run; without the closing radix-2 pass when it is to be left and can be.
  std::size_t FillPassArgs(fft_passes::PassArgs* args, bool leaveLastPass) const;

  int32_t m_ = 0;
  AlignedFloats work_;      // 4m floats: A re, A im, B re, B im
  AlignedFloats twiddles_;  // per radix-4 pass: w1 re, w1 im, w2 re, w2 im, w3 re, w3 im (n/4 each)
  std::vector<Pass> passes_;
  bool wide_ = false;  // the CPU runs the AVX2/FMA build of the passes
};

}  // namespace brelix
