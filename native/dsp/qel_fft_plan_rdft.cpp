#include "native/dsp/qel_fft_plan_rdft.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "native/dsp/cpu_features.h"
#include "native/dsp/peak_recognizer.h"
#include "native/dsp/square_blocks_fill.h"
#include "native/dsp/transpose_8x8.h"

namespace brelix {
namespace {

#define BRELIX_ALWAYS_INLINE inline __attribute__((always_inline))

BRELIX_ALWAYS_INLINE void SeparateBin(int32_t k, float a, float b, float c, float d, const float* __restrict wr,
                                      const float* __restrict wi, float imagSign, float* __restrict out) {
  const float er = 0.5f * (a + c), ei = 0.5f * (b - d);
  const float orr = 0.5f * (b + d), oi = -0.5f * (a - c);
  out[2 * k] = er + wr[k] * orr - wi[k] * oi;
  out[2 * k + 1] = imagSign * (ei + wr[k] * oi + wi[k] * orr);
}

// Splits the complex spectrum Z of the n/2 packed points into the real spectrum:
// X[k] = E[k] + W^k O[k], E = (Z[k] + conj Z[m-k]) / 2, O = (Z[k] - conj Z[m-k]) / 2i, for
// bins begin .. end - 1 (1 <= begin, end <= m).
BRELIX_ALWAYS_INLINE void SeparateHalves(int32_t m, int32_t begin, int32_t end, const float* __restrict zr,
                                         const float* __restrict zi, const float* __restrict wr,
                                         const float* __restrict wi, float imagSign, float* __restrict out) {
  for (int32_t k = begin; k < end; ++k) SeparateBin(k, zr[k], zi[k], zr[m - k], zi[m - k], wr, wi, imagSign, out);
}

void SeparateHalvesPortable(int32_t m, const float* zr, const float* zi, const float* wr, const float* wi,
                            float imagSign, float* out) {
  SeparateHalves(m, 1, m, zr, zi, wr, wi, imagSign, out);
}

__attribute__((target("avx2,fma"))) void SeparateHalvesWide(int32_t m, const float* zr, const float* zi,
                                                            const float* wr, const float* wi, float imagSign,
                                                            float* out) {
  SeparateHalves(m, 1, m, zr, zi, wr, wi, imagSign, out);
}

// SeparateBin on eight bins: a, b the bins' Z, c, d the Z of their mirror bins, (cr, ci) their
// twiddles. The same operations as the scaled groups below, so both give the same floats.
struct Bins8 {
  __m256 re;
  __m256 im;
};

__attribute__((target("avx2,fma"), always_inline)) inline Bins8 SeparateVector(__m256 a, __m256 b, __m256 c, __m256 d,
                                                                               __m256 cr, __m256 ci) {
  const __m256 half = _mm256_set1_ps(0.5f), minusHalf = _mm256_set1_ps(-0.5f);
  const __m256 er = _mm256_mul_ps(half, _mm256_add_ps(a, c)), ei = _mm256_mul_ps(half, _mm256_sub_ps(b, d));
  const __m256 orr = _mm256_mul_ps(half, _mm256_add_ps(b, d)), oi = _mm256_mul_ps(minusHalf, _mm256_sub_ps(a, c));
  const __m256 re = _mm256_sub_ps(_mm256_add_ps(er, _mm256_mul_ps(cr, orr)), _mm256_mul_ps(ci, oi));
  const __m256 im = _mm256_add_ps(_mm256_add_ps(ei, _mm256_mul_ps(cr, oi)), _mm256_mul_ps(ci, orr));
  return {re, im};
}

// SeparateVector of (a, b, c, d) with (cr, ci) and of the mirrors (c, d, a, b) with (-cr, ci),
// the same floats with fewer operations: a product with -cr is the negated product with cr to the
// bit (the rounding is symmetric, and a NaN keeps its bits through a product, as through a sum or
// a difference), so the mirrors subtract the products with cr instead of adding those with -cr,
// and take cr orr, which both need, from the bins'.
struct MirroredBins8 {
  Bins8 low;
  Bins8 high;
};

__attribute__((target("avx2,fma"), always_inline)) inline MirroredBins8 SeparateWithMirrors(__m256 a, __m256 b,
                                                                                            __m256 c, __m256 d,
                                                                                            __m256 cr, __m256 ci) {
  const __m256 half = _mm256_set1_ps(0.5f), minusHalf = _mm256_set1_ps(-0.5f);
  const __m256 er = _mm256_mul_ps(half, _mm256_add_ps(a, c)), ei = _mm256_mul_ps(half, _mm256_sub_ps(b, d));
  const __m256 orr = _mm256_mul_ps(half, _mm256_add_ps(b, d)), oi = _mm256_mul_ps(minusHalf, _mm256_sub_ps(a, c));
  // The mirrors' own: their (c + a) and (d + b) are the bins' sums.
  const __m256 eiMirror = _mm256_mul_ps(half, _mm256_sub_ps(d, b));
  const __m256 oiMirror = _mm256_mul_ps(minusHalf, _mm256_sub_ps(c, a));
  const __m256 crOrr = _mm256_mul_ps(cr, orr), ciOrr = _mm256_mul_ps(ci, orr);
  const Bins8 bins{_mm256_sub_ps(_mm256_add_ps(er, crOrr), _mm256_mul_ps(ci, oi)),
                   _mm256_add_ps(_mm256_add_ps(ei, _mm256_mul_ps(cr, oi)), ciOrr)};
  const Bins8 mirrors{_mm256_sub_ps(_mm256_sub_ps(er, crOrr), _mm256_mul_ps(ci, oiMirror)),
                      _mm256_add_ps(_mm256_sub_ps(eiMirror, _mm256_mul_ps(cr, oiMirror)), ciOrr)};
  return {bins, mirrors};
}

__attribute__((target("avx2,fma"), always_inline)) inline __m256 Reversed(__m256 v) {
  return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// Bins k .. k + 7 (low) and their mirrors from mk = m - k - 7 to m - k (high, in the order of the
// low bins), each point and twiddle read once: the mirrors' twiddles come from the bins' by the
// table's symmetry W^(m-k) = -conj W^k (see BuildTables).
__attribute__((target("avx2,fma"), always_inline)) inline MirroredBins8 SeparateMirrored(
    std::ptrdiff_t k, std::ptrdiff_t mk, const float* __restrict zr, const float* __restrict zi,
    const float* __restrict wr, const float* __restrict wi) {
  const __m256 ar = _mm256_loadu_ps(zr + k), ai = _mm256_loadu_ps(zi + k);
  const __m256 cr = Reversed(_mm256_loadu_ps(zr + mk)), ci = Reversed(_mm256_loadu_ps(zi + mk));
  const __m256 twr = _mm256_loadu_ps(wr + k), twi = _mm256_loadu_ps(wi + k);
  return SeparateWithMirrors(ar, ai, cr, ci, twr, twi);
}

// Eight bins as (re, im) pairs from out[2 first] on; lane 0 is the lowest bin.
__attribute__((target("avx2,fma"), always_inline)) inline void StoreBins(float* out, Bins8 v, __m256 sign) {
  const __m256 im = _mm256_mul_ps(sign, v.im);
  const __m256 low = _mm256_unpacklo_ps(v.re, im), high = _mm256_unpackhi_ps(v.re, im);
  _mm256_storeu_ps(out, _mm256_permute2f128_ps(low, high, 0x20));
  _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(low, high, 0x31));
}

// SeparateHalves for m >= 16 eight bins at a time with their mirrors: step k takes Z[k + j] and
// Z[m - k - j] once for both bins, and the mirrors' twiddles from the bins' by the table's
// symmetry W^(m-k) = -conj W^k (see BuildTables), so each point and each table entry below m/2
// is read once. Every bin is SeparateVector of Z[k], Z[m - k] and the table at k, as in
// SeparateBin, so the same floats.
__attribute__((target("avx2,fma"))) void SeparateHalvesPairedWide(int32_t m, const float* __restrict zr,
                                                                  const float* __restrict zi,
                                                                  const float* __restrict wr,
                                                                  const float* __restrict wi, float imagSign,
                                                                  float* __restrict out) {
  const int32_t h = m / 2;
  const __m256 sign = _mm256_set1_ps(imagSign);
  for (int32_t next = 1; next < h; next += 8) {
    // The last group ends at h - 1, over bins done already (the same values again).
    const int32_t k = std::min(next, h - 8);
    const auto [low, high] = SeparateMirrored(k, m - k - 7, zr, zi, wr, wi);
    StoreBins(out + 2 * k, low, sign);
    StoreBins(out + 2 * (m - k - 7), {Reversed(high.re), Reversed(high.im)}, sign);
  }
  SeparateBin(h, zr[h], zi[h], zr[h], zi[h], wr, wi, imagSign, out);
}

// The scaled copy a separation can write beside the bins (ScaledBins): each float times factor,
// then times after for kTimesAfter, with the largest float squares of the copy kept for the peak
// search in the separation's own order (SquareBlocks' streams).
enum class Copy { kNone, kPlain, kTimesAfter };

struct CopyTarget {
  float* scaled = nullptr;
  float factor = 1.0f;
  float after = 1.0f;
  SquareBlocks* blocks = nullptr;
};

// StoreBins of eight bins (reversed: from the highest, as the mirrored groups are stored) with
// their copy stored likewise from the same vectors, so the copy adds no shuffles; the products
// of the scaling after the transform, so its floats. Returns largest with the squares of the
// bins themselves taken in, lane j for the bin of lane j of v: the copy's squares over the
// positive factor to a few roundings, which is all the search needs of the blocks (see
// ReachThreshold), for two products fewer. A NaN square keeps the maximum.
// Only for the forward transform, whose imaginary parts keep their sign.
template <Copy kCopy>
__attribute__((target("avx2,fma"), always_inline)) inline __m256 StoreBinsAndCopy(float* out, float* scaled, Bins8 v,
                                                                                  bool reversed, __m256 factor,
                                                                                  __m256 after, __m256 largest) {
  const __m256 re = v.re, im = v.im;
  const __m256 storedRe = reversed ? Reversed(re) : re, storedIm = reversed ? Reversed(im) : im;
  const __m256 low = _mm256_unpacklo_ps(storedRe, storedIm), high = _mm256_unpackhi_ps(storedRe, storedIm);
  const __m256 first = _mm256_permute2f128_ps(low, high, 0x20), second = _mm256_permute2f128_ps(low, high, 0x31);
  _mm256_storeu_ps(out, first);
  _mm256_storeu_ps(out + 8, second);
  __m256 copyFirst = _mm256_mul_ps(first, factor), copySecond = _mm256_mul_ps(second, factor);
  if constexpr (kCopy == Copy::kTimesAfter) {
    copyFirst = _mm256_mul_ps(copyFirst, after);
    copySecond = _mm256_mul_ps(copySecond, after);
  }
  _mm256_storeu_ps(scaled, copyFirst);
  _mm256_storeu_ps(scaled + 8, copySecond);
  const __m256 squares = _mm256_fmadd_ps(re, re, _mm256_mul_ps(im, im));
  return _mm256_max_ps(squares, largest);
}

// The blocks of a separation hold the squares of the bins, not of their copy (StoreBinsAndCopy);
// where the copy's squares would lie outside the range in which the search goes by the blocks
// (ReachThreshold), the top is cleared, so that the search runs in double as it would have.
template <Copy kCopy>
void KeepTopInTheCopysRange(const CopyTarget& copy) {
  const double scale = kCopy == Copy::kTimesAfter ? static_cast<double>(copy.factor) * copy.after : copy.factor;
  const double top = copy.blocks->top * (scale * scale);
  if (!(top >= 0x1p-100) || !(top <= std::numeric_limits<float>::max())) copy.blocks->top = 0.0f;
}

// The copy of the bins a separation writes on their own, from out.
template <Copy kCopy>
BRELIX_ALWAYS_INLINE void CopyLooseBins(const float* out, const CopyTarget& copy, const int32_t* bins, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t f = 2 * bins[i]; f < 2 * bins[i] + 2; ++f) {
      copy.scaled[f] = kCopy == Copy::kTimesAfter ? (out[f] * copy.factor) * copy.after : out[f] * copy.factor;
    }
  }
}

