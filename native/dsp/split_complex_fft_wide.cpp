// The AVX2/FMA passes: eight points per vector, in the three stride shapes a radix-4 Stockham
// transform has (stride 1, stride 4, stride a multiple of 8); for large transforms the first two
// as one radix-16 pass and the strided ones as pairs. Other shapes use the portable pass.
#include <immintrin.h>

#include "native/dsp/split_complex_fft_passes.h"
#include "native/dsp/transpose_8x8.h"

namespace brelix::fft_passes {
namespace {

#define BRELIX_WIDE __attribute__((target("avx2,fma"), always_inline)) inline

struct C8 {
  __m256 re;
  __m256 im;
};

BRELIX_WIDE C8 Load(const float* re, const float* im) { return {_mm256_loadu_ps(re), _mm256_loadu_ps(im)}; }

// A butterfly's four outputs to y + o, y + o + apart, y + o + 2 apart and y + o + 3 apart.
BRELIX_WIDE void StoreFour(float* yr, float* yi, std::ptrdiff_t o, std::ptrdiff_t apart, C8 y0, C8 y1, C8 y2, C8 y3) {
  _mm256_storeu_ps(yr + o, y0.re);
  _mm256_storeu_ps(yi + o, y0.im);
  _mm256_storeu_ps(yr + o + apart, y1.re);
  _mm256_storeu_ps(yi + o + apart, y1.im);
  _mm256_storeu_ps(yr + o + 2 * apart, y2.re);
  _mm256_storeu_ps(yi + o + 2 * apart, y2.im);
  _mm256_storeu_ps(yr + o + 3 * apart, y3.re);
  _mm256_storeu_ps(yi + o + 3 * apart, y3.im);
}

BRELIX_WIDE C8 Multiply(C8 t, C8 w) {
  return {_mm256_fmsub_ps(t.re, w.re, _mm256_mul_ps(t.im, w.im)),
          _mm256_fmadd_ps(t.re, w.im, _mm256_mul_ps(t.im, w.re))};
}

// 4-point DFT of (a, b, c, d) with the negative exponent, before the twiddles.
BRELIX_WIDE void Butterfly(C8 a, C8 b, C8 c, C8 d, C8& y0, C8& t1, C8& t2, C8& t3) {
  const __m256 apcr = _mm256_add_ps(a.re, c.re), apci = _mm256_add_ps(a.im, c.im);
  const __m256 amcr = _mm256_sub_ps(a.re, c.re), amci = _mm256_sub_ps(a.im, c.im);
  const __m256 bpdr = _mm256_add_ps(b.re, d.re), bpdi = _mm256_add_ps(b.im, d.im);
  const __m256 bmdr = _mm256_sub_ps(b.re, d.re), bmdi = _mm256_sub_ps(b.im, d.im);
  y0 = {_mm256_add_ps(apcr, bpdr), _mm256_add_ps(apci, bpdi)};
  t1 = {_mm256_add_ps(amcr, bmdi), _mm256_sub_ps(amci, bmdr)};
  t2 = {_mm256_sub_ps(apcr, bpdr), _mm256_sub_ps(apci, bpdi)};
  t3 = {_mm256_sub_ps(amcr, bmdi), _mm256_add_ps(amci, bmdr)};
}

// Eight interleaved (re, im) points into separate vectors; the imaginary parts times sign.
BRELIX_WIDE C8 LoadInterleaved(const float* in, __m256 sign) {
  const __m256 lo = _mm256_loadu_ps(in), hi = _mm256_loadu_ps(in + 8);
  const __m256 re = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 im = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  return {_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(re), _MM_SHUFFLE(3, 1, 2, 0))),
          _mm256_mul_ps(sign, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(im), _MM_SHUFFLE(3, 1, 2, 0))))};
}

// Eight interleaved (re, im) points, loaded as lo and hi, into separate vectors.
BRELIX_WIDE C8 Deinterleaved(__m256 lo, __m256 hi) {
  const __m256 re = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 im = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  return {_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(re), _MM_SHUFFLE(3, 1, 2, 0))),
          _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(im), _MM_SHUFFLE(3, 1, 2, 0)))};
}

// The same for in[i] * w[i], with the products stored back to in.
BRELIX_WIDE C8 LoadInterleavedWindowed(float* in, const float* w) {
  const __m256 lo = _mm256_mul_ps(_mm256_loadu_ps(in), _mm256_loadu_ps(w));
  const __m256 hi = _mm256_mul_ps(_mm256_loadu_ps(in + 8), _mm256_loadu_ps(w + 8));
  _mm256_storeu_ps(in, lo);
  _mm256_storeu_ps(in + 8, hi);
  return Deinterleaved(lo, hi);
}

// LoadInterleavedWindowed at in + i apart, i = 0 .. 3, the four loads before the four stores: the
// streams of a pair lie a multiple of 4 KiB apart (every other one at 1024 points, all of them from
// 4096), and a load behind a store at the same offset in a page waits for it, though the two never
// overlap.
BRELIX_WIDE void LoadFourInterleavedWindowed(float* in, const float* w, std::ptrdiff_t apart, C8 out[4]) {
  __m256 lo[4], hi[4];
  for (int i = 0; i < 4; ++i) {
    lo[i] = _mm256_mul_ps(_mm256_loadu_ps(in + i * apart), _mm256_loadu_ps(w + i * apart));
    hi[i] = _mm256_mul_ps(_mm256_loadu_ps(in + i * apart + 8), _mm256_loadu_ps(w + i * apart + 8));
  }
  for (int i = 0; i < 4; ++i) {
    _mm256_storeu_ps(in + i * apart, lo[i]);
    _mm256_storeu_ps(in + i * apart + 8, hi[i]);
    out[i] = Deinterleaved(lo[i], hi[i]);
  }
}

