/*
 * Computes complex Fourier transforms of power-of-two length on separate real and imaginary
 * arrays. Init plans the passes and their twiddles and must accept the length first; otherwise the
 * runs return null pointers. The portable passes move the data back and forth between two buffers
 * in work_, sorting as they go, so no bit reversal follows. Run transforms data already placed in
 * the input arrays, while the interleaved runs let the first pass read the caller's samples
 * directly where the kernels can. Results point into work_ or a block area, so a later run may
 * overwrite them.
 */
#include "native/dsp/split_complex_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "native/dsp/cpu_features.h"
#include "native/dsp/split_complex_fft_passes.h"

namespace brelix {
namespace fft_passes {
namespace {

#define BRELIX_ALWAYS_INLINE inline __attribute__((always_inline))

// One radix-4 decimation-in-frequency pass: n-point sub-transforms, `s` of them interleaved.
BRELIX_ALWAYS_INLINE void Radix4Pass(int32_t n, int32_t s, const float* __restrict xr, const float* __restrict xi,
                                     float* __restrict yr, float* __restrict yi, const float* __restrict tw) {
  // For k from 0 to 3, inputs are read at q + s * (p + k * n4) and outputs written at q + s * (4 *
  // p + k), which is the order the next pass needs with n / 4 and 4 * s. Input and output must not
  // overlap, as __restrict promises.
  const int32_t n4 = n / 4;
  if (n == 4) {  // all twiddles are 1
    for (int32_t q = 0; q < s; ++q) {
      const float ar = xr[q], ai = xi[q], br = xr[q + s], bi = xi[q + s];
      const float cr = xr[q + 2 * s], ci = xi[q + 2 * s], dr = xr[q + 3 * s], di = xi[q + 3 * s];
      const float apcr = ar + cr, apci = ai + ci, amcr = ar - cr, amci = ai - ci;
      const float bpdr = br + dr, bpdi = bi + di, bmdr = br - dr, bmdi = bi - di;
      yr[q] = apcr + bpdr;
      yi[q] = apci + bpdi;
      // This is (a - c) - i(b - d), the sign of a forward transform.
      yr[q + s] = amcr + bmdi;
      yi[q + s] = amci - bmdr;
      yr[q + 2 * s] = apcr - bpdr;
      yi[q + 2 * s] = apci - bpdi;
      yr[q + 3 * s] = amcr - bmdi;
      yi[q + 3 * s] = amci + bmdr;
    }
    return;
  }
  // Six runs of n4 floats, cosine then negated sine for each of the three twiddle powers, in the
  // order Init stores them.
  const float* __restrict w1r = tw;
  const float* __restrict w1i = tw + n4;
  const float* __restrict w2r = tw + 2 * n4;
  const float* __restrict w2i = tw + 3 * n4;
  const float* __restrict w3r = tw + 4 * n4;
  const float* __restrict w3i = tw + 5 * n4;
  if (s == 1) {
    for (int32_t p = 0; p < n4; ++p) {
      const float ar = xr[p], ai = xi[p], br = xr[p + n4], bi = xi[p + n4];
      const float cr = xr[p + 2 * n4], ci = xi[p + 2 * n4], dr = xr[p + 3 * n4], di = xi[p + 3 * n4];
      const float apcr = ar + cr, apci = ai + ci, amcr = ar - cr, amci = ai - ci;
      const float bpdr = br + dr, bpdi = bi + di, bmdr = br - dr, bmdi = bi - di;
      const float t1r = amcr + bmdi, t1i = amci - bmdr;
      const float t2r = apcr - bpdr, t2i = apci - bpdi;
      const float t3r = amcr - bmdi, t3i = amci + bmdr;
      yr[4 * p] = apcr + bpdr;
      yi[4 * p] = apci + bpdi;
      yr[4 * p + 1] = t1r * w1r[p] - t1i * w1i[p];
      yi[4 * p + 1] = t1r * w1i[p] + t1i * w1r[p];
      yr[4 * p + 2] = t2r * w2r[p] - t2i * w2i[p];
      yi[4 * p + 2] = t2r * w2i[p] + t2i * w2r[p];
      yr[4 * p + 3] = t3r * w3r[p] - t3i * w3i[p];
      yi[4 * p + 3] = t3r * w3i[p] + t3i * w3r[p];
    }
    return;
  }
  // One twiddle set serves all s interleaved transforms, so it is loaded once per p and the inner
  // loop runs over contiguous floats.
  for (int32_t p = 0; p < n4; ++p) {
    const float c1 = w1r[p], s1 = w1i[p], c2 = w2r[p], s2 = w2i[p], c3 = w3r[p], s3 = w3i[p];
    const float* __restrict ar_ = xr + s * p;
    const float* __restrict ai_ = xi + s * p;
    const float* __restrict br_ = xr + s * (p + n4);
    const float* __restrict bi_ = xi + s * (p + n4);
    const float* __restrict cr_ = xr + s * (p + 2 * n4);
    const float* __restrict ci_ = xi + s * (p + 2 * n4);
    const float* __restrict dr_ = xr + s * (p + 3 * n4);
    const float* __restrict di_ = xi + s * (p + 3 * n4);
    float* __restrict y0r = yr + s * (4 * p);
    float* __restrict y0i = yi + s * (4 * p);
    float* __restrict y1r = y0r + s;
    float* __restrict y1i = y0i + s;
    float* __restrict y2r = y0r + 2 * s;
    float* __restrict y2i = y0i + 2 * s;
    float* __restrict y3r = y0r + 3 * s;
    float* __restrict y3i = y0i + 3 * s;
    for (int32_t q = 0; q < s; ++q) {
      const float ar = ar_[q], ai = ai_[q], br = br_[q], bi = bi_[q];
      const float cr = cr_[q], ci = ci_[q], dr = dr_[q], di = di_[q];
      const float apcr = ar + cr, apci = ai + ci, amcr = ar - cr, amci = ai - ci;
      const float bpdr = br + dr, bpdi = bi + di, bmdr = br - dr, bmdi = bi - di;
      const float t1r = amcr + bmdi, t1i = amci - bmdr;
      const float t2r = apcr - bpdr, t2i = apci - bpdi;
      const float t3r = amcr - bmdi, t3i = amci + bmdr;
      y0r[q] = apcr + bpdr;
      y0i[q] = apci + bpdi;
      y1r[q] = t1r * c1 - t1i * s1;
      y1i[q] = t1r * s1 + t1i * c1;
      y2r[q] = t2r * c2 - t2i * s2;
      y2i[q] = t2r * s2 + t2i * c2;
      y3r[q] = t3r * c3 - t3i * s3;
      y3i[q] = t3r * s3 + t3i * c3;
    }
  }
}

// The closing radix-2 pass when log2(m) is odd: 2-point sub-transforms, no twiddles.
BRELIX_ALWAYS_INLINE void Radix2Pass(int32_t s, const float* __restrict xr, const float* __restrict xi,
                                     float* __restrict yr, float* __restrict yi) {
  for (int32_t q = 0; q < s; ++q) {
    const float ar = xr[q], ai = xi[q], br = xr[q + s], bi = xi[q + s];
    yr[q] = ar + br;
    yi[q] = ai + bi;
    yr[q + s] = ar - br;
    yi[q + s] = ai - bi;
  }
}

}  // namespace

void PortablePass(const PassArgs& pass, const float* xr, const float* xi, float* yr, float* yi) {
  if (pass.n == 2) {
    Radix2Pass(pass.stride, xr, xi, yr, yi);
  } else {
    Radix4Pass(pass.n, pass.stride, xr, xi, yr, yi, pass.tw);
  }
}

// Returns the buffer that holds the output: one pass (m = 4) ends in 1, two passes (m = 16) end in
// 0, and with no pass (m = 1) the input in 0 is already the result.
int RunPassesPortable(const PassArgs* passes, std::size_t count, int32_t m, float* work) {
  // SetResult relies on this layout of the 4 * m floats: real 0, imaginary 0, real 1, imaginary 1.
  float* bufRe[2] = {work, work + 2 * m};
  float* bufIm[2] = {work + m, work + 3 * m};
  int cur = 0;
  for (std::size_t i = 0; i < count; ++i) {
    PortablePass(passes[i], bufRe[cur], bufIm[cur], bufRe[1 - cur], bufIm[1 - cur]);
    cur = 1 - cur;
  }
  return cur;
}

}  // namespace fft_passes

namespace {

using fft_passes::PassArgs;

void Deinterleave(int32_t m, const float* __restrict in, float conjugate, float* __restrict re, float* __restrict im) {
  for (int32_t j = 0; j < m; ++j) {
    re[j] = in[2 * j];
    im[j] = conjugate * in[2 * j + 1];
  }
}

constexpr std::size_t kMaxPasses = 32;
// Only odd powers of two end in a radix-2 pass, so 8192 is the first length this lets through.
constexpr int32_t kLeaveEightFrom = 4096;
// 512-bit passes from 2048 points: below, the frame would gain less than the bare transform and
// lose its margin over it.
constexpr int32_t kWide512From = 2048;

}  // namespace

void SplitComplexFFT::Clear() {
  m_ = 0;
  work_.release();
  blocks_.release();
  twiddles_.release();
  passes_.clear();
}

// A length below 1 or not a power of two leaves the object cleared, with m_ at 0, which the run
// methods check for.
void SplitComplexFFT::Init(int32_t m) {
  Clear();
  if (m < 1 || (m & (m - 1)) != 0) return;
  m_ = m;
  wide_ = WideKernelsAvailable();
  work_.resize(4 * static_cast<std::size_t>(m));
  inCache_ = wide_ && DepthFirstAllowed();
  wide512_ = wide_ && m >= kWide512From && Wide512KernelsAvailable();
  // Block storage exists only in this case; the interleaved runs take a nonzero blocks_ size as
  // the sign that blocks may be used.
  if (inCache_) blocks_.resize(fft_passes::BlockWorkFloats(m));

  // Counted first so that the array is sized once. For m = 64 the 64-point and 16-point passes
  // need 96 + 24 floats and the 4-point pass none.
  std::size_t twiddleCount = 0;
  for (int32_t n = m; n >= 4; n /= 4) {
    if (n > 4) twiddleCount += 6 * static_cast<std::size_t>(n / 4);
  }
  twiddles_.resize(twiddleCount);

  std::size_t offset = 0;
  int32_t n = m;
  int32_t stride = 1;
  for (; n >= 4; n /= 4, stride *= 4) {
    passes_.push_back({n, stride, offset});
    if (n == 4) continue;
    const int32_t n4 = n / 4;
    float* tw = twiddles_.data() + offset;
    for (int32_t p = 0; p < n4; ++p) {
      for (int32_t r = 1; r <= 3; ++r) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(r) * p / n;
        tw[(2 * r - 2) * n4 + p] = static_cast<float>(std::cos(angle));
        tw[(2 * r - 1) * n4 + p] = static_cast<float>(-std::sin(angle));
      }
    }
    offset += 6 * static_cast<std::size_t>(n4);
  }
  // Left over when log2(m) is odd: m = 8 gives passes of 8 and 2 points, and m = 2 this pass
  // alone.
  if (n == 2) passes_.push_back({2, stride, 0});
}