// Which bins the steps of a separation in streams put in each block lane (SquareBlocks).
void SetStreams(SquareBlocks& blocks, int32_t m, int32_t lastStart, int32_t stepsPerBlock,
                std::initializer_list<int32_t> streams, const int32_t* loose, int32_t looseCount) {
  blocks.binCount = m + 1;
  blocks.lastStart = lastStart;
  blocks.stepsPerBlock = stepsPerBlock;
  blocks.streams = 0;
  for (auto it = streams.begin(); it != streams.end(); it += 2, ++blocks.streams) {
    blocks.streamBase[blocks.streams] = it[0];
    blocks.streamStep[blocks.streams] = it[1];
  }
  blocks.looseCount = looseCount;
  std::copy(loose, loose + looseCount, blocks.loose);
}

// All bins with the core's closing radix-2 pass added while reading (SplitComplexFFT::Result):
// Z[k] = P[k] + P[k + h] below h = m/2, P[k - h] - P[k] from h on, the same sums as the pass.
// Four at a time: bins k, m - k, h - k and h + k come from the same four points P[k], P[k + h],
// P[h - k], P[m - k], so each point is read once.
// With a copy (m >= 64, at most SquareBlocks::kMaxBlocks steps), step b fills block b.
template <Copy kCopy>
__attribute__((target("avx2,fma"))) void SeparateHalvesOpenWide(int32_t m, const float* __restrict pr,
                                                                const float* __restrict pi, const float* __restrict wr,
                                                                const float* __restrict wi, float imagSign,
                                                                float* __restrict out, const CopyTarget& copy = {}) {
  const int32_t h = m / 2, q = m / 4;
  const __m256 sign = _mm256_set1_ps(imagSign);
  const __m256 negative = _mm256_set1_ps(-0.0f);
  const __m256 factor = _mm256_set1_ps(copy.factor), after = _mm256_set1_ps(copy.after);
  SquareBlocksWriter writer(copy.blocks);
  int32_t k = 1, step = 0;
  for (int32_t next = 1; next < q && q >= 9; next += 8, ++step) {
    // The last group ends at q - 1, over bins done already, which it writes again with the same
    // values. Lane j belongs to k + j throughout; the mirrored groups are reversed on loading
    // and storing.
    k = std::min(next, q - 8);
    const __m256 ar = _mm256_loadu_ps(pr + k), ai = _mm256_loadu_ps(pi + k);
    const __m256 br = _mm256_loadu_ps(pr + k + h), bi = _mm256_loadu_ps(pi + k + h);
    const __m256 cr = Reversed(_mm256_loadu_ps(pr + h - k - 7)), ci = Reversed(_mm256_loadu_ps(pi + h - k - 7));
    const __m256 dr = Reversed(_mm256_loadu_ps(pr + m - k - 7)), di = Reversed(_mm256_loadu_ps(pi + m - k - 7));
    const __m256 zkr = _mm256_add_ps(ar, br), zki = _mm256_add_ps(ai, bi);  // Z[k]
    const __m256 zur = _mm256_sub_ps(ar, br), zui = _mm256_sub_ps(ai, bi);  // Z[h + k]
    const __m256 zlr = _mm256_add_ps(cr, dr), zli = _mm256_add_ps(ci, di);  // Z[h - k]
    const __m256 zmr = _mm256_sub_ps(cr, dr), zmi = _mm256_sub_ps(ci, di);  // Z[m - k]
    // The twiddles of the three other bins are those of k by the table's symmetries.
    const __m256 twr = _mm256_loadu_ps(wr + k), twi = _mm256_loadu_ps(wi + k);
    const __m256 minusTwr = _mm256_xor_ps(twr, negative);
    const auto [xk, xm] = SeparateWithMirrors(zkr, zki, zmr, zmi, twr, twi);
    const auto [xu, xl] = SeparateWithMirrors(zur, zui, zlr, zli, twi, minusTwr);
    if constexpr (kCopy == Copy::kNone) {
      StoreBins(out + 2 * k, xk, sign);
      StoreBins(out + 2 * (h + k), xu, sign);
      StoreBins(out + 2 * (m - k - 7), {Reversed(xm.re), Reversed(xm.im)}, sign);
      StoreBins(out + 2 * (h - k - 7), {Reversed(xl.re), Reversed(xl.im)}, sign);
    } else {
      // lane j: bins k + j, h + k + j, m - k - j, h - k - j
      float* scaled = copy.scaled;
      __m256 largest = _mm256_setzero_ps();
      largest = StoreBinsAndCopy<kCopy>(out + 2 * k, scaled + 2 * k, xk, false, factor, after, largest);
      largest = StoreBinsAndCopy<kCopy>(out + 2 * (h + k), scaled + 2 * (h + k), xu, false, factor, after, largest);
      largest =
          StoreBinsAndCopy<kCopy>(out + 2 * (m - k - 7), scaled + 2 * (m - k - 7), xm, true, factor, after, largest);
      largest =
          StoreBinsAndCopy<kCopy>(out + 2 * (h - k - 7), scaled + 2 * (h - k - 7), xl, true, factor, after, largest);
      writer.Store(step, largest);
    }
    k += 8;
  }
  for (; k < q; ++k) {
    const float ar = pr[k], ai = pi[k], br = pr[k + h], bi = pi[k + h];
    const float cr = pr[h - k], ci = pi[h - k], dr = pr[m - k], di = pi[m - k];
    const float zkr = ar + br, zki = ai + bi;
    const float zur = ar - br, zui = ai - bi;
    const float zlr = cr + dr, zli = ci + di;
    const float zmr = cr - dr, zmi = ci - di;
    SeparateBin(k, zkr, zki, zmr, zmi, wr, wi, imagSign, out);
    SeparateBin(m - k, zmr, zmi, zkr, zki, wr, wi, imagSign, out);
    SeparateBin(h - k, zlr, zli, zur, zui, wr, wi, imagSign, out);
    SeparateBin(h + k, zur, zui, zlr, zli, wr, wi, imagSign, out);
  }
  const float zqr = pr[q] + pr[q + h], zqi = pi[q] + pi[q + h];  // Z[q]
  const float z3r = pr[q] - pr[q + h], z3i = pi[q] - pi[q + h];  // Z[h + q]
  SeparateBin(q, zqr, zqi, z3r, z3i, wr, wi, imagSign, out);
  SeparateBin(h + q, z3r, z3i, zqr, zqi, wr, wi, imagSign, out);
  const float zhr = pr[0] - pr[h], zhi = pi[0] - pi[h];  // Z[h]
  SeparateBin(h, zhr, zhi, zhr, zhi, wr, wi, imagSign, out);
  if constexpr (kCopy != Copy::kNone) {
    const int32_t loose[] = {q, h + q, h, m};  // bin m: the caller's, written before
    CopyLooseBins<kCopy>(out, copy, loose, 4);
    writer.Finish(step, 0);
    KeepTopInTheCopysRange<kCopy>(copy);
    SetStreams(*copy.blocks, m, q - 8, 1, {0, 1, h, 1, m, -1, h, -1}, loose, 4);
  }
}