// Stores r0..r3 (lane i belongs to point p0 + i) as out[4i + r].
BRELIX_WIDE void StoreQuads(float* out, __m256 r0, __m256 r1, __m256 r2, __m256 r3) {
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  _mm256_storeu_ps(out, _mm256_permute2f128_ps(u0, u1, 0x20));
  _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(u2, u3, 0x20));
  _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(u0, u1, 0x31));
  _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(u2, u3, 0x31));
}

// Stride 1: point p of each quarter, eight p at a time; n/4 must be a multiple of 8.
enum class FirstInput { kSplit, kInterleaved, kWindowed };

template <FirstInput kInput>
__attribute__((target("avx2,fma"))) void PassStride1(const PassArgs& pass, const float* xr, const float* xi,
                                                     const float* interleaved, float sign, float* windowed,
                                                     const float* window, float* yr, float* yi) {
  const int32_t n4 = pass.n / 4;
  const float* tw = pass.tw;
  const __m256 signs = _mm256_set1_ps(sign);
  for (int32_t p = 0; p < n4; p += 8) {
    C8 a, b, c, d;
    if constexpr (kInput == FirstInput::kWindowed) {
      a = LoadInterleavedWindowed(windowed + 2 * p, window + 2 * p);
      b = LoadInterleavedWindowed(windowed + 2 * (p + n4), window + 2 * (p + n4));
      c = LoadInterleavedWindowed(windowed + 2 * (p + 2 * n4), window + 2 * (p + 2 * n4));
      d = LoadInterleavedWindowed(windowed + 2 * (p + 3 * n4), window + 2 * (p + 3 * n4));
    } else if constexpr (kInput == FirstInput::kInterleaved) {
      a = LoadInterleaved(interleaved + 2 * p, signs);
      b = LoadInterleaved(interleaved + 2 * (p + n4), signs);
      c = LoadInterleaved(interleaved + 2 * (p + 2 * n4), signs);
      d = LoadInterleaved(interleaved + 2 * (p + 3 * n4), signs);
    } else {
      a = Load(xr + p, xi + p);
      b = Load(xr + p + n4, xi + p + n4);
      c = Load(xr + p + 2 * n4, xi + p + 2 * n4);
      d = Load(xr + p + 3 * n4, xi + p + 3 * n4);
    }
    C8 y0, t1, t2, t3;
    Butterfly(a, b, c, d, y0, t1, t2, t3);
    const C8 y1 = Multiply(t1, Load(tw + p, tw + n4 + p));
    const C8 y2 = Multiply(t2, Load(tw + 2 * n4 + p, tw + 3 * n4 + p));
    const C8 y3 = Multiply(t3, Load(tw + 4 * n4 + p, tw + 5 * n4 + p));
    StoreQuads(yr + 4 * p, y0.re, y1.re, y2.re, y3.re);
    StoreQuads(yi + 4 * p, y0.im, y1.im, y2.im, y3.im);
  }
}

// The first two passes in one: (m, 1) and then (m/4, 4), eight butterflies p0 .. p0 + 7 of the
// second pass per step (m/16 a multiple of 8). The second pass's butterfly at p reads output q of
// the first pass's butterflies at p + j m/16, j = 0 .. 3, and writes its output r to
// 16 p + 4 r + q, so the 16 points of each p go out together after two 8 x 8 transposes. The same
// operations as the two passes, so the same floats.
// w, w^2 and w^3 from the table of w alone: past the second-level cache the reads of the other
// two tables cost more than the products.
BRELIX_WIDE void PowersOf(C8 w, C8& w2, C8& w3) {
  w2 = Multiply(w, w);
  w3 = Multiply(w2, w);
}

// w, w^2 and w^3 of eight points from p on, from a pass's table of `quarter` entries per power.
template <bool kComputedPowers>
BRELIX_WIDE void LoadTwiddles(const float* tw, std::ptrdiff_t quarter, std::ptrdiff_t p, C8& w1, C8& w2, C8& w3) {
  w1 = Load(tw + p, tw + quarter + p);
  if constexpr (kComputedPowers) {
    PowersOf(w1, w2, w3);
  } else {
    w2 = Load(tw + 2 * quarter + p, tw + 3 * quarter + p);
    w3 = Load(tw + 4 * quarter + p, tw + 5 * quarter + p);
  }
}