// Turns stored offsets into pointers and decides how many closing passes the reader takes over, at
// most two and never the first pass. With m = 8192 there are seven passes: leave = 1 drops the
// 2-point one, and leave = 2 also drops the 8-point one unless it pairs with the pass before.
std::size_t SplitComplexFFT::FillPassArgs(fft_passes::PassArgs* args, int leave, Result& left) const {
  std::size_t count = passes_.size();
  for (std::size_t i = 0; i < count; ++i) {
    args[i] = {passes_[i].n, passes_[i].stride, twiddles_.data() + passes_[i].twiddle};
  }
  left.passesLeft = 0;
  // The reader adds the radix-2 pass as eight-point vectors of the two halves.
  if (leave >= 1 && count > 1 && args[count - 1].n == 2 && m_ >= 16) {
    --count;
    left.passesLeft = 1;
    // The 8-point pass too where it would run alone (not as the second of a pair) over data
    // past the first-level cache; below, the reader's extra work costs more than the pass.
    if (leave >= 2 && count > 1 && args[count - 1].n == 8 && m_ >= kLeaveEightFrom &&
        !fft_passes::PairsWithPrevious(args, count, m_)) {
      --count;
      left.passesLeft = 2;
      // After the decrement, count indexes the 8-point pass just dropped; the reader needs its
      // twiddles to finish the transform.
      left.leftTwiddles = args[count].tw;
    }
  }
  return count;
}