// SeparateHalves (no pass left to it) with the scaled copy, for m >= 32 and at most
// 2 SquareBlocks::kMaxBlocks steps: step t takes the eight bins from k = min(1 + 8 t, m/2 - 8) and
// their mirrors m - k - j (SeparateMirrored), so the floats of SeparateBin; block b holds those of
// steps 2 b and 2 b + 1, so that the search compares half as many blocks. Bins m/2 and m (the
// caller's, written before) are copied on their own.
// The m/16 steps (m a power of two) fill m/32 blocks. The loop walks two indices, the bins' up and
// the mirrors' down, and takes a block's two steps as one body; the last block, whose second step
// starts at m/2 - 8 instead of m/2 - 7, comes after it. The copy's pointers are locals, since the
// vector stores could otherwise alias the target and have them read again after every store.
template <Copy kCopy>
__attribute__((target("avx2,fma"))) void SeparateHalvesWideCopied(int32_t m, const float* __restrict zr,
                                                                  const float* __restrict zi,
                                                                  const float* __restrict wr,
                                                                  const float* __restrict wi, float* __restrict out,
                                                                  const CopyTarget& copy) {
  const std::ptrdiff_t h = m / 2;
  const std::ptrdiff_t blocks = m / 32;
  const __m256 factor = _mm256_set1_ps(copy.factor), after = _mm256_set1_ps(copy.after);
  float* __restrict const scaled = copy.scaled;
  SquareBlocksWriter writer(copy.blocks);
  // Bins k .. k + 7 and their mirrors from mk = m - k - 7 on, into the largest squares so far.
  const auto step = [&](std::ptrdiff_t k, std::ptrdiff_t mk, __m256 largest)
      __attribute__((target("avx2,fma"), always_inline)) {
    const auto [low, high] = SeparateMirrored(k, mk, zr, zi, wr, wi);
    largest = StoreBinsAndCopy<kCopy>(out + 2 * k, scaled + 2 * k, low, false, factor, after, largest);
    return StoreBinsAndCopy<kCopy>(out + 2 * mk, scaled + 2 * mk, high, true, factor, after, largest);
  };
  std::ptrdiff_t b = 0, k = 1, mk = m - 8;
  for (; b + 1 < blocks; ++b, k += 16, mk -= 16) {
    writer.Store(static_cast<int32_t>(b), step(k + 8, mk - 8, step(k, mk, _mm256_setzero_ps())));
  }
  writer.Store(static_cast<int32_t>(b), step(h - 8, h + 1, step(k, mk, _mm256_setzero_ps())));
  SeparateBin(static_cast<int32_t>(h), zr[h], zi[h], zr[h], zi[h], wr, wi, 1.0f, out);
  const int32_t loose[] = {static_cast<int32_t>(h), m};
  CopyLooseBins<kCopy>(out, copy, loose, 2);
  writer.Finish(static_cast<int32_t>(b + 1), 0);
  KeepTopInTheCopysRange<kCopy>(copy);
  SetStreams(*copy.blocks, m, static_cast<int32_t>(h - 8), 2, {0, 1, m, -1}, loose, 2);
}