// With blockStride > 0 the outputs go out block-major instead: output 16 p + b to
// yr[b blockStride + p] (yi likewise), which needs no transposes.
template <FirstInput kInput, bool kComputedPowers>
__attribute__((target("avx2,fma"))) void PassPairStride1(const PassArgs& first, const PassArgs& second, const float* xr,
                                                         const float* xi, const float* interleaved, float sign,
                                                         float* windowed, const float* window, float* yr, float* yi,
                                                         std::ptrdiff_t blockStride) {
  const std::ptrdiff_t n4 = first.n / 4, n16 = first.n / 16;
  const float* tw = first.tw;
  const float* tw2 = second.tw;
  const __m256 signs = _mm256_set1_ps(sign);
  for (std::ptrdiff_t p0 = 0; p0 < n16; p0 += 8) {
    C8 z[4][4];  // z[j][q]: output q of the first pass's butterfly at p0 + j n/16
    for (int j = 0; j < 4; ++j) {
      const std::ptrdiff_t p = p0 + j * n16;
      C8 in[4];
      if constexpr (kInput == FirstInput::kWindowed) {
        LoadFourInterleavedWindowed(windowed + 2 * p, window + 2 * p, 2 * n4, in);
      } else {
        for (int i = 0; i < 4; ++i) {
          const std::ptrdiff_t at = p + i * n4;
          if constexpr (kInput == FirstInput::kInterleaved) {
            in[i] = LoadInterleaved(interleaved + 2 * at, signs);
          } else {
            in[i] = Load(xr + at, xi + at);
          }
        }
      }
      C8 t1, t2, t3;
      Butterfly(in[0], in[1], in[2], in[3], z[j][0], t1, t2, t3);
      C8 w1, w2, w3;
      LoadTwiddles<kComputedPowers>(tw, n4, p, w1, w2, w3);
      z[j][1] = Multiply(t1, w1);
      z[j][2] = Multiply(t2, w2);
      z[j][3] = Multiply(t3, w3);
    }
    C8 v1, v2, v3;
    LoadTwiddles<kComputedPowers>(tw2, n16, p0, v1, v2, v3);
    __m256 re[16], im[16];  // [4 r + q]
    for (int q = 0; q < 4; ++q) {
      C8 y0, t1, t2, t3;
      Butterfly(z[0][q], z[1][q], z[2][q], z[3][q], y0, t1, t2, t3);
      const C8 y1 = Multiply(t1, v1);
      const C8 y2 = Multiply(t2, v2);
      const C8 y3 = Multiply(t3, v3);
      re[q] = y0.re;
      im[q] = y0.im;
      re[4 + q] = y1.re;
      im[4 + q] = y1.im;
      re[8 + q] = y2.re;
      im[8 + q] = y2.im;
      re[12 + q] = y3.re;
      im[12 + q] = y3.im;
    }
    if (blockStride > 0) {
      for (int b = 0; b < 16; ++b) {
        _mm256_storeu_ps(yr + b * blockStride + p0, re[b]);
        _mm256_storeu_ps(yi + b * blockStride + p0, im[b]);
      }
      continue;
    }
    StoreTransposed8(re, yr + 16 * p0, 16);
    StoreTransposed8(re + 8, yr + 16 * p0 + 8, 16);
    StoreTransposed8(im, yi + 16 * p0, 16);
    StoreTransposed8(im + 8, yi + 16 * p0 + 8, 16);
  }
}

BRELIX_WIDE __m256 PairBroadcast(const float* w) { return _mm256_set_m128(_mm_set1_ps(w[1]), _mm_set1_ps(w[0])); }

BRELIX_WIDE void StoreHalves(float* low, float* high, __m256 v) {
  _mm_storeu_ps(low, _mm256_castps256_ps128(v));
  _mm_storeu_ps(high, _mm256_extractf128_ps(v, 1));
}

// Stride 4: two p per vector (four q each); n/4 must be even.
__attribute__((target("avx2,fma"))) void PassStride4(const PassArgs& pass, const float* xr, const float* xi, float* yr,
                                                     float* yi) {
  const int32_t n4 = pass.n / 4;
  const float* tw = pass.tw;
  for (int32_t p = 0; p < n4; p += 2) {
    const C8 a = Load(xr + 4 * p, xi + 4 * p);
    const C8 b = Load(xr + 4 * (p + n4), xi + 4 * (p + n4));
    const C8 c = Load(xr + 4 * (p + 2 * n4), xi + 4 * (p + 2 * n4));
    const C8 d = Load(xr + 4 * (p + 3 * n4), xi + 4 * (p + 3 * n4));
    C8 y0, t1, t2, t3;
    Butterfly(a, b, c, d, y0, t1, t2, t3);
    const C8 y1 = Multiply(t1, {PairBroadcast(tw + p), PairBroadcast(tw + n4 + p)});
    const C8 y2 = Multiply(t2, {PairBroadcast(tw + 2 * n4 + p), PairBroadcast(tw + 3 * n4 + p)});
    const C8 y3 = Multiply(t3, {PairBroadcast(tw + 4 * n4 + p), PairBroadcast(tw + 5 * n4 + p)});
    const C8 ys[4] = {y0, y1, y2, y3};
    for (int r = 0; r < 4; ++r) {
      StoreHalves(yr + 16 * p + 4 * r, yr + 16 * p + 16 + 4 * r, ys[r].re);
      StoreHalves(yi + 16 * p + 4 * r, yi + 16 * p + 16 + 4 * r, ys[r].im);
    }
  }
}