// Plans without transforming. Runs that use blocks or fall back to Run leave no pass, whatever
// this returns.
int SplitComplexFFT::PassesLeft(int leave) const {
  if (m_ == 0 || !wide_) return 0;
  PassArgs args[kMaxPasses];
  Result result{};
  FillPassArgs(args, leave, result);
  return result.passesLeft;
}

// The value of where is a buffer index, 0 or 1, or kInBlocks, for which area holds 16 real rows
// followed by 16 imaginary ones.
void SplitComplexFFT::SetResult(int where, Result& result, const float* area) {
  if (where == fft_passes::kInBlocks) {
    result.blockRow = fft_passes::BlockRowFloats(m_);
    result.re = area;
    result.im = area + 16 * result.blockRow;
    return;
  }
  result.re = work_.data() + 2 * where * m_;
  result.im = work_.data() + (2 * where + 1) * m_;
}

SplitComplexFFT::Result SplitComplexFFT::Run() {
  if (m_ == 0) return {nullptr, nullptr};
  PassArgs args[kMaxPasses];
  Result result{};
  const std::size_t count = FillPassArgs(args, 0, result);
  float* work = work_.data();
  SetResult(wide_ ? fft_passes::RunPassesWide(args, count, m_, work, nullptr, nullptr, 1.0f, inCache_, wide512_)
                  : fft_passes::RunPassesPortable(args, count, m_, work),
            result, nullptr);
  return result;
}