// The two passes left in Result (passesLeft 2) on the column P[q + i m/8], i = 0 .. 7, of eight
// lanes: the radix-4 pass on 8 points with its table tw, then the radix-2 pass; z[t] is
// Z[q + t m/8]. The operations of the passes themselves, so their floats.
struct C8 {
  __m256 re;
  __m256 im;
};

__attribute__((target("avx2,fma"), always_inline)) inline C8 Times(C8 t, C8 w) {
  return {_mm256_fmsub_ps(t.re, w.re, _mm256_mul_ps(t.im, w.im)),
          _mm256_fmadd_ps(t.re, w.im, _mm256_mul_ps(t.im, w.re))};
}

__attribute__((target("avx2,fma"), always_inline)) inline void EightPoints(const C8 x[8], const float* tw, C8 z[8]) {
  C8 y[8];
  for (int p = 0; p < 2; ++p) {  // the radix-4 pass: n = 8, n/4 = 2 butterflies, inputs 2 apart
    const C8 a = x[p], b = x[p + 2], c = x[p + 4], d = x[p + 6];
    const __m256 apcr = _mm256_add_ps(a.re, c.re), apci = _mm256_add_ps(a.im, c.im);
    const __m256 amcr = _mm256_sub_ps(a.re, c.re), amci = _mm256_sub_ps(a.im, c.im);
    const __m256 bpdr = _mm256_add_ps(b.re, d.re), bpdi = _mm256_add_ps(b.im, d.im);
    const __m256 bmdr = _mm256_sub_ps(b.re, d.re), bmdi = _mm256_sub_ps(b.im, d.im);
    y[4 * p] = {_mm256_add_ps(apcr, bpdr), _mm256_add_ps(apci, bpdi)};
    const C8 t1 = {_mm256_add_ps(amcr, bmdi), _mm256_sub_ps(amci, bmdr)};
    const C8 t2 = {_mm256_sub_ps(apcr, bpdr), _mm256_sub_ps(apci, bpdi)};
    const C8 t3 = {_mm256_sub_ps(amcr, bmdi), _mm256_add_ps(amci, bmdr)};
    const C8 ts[3] = {t1, t2, t3};
    for (int r = 1; r <= 3; ++r) {
      const C8 w = {_mm256_set1_ps(tw[(2 * r - 2) * 2 + p]), _mm256_set1_ps(tw[(2 * r - 1) * 2 + p])};
      y[4 * p + r] = Times(ts[r - 1], w);
    }
  }
  for (int t = 0; t < 4; ++t) {  // the radix-2 pass over the halves
    z[t] = {_mm256_add_ps(y[t].re, y[t + 4].re), _mm256_add_ps(y[t].im, y[t + 4].im)};
    z[t + 4] = {_mm256_sub_ps(y[t].re, y[t + 4].re), _mm256_sub_ps(y[t].im, y[t + 4].im)};
  }
}