// Stride a multiple of 8: the q loop runs along memory with the twiddles of p broadcast.
template <bool kUnitTwiddles>
__attribute__((target("avx2,fma"))) void PassWideStride(const PassArgs& pass, const float* xr, const float* xi,
                                                        float* yr, float* yi) {
  const int32_t n4 = pass.n / 4;
  const int32_t s = pass.stride;
  const float* tw = pass.tw;
  for (int32_t p = 0; p < n4; ++p) {
    C8 w1{}, w2{}, w3{};
    if constexpr (!kUnitTwiddles) {
      w1 = {_mm256_set1_ps(tw[p]), _mm256_set1_ps(tw[n4 + p])};
      w2 = {_mm256_set1_ps(tw[2 * n4 + p]), _mm256_set1_ps(tw[3 * n4 + p])};
      w3 = {_mm256_set1_ps(tw[4 * n4 + p]), _mm256_set1_ps(tw[5 * n4 + p])};
    }
    const std::ptrdiff_t ia = static_cast<std::ptrdiff_t>(s) * p, quarter = static_cast<std::ptrdiff_t>(s) * n4;
    const std::ptrdiff_t io = static_cast<std::ptrdiff_t>(s) * 4 * p;
    for (int32_t q = 0; q < s; q += 8) {
      const C8 a = Load(xr + ia + q, xi + ia + q);
      const C8 b = Load(xr + ia + quarter + q, xi + ia + quarter + q);
      const C8 c = Load(xr + ia + 2 * quarter + q, xi + ia + 2 * quarter + q);
      const C8 d = Load(xr + ia + 3 * quarter + q, xi + ia + 3 * quarter + q);
      C8 y0, y1, y2, y3;
      Butterfly(a, b, c, d, y0, y1, y2, y3);
      if constexpr (!kUnitTwiddles) {
        y1 = Multiply(y1, w1);
        y2 = Multiply(y2, w2);
        y3 = Multiply(y3, w3);
      }
      StoreFour(yr, yi, io + q, s, y0, y1, y2, y3);
    }
  }
}

// Two passes in one: (n, s) and then (n/4, 4s), s a multiple of 8 and n >= 16. The 16 points
// of the pair's sub-transforms stay in registers between the two, so the data go through memory
// once for both. Point q of the first pass's butterfly at p = p0 + k n/16 writes its output r to
// s (4p + r) + q = 4s (p0 + k n/16) + (s r + q): exactly input k of the second pass's butterfly
// at p0 for its point s r + q.
template <bool kUnitTwiddlesAfter>
__attribute__((target("avx2,fma"))) void PassPairWideStride(const PassArgs& first, const PassArgs& second,
                                                            const float* xr, const float* xi, float* yr, float* yi) {
  const int32_t n4 = first.n / 4;
  const int32_t n16 = first.n / 16;
  const std::ptrdiff_t s = first.stride;
  const float* tw = first.tw;
  const float* tw2 = second.tw;
  for (int32_t p0 = 0; p0 < n16; ++p0) {
    C8 w[4][3];
    for (int k = 0; k < 4; ++k) {
      const int32_t p = p0 + k * n16;
      for (int r = 0; r < 3; ++r) {
        w[k][r] = {_mm256_set1_ps(tw[2 * r * n4 + p]), _mm256_set1_ps(tw[(2 * r + 1) * n4 + p])};
      }
    }
    C8 v[3]{};
    if constexpr (!kUnitTwiddlesAfter) {
      for (int r = 0; r < 3; ++r) {
        v[r] = {_mm256_set1_ps(tw2[2 * r * n16 + p0]), _mm256_set1_ps(tw2[(2 * r + 1) * n16 + p0])};
      }
    }
    const std::ptrdiff_t quarter = s * n4;
    for (std::ptrdiff_t q = 0; q < s; q += 8) {
      C8 z[4][4];  // z[k][r]: output r of the first pass's butterfly k
      for (int k = 0; k < 4; ++k) {
        const std::ptrdiff_t at = s * (p0 + k * n16) + q;
        const C8 a = Load(xr + at, xi + at);
        const C8 b = Load(xr + at + quarter, xi + at + quarter);
        const C8 c = Load(xr + at + 2 * quarter, xi + at + 2 * quarter);
        const C8 d = Load(xr + at + 3 * quarter, xi + at + 3 * quarter);
        C8 t1, t2, t3;
        Butterfly(a, b, c, d, z[k][0], t1, t2, t3);
        z[k][1] = Multiply(t1, w[k][0]);
        z[k][2] = Multiply(t2, w[k][1]);
        z[k][3] = Multiply(t3, w[k][2]);
      }
      const std::ptrdiff_t out = 4 * s * 4 * p0 + q;
      for (int r = 0; r < 4; ++r) {
        C8 y0, y1, y2, y3;
        Butterfly(z[0][r], z[1][r], z[2][r], z[3][r], y0, y1, y2, y3);
        if constexpr (!kUnitTwiddlesAfter) {
          y1 = Multiply(y1, v[0]);
          y2 = Multiply(y2, v[1]);
          y3 = Multiply(y3, v[2]);
        }
        StoreFour(yr, yi, out + s * r, 4 * s, y0, y1, y2, y3);
      }
    }
  }
}