float* SplitComplexFFT::BlockArea(float* area) {
  if (area == nullptr) return blocks_.data();
  // Our own area keeps the zeros it was made with past each block; a lent one may hold anything.
  const std::ptrdiff_t row = fft_passes::BlockRowFloats(m_);
  // Each row holds m / 16 values and is zeroed from there to its full length, so a lent area needs
  // room for 32 full rows.
  const int32_t m16 = m_ / 16;
  for (int r = 0; r < 32; ++r) std::fill(area + r * row + m16, area + (r + 1) * row, 0.0f);
  return area;
}

SplitComplexFFT::Result SplitComplexFFT::RunInterleaved(const float* in, bool conjugate, int leave, bool takesBlocks,
                                                        float* area) {
  if (m_ == 0) return {nullptr, nullptr};
  // Negating the imaginary inputs makes the result the conjugate of the unscaled inverse
  // transform.
  const float sign = conjugate ? -1.0f : 1.0f;
  if (wide_) {
    // In blocks every pass is done here: a pass left would double the streams the reader walks.
    const bool blocks = takesBlocks && blocks_.size() > 0;
    PassArgs args[kMaxPasses];
    Result result{};
    const std::size_t count = FillPassArgs(args, blocks ? 0 : leave, result);
    if (fft_passes::FirstPassReadsInterleaved(args, count)) {
      float* blockArea = blocks ? BlockArea(area) : nullptr;
      SetResult(fft_passes::RunPassesWide(args, count, m_, work_.data(), blockArea, in, sign, inCache_, wide512_),
                result, blockArea);
      return result;
    }
  }
  // When no first pass can read interleaved samples, they are split into the input arrays, and
  // leave, takesBlocks and area have no effect.
  Deinterleave(m_, in, sign, inputRe(), inputIm());
  return Run();
}

// Has no fallback: null pointers mean that nothing was done and inOut is unchanged, so the caller
// must window and transform another way. Blocks used here are the object's own, so their padding
// needs no clearing.
SplitComplexFFT::Result SplitComplexFFT::RunInterleavedWindowed(float* inOut, const float* window, int leave,
                                                                bool takesBlocks) {
  if (m_ == 0 || !wide_) return {nullptr, nullptr};
  const bool blocks = takesBlocks && blocks_.size() > 0;
  PassArgs args[kMaxPasses];
  Result result{};
  const std::size_t count = FillPassArgs(args, blocks ? 0 : leave, result);
  if (!fft_passes::FirstPassReadsInterleaved(args, count)) return {nullptr, nullptr};
  float* blockArea = blocks ? blocks_.data() : nullptr;
  SetResult(
      fft_passes::RunPassesWideWindowed(args, count, m_, work_.data(), blockArea, inOut, window, inCache_, wide512_),
      result, blockArea);
  return result;
}

}  // namespace brelix