// Z[q + t m/8] for t = 0 .. 7 of the single column q, as lane 0 of eight.
__attribute__((target("avx2,fma"))) void OneColumn(int32_t m, int32_t q, const float* pr, const float* pi,
                                                   const float* tw, float zr[8], float zi[8]) {
  const int32_t s8 = m / 8;
  C8 x[8], z[8];
  for (int i = 0; i < 8; ++i) x[i] = {_mm256_set1_ps(pr[q + s8 * i]), _mm256_set1_ps(pi[q + s8 * i])};
  EightPoints(x, tw, z);
  for (int t = 0; t < 8; ++t) {
    zr[t] = _mm256_cvtss_f32(z[t].re);
    zi[t] = _mm256_cvtss_f32(z[t].im);
  }
}

// Z[0] as (re, im), with the passes left or not.
__attribute__((target("avx2,fma"))) void FirstBinWide(const SplitComplexFFT::Result& z, int32_t m, float& re,
                                                      float& im) {
  float zr[8], zi[8];
  OneColumn(m, 0, z.re, z.im, z.leftTwiddles, zr, zi);
  re = zr[0];
  im = zi[0];
}

void FirstBin(const SplitComplexFFT::Result& z, int32_t m, float& re, float& im) {
  if (z.passesLeft == 2) {
    FirstBinWide(z, m, re, im);
    return;
  }
  re = z.passesLeft == 1 ? z.re[0] + z.re[m / 2] : z.re[0];
  im = z.passesLeft == 1 ? z.im[0] + z.im[m / 2] : z.im[0];
}

// All bins with the last two passes left (Result::passesLeft 2, m >= 256, s = m/8): the columns
// q and s - q give the sixteen bins q + t s and their mirrors m - q - t s = (s - q) + (7 - t) s.
__attribute__((target("avx2,fma"))) void SeparateOctetsWide(int32_t m, const float* __restrict pr,
                                                            const float* __restrict pi, const float* tw,
                                                            const float* __restrict wr, const float* __restrict wi,
                                                            float imagSign, float* __restrict out) {
  const int32_t s = m / 8;
  const __m256 sign = _mm256_set1_ps(imagSign);
  for (int32_t next = 1; next < s / 2; next += 8) {
    // The last group ends at s/2 - 1, over columns done already (the same values again).
    const int32_t q = std::min(next, s / 2 - 8);
    C8 x[8], y[8], za[8], zb[8];
    for (int i = 0; i < 8; ++i) {
      x[i] = {_mm256_loadu_ps(pr + q + s * i), _mm256_loadu_ps(pi + q + s * i)};
      // Lane j of the mirror column is s - q - j.
      y[i] = {Reversed(_mm256_loadu_ps(pr + s * (i + 1) - q - 7)), Reversed(_mm256_loadu_ps(pi + s * (i + 1) - q - 7))};
    }
    EightPoints(x, tw, za);
    EightPoints(y, tw, zb);
    for (int t = 0; t < 8; ++t) {
      const std::ptrdiff_t k = q + static_cast<std::ptrdiff_t>(s) * t;  // lane j: bin k + j
      const __m256 twr = _mm256_loadu_ps(wr + k), twi = _mm256_loadu_ps(wi + k);
      const C8& a = za[t];
      const C8& b = zb[7 - t];  // Z of the mirror bins m - k - j
      const auto [low, high] = SeparateWithMirrors(a.re, a.im, b.re, b.im, twr, twi);
      StoreBins(out + 2 * k, low, sign);
      StoreBins(out + 2 * (m - k - 7), {Reversed(high.re), Reversed(high.im)}, sign);
    }
  }
  // The columns 0 and s/2, each its own mirror.
  for (int32_t q : {0, s / 2}) {
    float zr[8], zi[8];
    OneColumn(m, q, pr, pi, tw, zr, zi);
    for (int32_t t = 0; t < 8; ++t) {
      const int32_t k = q + s * t;
      if (k == 0) continue;
      const int32_t mirror = q == 0 ? 8 - t : 7 - t;  // m - k = q' + s t'
      SeparateBin(k, zr[t], zi[t], zr[mirror], zi[mirror], wr, wi, imagSign, out);
    }
  }
}