// The closing three passes in one: (64, s), (16, 4s) and (4, 16s), s a multiple of 8, as
// PassPairWideStride with one more pass: point q of the first pass's butterfly at p = A + 4 B is
// input B of the second pass's butterfly at A for its point s r1 + q, whose output r2 is input A
// of the 4-point pass for its point 4 s r2 + s r1 + q, written to 16 s r3 + 4 s r2 + s r1 + q.
// Each step reads the 64 points s t + q (t < 64) before it writes any, and writes those very
// points, so the pass may run in place (y = x).
__attribute__((target("avx2,fma"))) void PassTripleClosing(const PassArgs& first, const PassArgs& second,
                                                           const float* xr, const float* xi, float* yr, float* yi) {
  const std::ptrdiff_t s = first.stride;
  const std::ptrdiff_t quarter = 16 * s;
  const float* tw = first.tw;
  const float* tw2 = second.tw;
  for (std::ptrdiff_t q = 0; q < s; q += 8) {
    C8 z1[4][4][4];  // [A][B][r1]
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) {
        const int p = a + 4 * b;
        const std::ptrdiff_t at = s * p + q;
        const C8 in0 = Load(xr + at, xi + at);
        const C8 in1 = Load(xr + at + quarter, xi + at + quarter);
        const C8 in2 = Load(xr + at + 2 * quarter, xi + at + 2 * quarter);
        const C8 in3 = Load(xr + at + 3 * quarter, xi + at + 3 * quarter);
        C8 t1, t2, t3;
        Butterfly(in0, in1, in2, in3, z1[a][b][0], t1, t2, t3);
        z1[a][b][1] = Multiply(t1, {_mm256_set1_ps(tw[p]), _mm256_set1_ps(tw[16 + p])});
        z1[a][b][2] = Multiply(t2, {_mm256_set1_ps(tw[32 + p]), _mm256_set1_ps(tw[48 + p])});
        z1[a][b][3] = Multiply(t3, {_mm256_set1_ps(tw[64 + p]), _mm256_set1_ps(tw[80 + p])});
      }
    }
    C8 z2[4][4][4];  // [A][r1][r2]
    for (int a = 0; a < 4; ++a) {
      for (int r1 = 0; r1 < 4; ++r1) {
        C8 t1, t2, t3;
        Butterfly(z1[a][0][r1], z1[a][1][r1], z1[a][2][r1], z1[a][3][r1], z2[a][r1][0], t1, t2, t3);
        z2[a][r1][1] = Multiply(t1, {_mm256_set1_ps(tw2[a]), _mm256_set1_ps(tw2[4 + a])});
        z2[a][r1][2] = Multiply(t2, {_mm256_set1_ps(tw2[8 + a]), _mm256_set1_ps(tw2[12 + a])});
        z2[a][r1][3] = Multiply(t3, {_mm256_set1_ps(tw2[16 + a]), _mm256_set1_ps(tw2[20 + a])});
      }
    }
    for (int r1 = 0; r1 < 4; ++r1) {
      for (int r2 = 0; r2 < 4; ++r2) {
        C8 y0, y1, y2, y3;
        Butterfly(z2[0][r1][r2], z2[1][r1][r2], z2[2][r1][r2], z2[3][r1][r2], y0, y1, y2, y3);
        StoreFour(yr, yi, q + 4 * s * r2 + s * r1, 16 * s, y0, y1, y2, y3);
      }
    }
  }
}

__attribute__((target("avx2,fma"))) void PassRadix2(int32_t s, const float* xr, const float* xi, float* yr, float* yi) {
  for (int32_t q = 0; q < s; q += 8) {
    const C8 a = Load(xr + q, xi + q), b = Load(xr + q + s, xi + q + s);
    _mm256_storeu_ps(yr + q, _mm256_add_ps(a.re, b.re));
    _mm256_storeu_ps(yi + q, _mm256_add_ps(a.im, b.im));
    _mm256_storeu_ps(yr + q + s, _mm256_sub_ps(a.re, b.re));
    _mm256_storeu_ps(yi + q + s, _mm256_sub_ps(a.im, b.im));
  }
}

bool Stride1Fits(const PassArgs& pass) { return pass.n > 4 && pass.stride == 1 && (pass.n / 4) % 8 == 0; }

// Pairs pay where the data outgrow the first-level cache; below that the separate passes are as
// fast and keep fewer values live.
constexpr int32_t kPairFromPoints = 4096;

bool Stride1PairFits(const PassArgs* passes, std::size_t count, int32_t m) {
  return m >= kPairFromPoints && count >= 2 && Stride1Fits(passes[0]) && passes[1].n == passes[0].n / 4 &&
         passes[1].stride == 4 && (passes[0].n / 16) % 8 == 0;
}

bool PairFits(const PassArgs& first, const PassArgs& second, int32_t m) {
  return m >= kPairFromPoints && first.n >= 16 && first.stride % 8 == 0 && second.n == first.n / 4 &&
         second.stride == 4 * first.stride;
}

}  // namespace

bool PairsWithPrevious(const PassArgs* passes, std::size_t count, int32_t m) {
  // The same walk as RunPasses: pairs are taken greedily from the front.
  std::size_t i = 0;
  if (Stride1PairFits(passes, count, m)) i = 2;
  bool paired = i == 2 && count == 2;
  for (; i < count; ++i) {
    paired = false;
    const PassArgs& pass = passes[i];
    const bool strided = pass.stride % 8 == 0 && pass.n != 2;
    if (strided && i + 1 < count && PairFits(pass, passes[i + 1], m)) {
      ++i;
      paired = i == count - 1;
    }
  }
  return paired;
}