// Z_b[j .. j + 7] of block b of a result in blocks.
__attribute__((target("avx2,fma"), always_inline)) inline C8 LoadBlock(const SplitComplexFFT::Result& z, int b,
                                                                       std::ptrdiff_t j) {
  return {_mm256_loadu_ps(z.re + b * z.blockRow + j), _mm256_loadu_ps(z.im + b * z.blockRow + j)};
}

__attribute__((target("avx2,fma"), always_inline)) inline C8 ReversedBins(C8 v) {
  return {Reversed(v.re), Reversed(v.im)};
}

// Writes the 16 bins 16 j + b, b = 0 .. 15, of eight j as (re, im) pairs: lane l of x[b] is
// bin 16 j_l + b, with j_l = j0 + l, or j0 + 7 - l when reversed.
__attribute__((target("avx2,fma"), always_inline)) inline void StoreSixteens(const C8* x, __m256 sign,
                                                                             std::ptrdiff_t j0, bool reversed,
                                                                             float* out) {
  for (int t = 0; t < 4; ++t) {
    __m256 r[8];
    for (int b = 0; b < 4; ++b) {
      r[2 * b] = x[4 * t + b].re;
      r[2 * b + 1] = _mm256_mul_ps(sign, x[4 * t + b].im);
    }
    Transpose8(r);
    for (int l = 0; l < 8; ++l) _mm256_storeu_ps(out + 32 * (j0 + (reversed ? 7 - l : l)) + 8 * t, r[l]);
  }
}