bool FirstPassReadsInterleaved(const PassArgs* passes, std::size_t count) {
  return count > 0 && Stride1Fits(passes[0]);
}

namespace {

constexpr int32_t kComputedPowersFrom = 32768;

template <bool kComputedPowers>
void FirstPair(const PassArgs* passes, const float* xr, const float* xi, const float* interleaved, float sign,
               float* windowed, const float* window, float* yr, float* yi, std::ptrdiff_t blockStride) {
  if (windowed != nullptr) {
    PassPairStride1<FirstInput::kWindowed, kComputedPowers>(passes[0], passes[1], xr, xi, nullptr, sign, windowed,
                                                            window, yr, yi, blockStride);
  } else if (interleaved != nullptr) {
    PassPairStride1<FirstInput::kInterleaved, kComputedPowers>(passes[0], passes[1], xr, xi, interleaved, sign, nullptr,
                                                               nullptr, yr, yi, blockStride);
  } else {
    PassPairStride1<FirstInput::kSplit, kComputedPowers>(passes[0], passes[1], xr, xi, nullptr, sign, nullptr, nullptr,
                                                         yr, yi, blockStride);
  }
}

// The number of passes the sweep from passes[i] runs: two where a pair fits, else one.
std::size_t SweepLength(const PassArgs* passes, std::size_t count, int32_t m, std::size_t i) {
  const PassArgs& pass = passes[i];
  if (pass.n == 2) return 1;
  if (i == 0 && Stride1PairFits(passes, count, m)) return 2;
  if (Stride1Fits(pass) || (pass.n > 4 && pass.stride == 4 && (pass.n / 4) % 2 == 0)) return 1;
  return i + 1 < count && PairFits(pass, passes[i + 1], m) ? 2 : 1;
}

// The input of the first sweep, when it does not read (xr, xi).
struct FirstInputs {
  const float* interleaved = nullptr;
  float sign = 1.0f;
  float* windowed = nullptr;
  const float* window = nullptr;
  bool computedPowers = true;  // w^2 and w^3 from w in the first pair, from kComputedPowersFrom points
                               // (and at 1024, see RunPasses)
  bool inCache = true;         // 4096 points may run their closing passes in place (RunPasses)
  bool wide512 = false;        // the passes in 512-bit vectors where their shape allows
};

template <bool kUnitTwiddles = false>
void WideStride(const PassArgs& pass, const float* xr, const float* xi, float* yr, float* yi, bool wide512) {
  if (wide512 && pass.stride % 16 == 0) {
    PassWideStride512<kUnitTwiddles>(pass, xr, xi, yr, yi);
  } else {
    PassWideStride<kUnitTwiddles>(pass, xr, xi, yr, yi);
  }
}

void TripleClosing(const PassArgs& first, const PassArgs& second, const float* xr, const float* xi, float* yr,
                   float* yi, bool wide512) {
  if (wide512 && first.stride % 16 == 0) {
    PassTripleClosing512(first, second, xr, xi, yr, yi);
  } else {
    PassTripleClosing(first, second, xr, xi, yr, yi);
  }
}

// Runs the sweep from passes[i] (SweepLength passes) from (xr, xi) into (yr, yi).
void RunSweep(const PassArgs* passes, std::size_t count, int32_t m, std::size_t i, const float* xr, const float* xi,
              float* yr, float* yi, const FirstInputs& first) {
  const PassArgs& pass = passes[i];
  const float* interleaved = i == 0 ? first.interleaved : nullptr;
  float* windowed = i == 0 ? first.windowed : nullptr;
  const bool wide512 = first.wide512 && pass.stride % 16 == 0;
  if (pass.n == 2) {
    if (wide512) {
      PassRadix2_512(pass.stride, xr, xi, yr, yi);
    } else if (pass.stride % 8 == 0) {
      PassRadix2(pass.stride, xr, xi, yr, yi);
    } else {
      PortablePass(pass, xr, xi, yr, yi);
    }
  } else if (i == 0 && Stride1PairFits(passes, count, m)) {
    if (first.computedPowers && m >= kComputedPowersFrom) {
      FirstPair<true>(passes, xr, xi, interleaved, first.sign, windowed, first.window, yr, yi, 0);
    } else {
      FirstPair<false>(passes, xr, xi, interleaved, first.sign, windowed, first.window, yr, yi, 0);
    }
  } else if (Stride1Fits(pass)) {
    if (windowed != nullptr) {
      PassStride1<FirstInput::kWindowed>(pass, xr, xi, nullptr, first.sign, windowed, first.window, yr, yi);
    } else if (interleaved != nullptr) {
      PassStride1<FirstInput::kInterleaved>(pass, xr, xi, interleaved, first.sign, nullptr, nullptr, yr, yi);
    } else if (first.wide512 && (pass.n / 4) % 16 == 0) {
      PassStride1_512(pass, xr, xi, yr, yi);
    } else {
      PassStride1<FirstInput::kSplit>(pass, xr, xi, nullptr, first.sign, nullptr, nullptr, yr, yi);
    }
  } else if (pass.n > 4 && pass.stride == 4 && (pass.n / 4) % 2 == 0) {
    if (first.wide512 && (pass.n / 4) % 4 == 0) {
      PassStride4_512(pass, xr, xi, yr, yi);
    } else {
      PassStride4(pass, xr, xi, yr, yi);
    }
  } else if (i + 1 < count && PairFits(pass, passes[i + 1], m)) {
    if (wide512) {
      if (passes[i + 1].n == 4) {
        PassPairWideStride512<true>(pass, passes[i + 1], xr, xi, yr, yi);
      } else {
        PassPairWideStride512<false>(pass, passes[i + 1], xr, xi, yr, yi);
      }
    } else if (passes[i + 1].n == 4) {
      PassPairWideStride<true>(pass, passes[i + 1], xr, xi, yr, yi);
    } else {
      PassPairWideStride<false>(pass, passes[i + 1], xr, xi, yr, yi);
    }
  } else if (pass.stride % 8 == 0) {
    if (pass.n == 4) {
      WideStride<true>(pass, xr, xi, yr, yi, wide512);
    } else {
      WideStride(pass, xr, xi, yr, yi, wide512);
    }
  } else {
    PortablePass(pass, xr, xi, yr, yi);
  }
}

// Whether the passes are the `count` radix-4 passes of n points, from (n, 1) to (4, n / 4).
bool RadixFourPassesOf(const PassArgs* passes, std::size_t count, int32_t n, std::size_t wanted) {
  if (count != wanted || passes[0].n != n || passes[0].stride != 1) return false;
  for (std::size_t i = 1; i < count; ++i) {
    if (passes[i].n != passes[i - 1].n / 4 || passes[i].stride != 4 * passes[i - 1].stride) return false;
  }
  return true;
}

// Blocks of 4096 points (the six radix-4 passes from (4096, 1) to (4, 1024)) are 32 KiB, so a
// sweep from one array into another does not fit the first-level cache. Their passes run as the
// first pair into the scratch, the third pass back into the block, and the closing three passes
// in one sweep in place: 64 KiB live, not three arrays and three sweeps of pairs.
bool ClosingTripleFits(const PassArgs* sub, std::size_t count) { return RadixFourPassesOf(sub, count, 4096, 6); }

// 1024 points (five radix-4 passes from (1024, 1) to (4, 256)) run as the first pair and the
// closing three passes in place: two sweeps over the data instead of five, and the second array
// is written once and never read back.
bool FirstPairAndClosingTripleFit(const PassArgs* passes, std::size_t count) {
  return RadixFourPassesOf(passes, count, 1024, 5);
}

int RunPasses(const PassArgs* passes, std::size_t count, int32_t m, float* work, const FirstInputs& first) {
  float* bufRe[2] = {work, work + 2 * m};
  float* bufIm[2] = {work + m, work + 3 * m};
  if (FirstPairAndClosingTripleFit(passes, count)) {
    // w^2 and w^3 as products here too: reading their two tables (4 KiB) costs more than the
    // products, by some 3 % of the transform and of the frame. The pair runs in either order, so
    // that the closing passes in place give the floats of one pass at a time after it.
    FirstPair<true>(passes, bufRe[0], bufIm[0], first.interleaved, first.sign, first.windowed, first.window, bufRe[1],
                    bufIm[1], 0);
    if (first.inCache) {
      TripleClosing(passes[2], passes[3], bufRe[1], bufIm[1], bufRe[1], bufIm[1], first.wide512);
      return 1;
    }
    int cur = 1;
    for (std::size_t i = 2; i < count; i += SweepLength(passes, count, m, i), cur = 1 - cur) {
      RunSweep(passes, count, m, i, bufRe[cur], bufIm[cur], bufRe[1 - cur], bufIm[1 - cur], first);
    }
    return cur;
  }
  if (first.inCache && ClosingTripleFits(passes, count)) {
    // 4096 points, as a depth-first block of that size: the first pair, the third pass on its
    // own, and the closing three passes in place, in one array of 32 KiB that stays in the
    // first-level cache, instead of two more sweeps of pairs between two arrays.
    RunSweep(passes, count, m, 0, bufRe[0], bufIm[0], bufRe[1], bufIm[1], first);
    WideStride(passes[2], bufRe[1], bufIm[1], bufRe[0], bufIm[0], first.wide512);
    TripleClosing(passes[3], passes[4], bufRe[0], bufIm[0], bufRe[0], bufIm[0], first.wide512);
    return 0;
  }
  int cur = 0;
  for (std::size_t i = 0; i < count;) {
    RunSweep(passes, count, m, i, bufRe[cur], bufIm[cur], bufRe[1 - cur], bufIm[1 - cur], first);
    i += SweepLength(passes, count, m, i);
    cur = 1 - cur;
  }
  return cur;
}

// Depth first: after the first two passes the later ones act on each of the 16 interleaved
// sub-transforms of m/16 points on its own, with the same tables (a pass's table depends only
// on its n). So the first pair writes the sub-transforms as 16 blocks, and each block runs its
// passes as a transform of m/16 points with a scratch that stays in cache: the same operations
// on the same floats as running every pass over all the data, which goes out to memory once per
// pair past the second-level cache. From 65536 points the input, the two work arrays, the
// output and the tables no longer fit that cache together, and the order pays there too. The
// result stays in the blocks, X[16 k + b] at k of block b, for a reader that walks it anyway.
// The rows of the block area (16 re, 16 im, then the scratch's 4) are one cache line longer
// than a block, so they do not share cache sets.
// From 16384 points the blocks run in the first-level cache and the order pays as well: pass at
// a time, 16384 points (seven radix-4 passes) end with a radix-4 pass on its own, one more sweep
// over all the data whose four streams a quarter apart share cache sets, and 32768 cross the
// second-level cache once per pair. Below, at 8192 points, the separation takes over the
// closing radix-2 pass in the natural order, and the frame writes its scaled copy there.
constexpr int32_t kBlocksFromPoints = 16384;
constexpr std::ptrdiff_t kBlockPad = 16;

std::ptrdiff_t BlockRow(int32_t m) { return m / 16 + kBlockPad; }

bool BlocksAt(int32_t m) { return m >= kBlocksFromPoints; }

bool BlocksFit(const PassArgs* passes, std::size_t count, int32_t m) {
  return BlocksAt(m) && count >= 6 && Stride1PairFits(passes, count, m);
}

int RunPassesInBlocks(const PassArgs* passes, std::size_t count, int32_t m, const float* work, float* blocks,
                      const FirstInputs& first) {
  const std::ptrdiff_t row = BlockRow(m);
  float* blockRe = blocks;
  float* blockIm = blocks + 16 * row;
  float* scratchRe[2] = {blocks + 32 * row, blocks + 34 * row};
  float* scratchIm[2] = {blocks + 33 * row, blocks + 35 * row};
  if (first.computedPowers && m >= kComputedPowersFrom) {
    FirstPair<true>(passes, work, work + m, first.interleaved, first.sign, first.windowed, first.window, blockRe,
                    blockIm, row);
  } else {
    FirstPair<false>(passes, work, work + m, first.interleaved, first.sign, first.windowed, first.window, blockRe,
                     blockIm, row);
  }
  // The later passes as those of one block: strides over 16.
  const int32_t m16 = m / 16;
  PassArgs sub[32];
  const std::size_t subCount = count - 2;
  for (std::size_t i = 0; i < subCount; ++i) sub[i] = {passes[i + 2].n, passes[i + 2].stride / 16, passes[i + 2].tw};
  std::size_t sweeps = 0;
  for (std::size_t i = 0; i < subCount; i += SweepLength(sub, subCount, m16, i)) ++sweeps;
  // The block's own first pair takes w^2 and w^3 from the tables, as the strided pair it stands for.
  const FirstInputs tables{nullptr, 1.0f, nullptr, nullptr, false, true, first.wide512};
  if (ClosingTripleFits(sub, subCount)) {
    for (int b = 0; b < 16; ++b) {
      float* re = blockRe + b * row;
      float* im = blockIm + b * row;
      RunSweep(sub, subCount, m16, 0, re, im, scratchRe[0], scratchIm[0], tables);
      WideStride(sub[2], scratchRe[0], scratchIm[0], re, im, first.wide512);
      TripleClosing(sub[3], sub[4], re, im, re, im, first.wide512);
    }
    return kInBlocks;
  }
  for (int b = 0; b < 16; ++b) {
    float* re = blockRe + b * row;
    float* im = blockIm + b * row;
    // From the block through the two scratches and back into the block.
    std::size_t sweep = 0;
    for (std::size_t i = 0; i < subCount; ++sweep) {
      const bool last = sweep + 1 == sweeps;
      const float* xr = sweep == 0 ? re : scratchRe[(sweep - 1) % 2];
      const float* xi = sweep == 0 ? im : scratchIm[(sweep - 1) % 2];
      float* yr = last ? re : scratchRe[sweep % 2];
      float* yi = last ? im : scratchIm[sweep % 2];
      RunSweep(sub, subCount, m16, i, xr, xi, yr, yi, tables);
      i += SweepLength(sub, subCount, m16, i);
    }
  }
  return kInBlocks;
}

int RunAll(const PassArgs* passes, std::size_t count, int32_t m, float* work, float* blocks, const FirstInputs& first) {
  if (blocks != nullptr && BlocksFit(passes, count, m)) return RunPassesInBlocks(passes, count, m, work, blocks, first);
  return RunPasses(passes, count, m, work, first);
}

}  // namespace

std::size_t BlockWorkFloats(int32_t m) { return BlocksAt(m) ? 36 * static_cast<std::size_t>(BlockRow(m)) : 0; }

std::ptrdiff_t BlockRowFloats(int32_t m) { return BlockRow(m); }

int RunPassesWide(const PassArgs* passes, std::size_t count, int32_t m, float* work, float* blocks,
                  const float* interleaved, float sign, bool inCache, bool wide512) {
  return RunAll(passes, count, m, work, blocks, {interleaved, sign, nullptr, nullptr, true, inCache, wide512});
}

int RunPassesWideWindowed(const PassArgs* passes, std::size_t count, int32_t m, float* work, float* blocks,
                          float* interleaved, const float* window, bool inCache, bool wide512) {
  return RunAll(passes, count, m, work, blocks, {nullptr, 1.0f, interleaved, window, true, inCache, wide512});
}

}  // namespace brelix::fft_passes