// All bins from a result in blocks (Result::blockRow > 0): Z[16 j + b] in block b at j. Per
// step the bins 16 j + b of eight j from j0 and their mirrors m - 16 j - b, which are the bins
// of the eight j from m/16 - 8 - j0 with b' = 16 - b (for b = 0: the bins 16 j with j from
// m/16 - 7 - j0, one further, done as the mirrors of 16 (j + 1) below). Every bin is
// SeparateVector of Z[k], Z[m - k] and the table at k, as in the other loops, so the same floats;
// bins 0 and m are left to the caller (the first step reads one float past block 0 for bin 0,
// which the caller overwrites). tb holds the table's first half in the order of the steps (see
// BuildTables), 17 vectors of (re, im) per step. The step walks 64 streams at once, more than the
// hardware prefetches on its own, so it asks for each line a few steps ahead.
__attribute__((target("avx2,fma"))) void SeparateBlocksWide(int32_t m, const SplitComplexFFT::Result& z,
                                                            const float* tb, const float* wr, const float* wi,
                                                            float imagSign, float* out) {
  const std::ptrdiff_t m16 = m / 16, h16 = m16 / 2;
  const __m256 sign = _mm256_set1_ps(imagSign);
  const __m256 negative = _mm256_set1_ps(-0.0f);
  constexpr std::ptrdiff_t kAhead = 128;
  for (std::ptrdiff_t j0 = 0; j0 < h16; j0 += 8, tb += 17 * 16) {
    const std::ptrdiff_t mirror = m16 - 8 - j0;
    C8 low[16], high[16];  // high[b']: lane l is bin 16 (mirror + 7 - l) + b'
    if ((j0 & 15) == 0) {
      for (int b = 0; b < 16; ++b) {
        _mm_prefetch(reinterpret_cast<const char*>(z.re + b * z.blockRow + j0 + kAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(z.im + b * z.blockRow + j0 + kAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(z.re + b * z.blockRow + mirror - kAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(z.im + b * z.blockRow + mirror - kAhead), _MM_HINT_T0);
      }
    }
    for (int b = 0; b < 16; ++b) {
      const C8 a = LoadBlock(z, b, j0);
      // Z[m - k] for lane l, k = 16 (j0 + l) + b: block 16 - b at mirror + 7 - l, block 0 one further.
      const C8 c = ReversedBins(b == 0 ? LoadBlock(z, 0, mirror + 1) : LoadBlock(z, 16 - b, mirror));
      const __m256 twr = _mm256_loadu_ps(tb + 16 * b), twi = _mm256_loadu_ps(tb + 16 * b + 8);
      if (b == 0) {
        const Bins8 x = SeparateVector(a.re, a.im, c.re, c.im, twr, twi);
        low[b] = {x.re, x.im};
        continue;
      }
      const auto [x, y] = SeparateWithMirrors(a.re, a.im, c.re, c.im, twr, twi);
      low[b] = {x.re, x.im};
      high[16 - b] = {y.re, y.im};
    }
    // The bins 16 (mirror + 7 - l), mirrors of 16 (j0 + 1 + l).
    const C8 a = LoadBlock(z, 0, j0 + 1);
    const C8 c = ReversedBins(LoadBlock(z, 0, mirror));
    const __m256 twr = _mm256_loadu_ps(tb + 16 * 16), twi = _mm256_loadu_ps(tb + 16 * 16 + 8);
    const Bins8 y = SeparateVector(c.re, c.im, a.re, a.im, _mm256_xor_ps(twr, negative), twi);
    high[0] = {y.re, y.im};
    StoreSixteens(low, sign, j0, false, out);
    StoreSixteens(high, sign, mirror, true, out);
  }
  // Bin m/2 with its own table entry, whose real part is -0: the loop's -wr at k = m/2 is +0.
  SeparateBin(m / 2, z.re[h16], z.im[h16], z.re[h16], z.im[h16], wr, wi, imagSign, out);
}

}  // namespace

void QelFFTPlan_RDFT::BuildTables(int32_t n, int32_t direction) {
  direction_ = direction;
  if (!IsValidSize(n)) return;
  n_ = n;
  const int32_t m = n / 2;
  core_.Init(m);
  // The copy saves a pass over the bins where the separation walks two or four streams and its
  // steps fit the blocks (a block for every step or two); where the core runs depth first, or
  // leaves the separation two passes (sixteen streams), the plain transform and a pass of its own
  // are faster.
  const int left = core_.PassesLeft(2);
  scaledPassesLeft_ =
      m >= 64 && !core_.MayGiveBlocks() && left <= 1 && m / (left == 1 ? 32 : 16) <= SquareBlocks::kMaxBlocks ? left
                                                                                                              : -1;
  rotation_.resize(2 * static_cast<std::size_t>(m));
  float* wr = rotation_.data();
  float* wi = rotation_.data() + m;
  auto direct = [&](int32_t k) {
    const double angle = 2.0 * std::numbers::pi * k / n;
    wr[k] = static_cast<float>(std::cos(angle));
    wi[k] = static_cast<float>(-std::sin(angle));
  };
  if (m < 4) {
    for (int32_t k = 0; k < m; ++k) direct(k);
    return;
  }
  // The first quarter directly, the rest from it by the exact symmetries of the circle:
  // W^(m-k) = -conj W^k, W^(h-k) = -i conj W^k, W^(h+k) = -i W^k (h = m/2), which the
  // separations rely on: each takes the twiddles of a bin's mirror from the bin's.
  const int32_t h = m / 2, q = m / 4;
  for (int32_t k = 0; k <= q; ++k) direct(k);
  for (int32_t k = 1; k < q; ++k) {
    wr[m - k] = -wr[k];
    wi[m - k] = wi[k];
    wr[h - k] = -wi[k];
    wi[h - k] = -wr[k];
  }
  for (int32_t k = 0; k <= q; ++k) {
    wr[h + k] = wi[k];
    wi[h + k] = -wr[k];
  }
  blockRotation_.release();
  if (core_.MayGiveBlocks()) {
    // The first half of the table in the order SeparateBlocksWide reads it: per step j0 (eight j
    // from j0 = 0, 8, .. below m/32), the bins 16 (j0 + l) + b for b = 0 .. 15, then 16 (j0 + 1 + l),
    // each as eight re, then eight im.
    const int32_t h16 = m / 32;
    blockRotation_.resize(static_cast<std::size_t>(h16 / 8) * 17 * 16);
    float* tb = blockRotation_.data();
    for (int32_t j0 = 0; j0 < h16; j0 += 8) {
      for (int32_t e = 0; e < 17; ++e, tb += 16) {
        for (int32_t l = 0; l < 8; ++l) {
          const int32_t k = e < 16 ? 16 * (j0 + l) + e : 16 * (j0 + 1 + l);
          tb[l] = wr[k];
          tb[8 + l] = wi[k];
        }
      }
    }
  }
}

float QelFFTPlan_RDFT::Cost() const {
  if (n_ == 0) return 0.0f;
  return BaseCost() + (isInverse() ? 2.5f : 3.0f) * static_cast<float>(n_);
}

void QelFFTPlan_RDFT::ForwardInto(const float* in, float* out, Layout layout, bool positiveSines, float* area) {
  SeparateInto(core_.RunInterleaved(in, false, 2, true, area), out, layout, positiveSines);
}

std::size_t QelFFTPlan_RDFT::WorkAreaFloats() const { return isInverse() ? 0 : core_.BlockAreaFloats(); }

void QelFFTPlan_RDFT::ForwardIn(const float* in, float* out, float* area) {
  if (n_ == 0) return;
  if (isInverse() || area == nullptr) {
    Forward(in, out);
    return;
  }
  ForwardInto(in, out, Layout::kExtended, false, area);
}

bool QelFFTPlan_RDFT::ForwardWindowed(float* samples, const float* window, float* out) {
  if (n_ == 0 || isInverse()) return false;
  const SplitComplexFFT::Result z = core_.RunInterleavedWindowed(samples, window, 2, true);
  if (z.re == nullptr) return false;
  SeparateInto(z, out, Layout::kExtended, false);
  return true;
}

bool QelFFTPlan_RDFT::ForwardWindowedScaled(float* samples, const float* window, float* out, const ScaledBins& scaled) {
  if (n_ == 0 || isInverse() || scaled.blocks == nullptr || !WideKernelsAvailable()) return false;
  const int32_t m = n_ / 2;
  const int left = scaledPassesLeft_;
  if (left < 0) return false;
  const SplitComplexFFT::Result z =
      window != nullptr ? core_.RunInterleavedWindowed(samples, window, 1) : core_.RunInterleaved(samples, false, 1);
  if (z.re == nullptr || z.passesLeft != left) return false;
  float z0r, z0i;
  FirstBin(z, m, z0r, z0i);
  out[0] = z0r + z0i;
  out[1] = 0.0f;
  out[n_] = z0r - z0i;
  out[n_ + 1] = 0.0f;
  const float* wr = rotation_.data();
  const float* wi = rotation_.data() + m;
  const CopyTarget copy{scaled.scaled, scaled.factor, scaled.after, scaled.blocks};
  if (left == 0) {
    if (scaled.timesAfter) {
      SeparateHalvesWideCopied<Copy::kTimesAfter>(m, z.re, z.im, wr, wi, out, copy);
    } else {
      SeparateHalvesWideCopied<Copy::kPlain>(m, z.re, z.im, wr, wi, out, copy);
    }
  } else if (scaled.timesAfter) {
    SeparateHalvesOpenWide<Copy::kTimesAfter>(m, z.re, z.im, wr, wi, 1.0f, out, copy);
  } else {
    SeparateHalvesOpenWide<Copy::kPlain>(m, z.re, z.im, wr, wi, 1.0f, out, copy);
  }
  return true;
}

void QelFFTPlan_RDFT::SeparateInto(const SplitComplexFFT::Result& z, float* out, Layout layout, bool positiveSines) {
  const int32_t m = n_ / 2;
  float z0r, z0i;
  FirstBin(z, m, z0r, z0i);
  const float sum = z0r + z0i;
  const float alternating = z0r - z0i;
  const float sign = positiveSines ? -1.0f : 1.0f;
  const bool wide = WideKernelsAvailable();
  if (z.blockRow > 0) {
    SeparateBlocksWide(m, z, blockRotation_.data(), rotation_.data(), rotation_.data() + m, sign, out);
  } else if (z.passesLeft == 2) {
    SeparateOctetsWide(m, z.re, z.im, z.leftTwiddles, rotation_.data(), rotation_.data() + m, sign, out);
  } else if (z.passesLeft == 1) {
    SeparateHalvesOpenWide<Copy::kNone>(m, z.re, z.im, rotation_.data(), rotation_.data() + m, sign, out);
  } else if (wide && m >= 32) {
    // Not at 16 points: the one group there would start at bin 0 and its mirror end at bin m,
    // two floats past the compact layout's n.
    SeparateHalvesPairedWide(m, z.re, z.im, rotation_.data(), rotation_.data() + m, sign, out);
  } else if (wide) {
    SeparateHalvesWide(m, z.re, z.im, rotation_.data(), rotation_.data() + m, sign, out);
  } else {
    SeparateHalvesPortable(m, z.re, z.im, rotation_.data(), rotation_.data() + m, sign, out);
  }
  out[0] = sum;
  switch (layout) {
    case Layout::kExtended:
      out[1] = 0.0f;
      out[n_] = alternating;
      out[n_ + 1] = 0.0f;
      break;
    case Layout::kCompactZeroed: out[1] = 0.0f; break;
    case Layout::kCompactNyquist: out[1] = alternating; break;
  }
}

void QelFFTPlan_RDFT::InverseInto(const float* in, float* out, int32_t nyquistIndex, float scale) {
  const int32_t m = n_ / 2;
  const float* wr = rotation_.data();
  const float* wi = rotation_.data() + m;
  float* re = core_.inputRe();
  float* im = core_.inputIm();
  // Z[k] = E[k] + i O[k] with E = (X[k] + conj X[m-k]) / 2, O = (X[k] - conj X[m-k]) W^-k / 2;
  // the core runs with the negative exponent, so Z goes in conjugated and comes out conjugated.
  for (int32_t k = 0; k < m; ++k) {
    float xkr, xki, xmr, xmi;
    if (k == 0) {
      xkr = in[0];
      xki = 0.0f;
      xmr = in[nyquistIndex];
      xmi = 0.0f;
    } else {
      xkr = in[2 * k];
      xki = in[2 * k + 1];
      xmr = in[2 * (m - k)];
      xmi = in[2 * (m - k) + 1];
    }
    const float er = 0.5f * (xkr + xmr), ei = 0.5f * (xki - xmi);
    const float dr = 0.5f * (xkr - xmr), di = 0.5f * (xki + xmi);
    const float orr = dr * wr[k] + di * wi[k], oi = di * wr[k] - dr * wi[k];
    re[k] = er - oi;
    im[k] = -(ei + orr);
  }
  const SplitComplexFFT::Result z = core_.Run();
  for (int32_t j = 0; j < m; ++j) {
    out[2 * j] = scale * z.re[j];
    out[2 * j + 1] = -scale * z.im[j];
  }
}

void QelFFTPlan_RDFT::Execute(const float* in, float* out) {
  if (n_ == 0) return;
  if (isInverse()) {
    InverseInto(in, out, 1, 2.0f / static_cast<float>(n_));
  } else {
    ForwardInto(in, out, Layout::kCompactZeroed, false);
  }
}

void QelFFTPlan_RDFT::Forward(const float* in, float* out) {
  if (n_ == 0) return;
  if (isInverse()) {
    InverseInto(in, out, n_, 2.0f / static_cast<float>(n_));
  } else {
    ForwardInto(in, out, Layout::kExtended, false);
  }
}

void QelFFTPlan_RDFT::Transform(float* data) {
  if (n_ == 0) return;
  if (isInverse()) {
    InverseInto(data, data, 1, 1.0f);
  } else {
    ForwardInto(data, data, Layout::kCompactNyquist, true);
  }
}

void QelFFTPlan_RDFT::PostScale(float* data) {
  if (n_ == 0) return;
  if (isInverse()) {
    const float scale = 2.0f / static_cast<float>(n_);
    for (int32_t i = 0; i < n_; ++i) data[i] *= scale;
  } else {
    for (int32_t k = 1; k < n_ / 2; ++k) data[2 * k + 1] = -data[2 * k + 1];
  }
}

}  // namespace brelix
