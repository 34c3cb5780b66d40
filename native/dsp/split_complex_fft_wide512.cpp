// The strided passes in 512-bit vectors: sixteen points per vector where the stride is a multiple
// of 16. Each lane does the operations of a lane of the AVX2 passes in the same order (the same
// products, the same fused multiply-subtract and multiply-add), so the floats are theirs.
#include <immintrin.h>

#include "native/dsp/split_complex_fft_passes.h"

namespace brelix::fft_passes {
namespace {

// The target is set per function, so the rest of the file can be compiled for a plainer processor.
// Because of always_inline, a helper marked this way must be called from a function whose own
// target has the same features, or the compiler rejects the call.
#define BRELIX_WIDE512 __attribute__((target("avx512f,avx2,fma"), always_inline)) inline

// Sixteen complex numbers in split form: lane i of re and lane i of im make one number.
struct C16 {
  __m512 re;
  __m512 im;
};

// Reads sixteen floats from each array, with no alignment needed. All sixteen must be readable,
// which is why the loops below need counts that are multiples of their step.
BRELIX_WIDE512 C16 Load(const float* re, const float* im) { return {_mm512_loadu_ps(re), _mm512_loadu_ps(im)}; }

BRELIX_WIDE512 C16 Broadcast(const float* re, const float* im) { return {_mm512_set1_ps(*re), _mm512_set1_ps(*im)}; }

// Writes the four outputs of a butterfly to both arrays, the first at o and the others `apart`
// floats further on each time. The distance is the stride of the last pass done: s in WideStride,
// 4 s in PairWideStride, 16 s in TripleClosing.
BRELIX_WIDE512 void StoreFour(float* yr, float* yi, std::ptrdiff_t o, std::ptrdiff_t apart, C16 y0, C16 y1, C16 y2,
                              C16 y3) {
  _mm512_storeu_ps(yr + o, y0.re);
  _mm512_storeu_ps(yi + o, y0.im);
  _mm512_storeu_ps(yr + o + apart, y1.re);
  _mm512_storeu_ps(yi + o + apart, y1.im);
  _mm512_storeu_ps(yr + o + 2 * apart, y2.re);
  _mm512_storeu_ps(yi + o + 2 * apart, y2.im);
  _mm512_storeu_ps(yr + o + 3 * apart, y3.re);
  _mm512_storeu_ps(yi + o + 3 * apart, y3.im);
}

// Complex product t * w: (1 + 2i)(3 + 4i) gives re = 3 - 8 = -5 and im = 4 + 6 = 10. The product
// with t.im is rounded first and the one with t.re is fused, so swapping their roles could change
// the last bit of a result.
BRELIX_WIDE512 C16 Multiply(C16 t, C16 w) {
  return {_mm512_fmsub_ps(t.re, w.re, _mm512_mul_ps(t.im, w.im)),
          _mm512_fmadd_ps(t.re, w.im, _mm512_mul_ps(t.im, w.re))};
}

// Four-point transform without twiddles: y0 = a + b + c + d, t1 = (a - c) - i(b - d), t2 = (a + c)
// - (b + d), t3 = (a - c) + i(b - d). Multiplying by -i turns (re, im) into (im, -re), hence the
// crossed bmdi and bmdr in t1 and t3. The caller still has to apply twiddles to t1, t2 and t3.
BRELIX_WIDE512 void Butterfly(C16 a, C16 b, C16 c, C16 d, C16& y0, C16& t1, C16& t2, C16& t3) {
  const __m512 apcr = _mm512_add_ps(a.re, c.re), apci = _mm512_add_ps(a.im, c.im);
  const __m512 amcr = _mm512_sub_ps(a.re, c.re), amci = _mm512_sub_ps(a.im, c.im);
  const __m512 bpdr = _mm512_add_ps(b.re, d.re), bpdi = _mm512_add_ps(b.im, d.im);
  const __m512 bmdr = _mm512_sub_ps(b.re, d.re), bmdi = _mm512_sub_ps(b.im, d.im);
  y0 = {_mm512_add_ps(apcr, bpdr), _mm512_add_ps(apci, bpdi)};
  t1 = {_mm512_add_ps(amcr, bmdi), _mm512_sub_ps(amci, bmdr)};
  t2 = {_mm512_sub_ps(apcr, bpdr), _mm512_sub_ps(apci, bpdi)};
  t3 = {_mm512_sub_ps(amcr, bmdi), _mm512_add_ps(amci, bmdr)};
}

// GCC 12 warns that the plain forms of these shuffles read an undefined vector (the source of
// their masked lanes); the masked forms with every lane set name a source and give the same.
constexpr __mmask16 kAll = 0xffff;

// The two low quarters of the result come from a and the two high ones from b, each picked by two
// bits of kImm. The intrinsic needs a compile-time constant, so the selector is a template
// parameter.
template <int kImm>
BRELIX_WIDE512 __m512 ShuffleQuarters(__m512 a, __m512 b) {
  return _mm512_mask_shuffle_f32x4(a, kAll, a, b, kImm);
}

BRELIX_WIDE512 __m512 UnpackLow(__m512 a, __m512 b) { return _mm512_mask_unpacklo_ps(a, kAll, a, b); }

BRELIX_WIDE512 __m512 UnpackHigh(__m512 a, __m512 b) { return _mm512_mask_unpackhi_ps(a, kAll, a, b); }

// Four vectors whose 128-bit quarters j hold the four floats point j of a group puts out for
// r = 0 .. 3 (r0 .. r3): stores point j's sixteen floats to out + 16 j.
BRELIX_WIDE512 void StoreQuarters(float* out, __m512 r0, __m512 r1, __m512 r2, __m512 r3) {
  // A 4 by 4 transpose of quarters in two steps. v0 holds quarters 0 and 1 of r0, then of r1, and
  // v2 the same of r2 and r3; taking quarters 0 and 2 of both then gives quarter 0 of r0, r1, r2,
  // r3, which is point 0.
  const __m512 v0 = ShuffleQuarters<_MM_SHUFFLE(1, 0, 1, 0)>(r0, r1);
  const __m512 v1 = ShuffleQuarters<_MM_SHUFFLE(3, 2, 3, 2)>(r0, r1);
  const __m512 v2 = ShuffleQuarters<_MM_SHUFFLE(1, 0, 1, 0)>(r2, r3);
  const __m512 v3 = ShuffleQuarters<_MM_SHUFFLE(3, 2, 3, 2)>(r2, r3);
  _mm512_storeu_ps(out, ShuffleQuarters<_MM_SHUFFLE(2, 0, 2, 0)>(v0, v2));
  _mm512_storeu_ps(out + 16, ShuffleQuarters<_MM_SHUFFLE(3, 1, 3, 1)>(v0, v2));
  _mm512_storeu_ps(out + 32, ShuffleQuarters<_MM_SHUFFLE(2, 0, 2, 0)>(v1, v3));
  _mm512_storeu_ps(out + 48, ShuffleQuarters<_MM_SHUFFLE(3, 1, 3, 1)>(v1, v3));
}

// Stores r0 .. r3 (lane i belongs to point p0 + i) as out[4 i + r].
BRELIX_WIDE512 void StoreQuads(float* out, __m512 r0, __m512 r1, __m512 r2, __m512 r3) {
  // Within each quarter t0 interleaves r0 and r1 for points 0 and 1, and t1 for points 2 and 3;
  // the shuffles below append the matching pair from r2 and r3. Point 6, for example, is lane 2 of
  // quarter 1, so its outputs end up in out[24] to out[27].
  const __m512 t0 = UnpackLow(r0, r1), t1 = UnpackHigh(r0, r1);
  const __m512 t2 = UnpackLow(r2, r3), t3 = UnpackHigh(r2, r3);
  // u[j]: in quarter k the four outputs of point 4 k + j.
  StoreQuarters(out, _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)), _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
}

// Stride 1 from split arrays: sixteen p per step.
__attribute__((target("avx512f,avx2,fma"))) void Stride1(const PassArgs& pass, const float* xr, const float* xi,
                                                         float* yr, float* yi) {
  const int32_t n4 = pass.n / 4;
  const float* tw = pass.tw;
  // n4 must be a multiple of 16, since a vector that ran past n4 would take points and twiddles
  // from the next block.
  for (int32_t p = 0; p < n4; p += 16) {
    const C16 a = Load(xr + p, xi + p);
    const C16 b = Load(xr + p + n4, xi + p + n4);
    const C16 c = Load(xr + p + 2 * n4, xi + p + 2 * n4);
    const C16 d = Load(xr + p + 3 * n4, xi + p + 3 * n4);
    C16 y0, t1, t2, t3;
    Butterfly(a, b, c, d, y0, t1, t2, t3);
    // The twiddle table is six runs of n4 floats: real then imaginary parts for output 1, then for
    // output 2, then for output 3. With stride 1 every lane is a different p, so the twiddles are
    // loaded as vectors and not broadcast.
    const C16 y1 = Multiply(t1, Load(tw + p, tw + n4 + p));
    const C16 y2 = Multiply(t2, Load(tw + 2 * n4 + p, tw + 3 * n4 + p));
    const C16 y3 = Multiply(t3, Load(tw + 4 * n4 + p, tw + 5 * n4 + p));
    StoreQuads(yr + 4 * p, y0.re, y1.re, y2.re, y3.re);
    StoreQuads(yi + 4 * p, y0.im, y1.im, y2.im, y3.im);
  }
}

// Each of four twiddles over four lanes.
BRELIX_WIDE512 __m512 QuadBroadcast(const float* w) {
  // Lane i receives w[i / 4]; _mm512_set_epi32 lists the highest lane first. The cast leaves the
  // lanes above the fourth undefined, but the indices stay within 0 to 3 and never select them.
  const __m512i index = _mm512_set_epi32(3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0);
  const __m512 v = _mm512_castps128_ps512(_mm_loadu_ps(w));
  return _mm512_mask_permutexvar_ps(v, kAll, index, v);
}

// Stride 4: four p per vector (four q each).
__attribute__((target("avx512f,avx2,fma"))) void Stride4(const PassArgs& pass, const float* xr, const float* xi,
                                                         float* yr, float* yi) {
  const int32_t n4 = pass.n / 4;
  const float* tw = pass.tw;
  // n4 must be a multiple of 4. Lane 4 j + q of a vector is element q of point p + j, which is why
  // QuadBroadcast repeats each twiddle over four lanes.
  for (int32_t p = 0; p < n4; p += 4) {
    const C16 a = Load(xr + 4 * p, xi + 4 * p);
    const C16 b = Load(xr + 4 * (p + n4), xi + 4 * (p + n4));
    const C16 c = Load(xr + 4 * (p + 2 * n4), xi + 4 * (p + 2 * n4));
    const C16 d = Load(xr + 4 * (p + 3 * n4), xi + 4 * (p + 3 * n4));
    C16 y0, t1, t2, t3;
    Butterfly(a, b, c, d, y0, t1, t2, t3);
    const C16 y1 = Multiply(t1, {QuadBroadcast(tw + p), QuadBroadcast(tw + n4 + p)});
    const C16 y2 = Multiply(t2, {QuadBroadcast(tw + 2 * n4 + p), QuadBroadcast(tw + 3 * n4 + p)});
    const C16 y3 = Multiply(t3, {QuadBroadcast(tw + 4 * n4 + p), QuadBroadcast(tw + 5 * n4 + p)});
    // Output r of point p + j goes to 16 (p + j) + 4 r + q. Those four q already sit together in a
    // quarter, so no shuffling inside quarters is needed as it is in StoreQuads.
    StoreQuarters(yr + 16 * p, y0.re, y1.re, y2.re, y3.re);
    StoreQuarters(yi + 16 * p, y0.im, y1.im, y2.im, y3.im);
  }
}

// One radix-4 pass with the same p in all lanes, for a stride that is a multiple of 16.
// kUnitTwiddles drops the multiplications for every p and leaves the table unread, so it fits only
// a pass whose twiddles are all 1. With n4 above 1 the output must not overlap the input: the
// stores for p = 0 reach up to index 4 s - 1, where inputs of p = 1 lie.
template <bool kUnitTwiddles>
__attribute__((target("avx512f,avx2,fma"))) void WideStride(const PassArgs& pass, const float* xr, const float* xi,
                                                            float* yr, float* yi) {
  const int32_t n4 = pass.n / 4;
  const int32_t s = pass.stride;
  const float* tw = pass.tw;
  for (int32_t p = 0; p < n4; ++p) {
    C16 w1{}, w2{}, w3{};
    if constexpr (!kUnitTwiddles) {
      w1 = Broadcast(tw + p, tw + n4 + p);
      w2 = Broadcast(tw + 2 * n4 + p, tw + 3 * n4 + p);
      w3 = Broadcast(tw + 4 * n4 + p, tw + 5 * n4 + p);
    }
    // Input p starts at s p and its partners follow at steps of s n4, while its outputs start at 4
    // s p and lie s apart. The products are widened before multiplying so that they cannot
    // overflow 32 bits.
    const std::ptrdiff_t ia = static_cast<std::ptrdiff_t>(s) * p, quarter = static_cast<std::ptrdiff_t>(s) * n4;
    const std::ptrdiff_t io = static_cast<std::ptrdiff_t>(s) * 4 * p;
    for (int32_t q = 0; q < s; q += 16) {
      const C16 a = Load(xr + ia + q, xi + ia + q);
      const C16 b = Load(xr + ia + quarter + q, xi + ia + quarter + q);
      const C16 c = Load(xr + ia + 2 * quarter + q, xi + ia + 2 * quarter + q);
      const C16 d = Load(xr + ia + 3 * quarter + q, xi + ia + 3 * quarter + q);
      C16 y0, y1, y2, y3;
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

template <bool kUnitTwiddlesAfter>
__attribute__((target("avx512f,avx2,fma"))) void PairWideStride(const PassArgs& first, const PassArgs& second,
                                                                const float* xr, const float* xi, float* yr,
                                                                float* yi) {
  const int32_t n4 = first.n / 4;
  const int32_t n16 = first.n / 16;
  const std::ptrdiff_t s = first.stride;
  const float* tw = first.tw;
  const float* tw2 = second.tw;
  for (int32_t p0 = 0; p0 < n16; ++p0) {
    C16 w[4][3];
    for (int k = 0; k < 4; ++k) {
      // Butterfly p0 of the second pass takes its four inputs from first-pass butterflies p0 + k
      // n16. With n = 64 and p0 = 1 these are p = 1, 5, 9 and 13.
      const int32_t p = p0 + k * n16;
      for (int r = 0; r < 3; ++r) w[k][r] = Broadcast(tw + 2 * r * n4 + p, tw + (2 * r + 1) * n4 + p);
    }
    C16 v[3]{};
    if constexpr (!kUnitTwiddlesAfter) {
      // The second table has runs of n16 floats, a quarter of the first one's n4.
      for (int r = 0; r < 3; ++r) v[r] = Broadcast(tw2 + 2 * r * n16 + p0, tw2 + (2 * r + 1) * n16 + p0);
    }
    const std::ptrdiff_t quarter = s * n4;
    for (std::ptrdiff_t q = 0; q < s; q += 16) {
      C16 z[4][4];
      for (int k = 0; k < 4; ++k) {
        const std::ptrdiff_t at = s * (p0 + k * n16) + q;
        const C16 a = Load(xr + at, xi + at);
        const C16 b = Load(xr + at + quarter, xi + at + quarter);
        const C16 c = Load(xr + at + 2 * quarter, xi + at + 2 * quarter);
        const C16 d = Load(xr + at + 3 * quarter, xi + at + 3 * quarter);
        C16 t1, t2, t3;
        Butterfly(a, b, c, d, z[k][0], t1, t2, t3);
        z[k][1] = Multiply(t1, w[k][0]);
        z[k][2] = Multiply(t2, w[k][1]);
        z[k][3] = Multiply(t3, w[k][2]);
      }
      // With s = 16 and p0 = 1 the group starts at 256 + q; first-pass output r = 2 moves that to
      // 288 + q, and the four second-pass outputs follow at steps of 64.
      const std::ptrdiff_t out = 4 * s * 4 * p0 + q;
      for (int r = 0; r < 4; ++r) {
        C16 y0, y1, y2, y3;
        // The first index of z is the input number of the second butterfly, so this reads down a
        // column: output r of all four first-pass butterflies.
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

// Does the last three radix-4 passes of a transform together, for a remaining length of exactly
// 64; neither n is read. For each q the loads and stores cover the same 64 positions s j + q, and
// all loads come before the first store.
__attribute__((target("avx512f,avx2,fma"))) void TripleClosing(const PassArgs& first, const PassArgs& second,
                                                               const float* xr, const float* xi, float* yr, float* yi) {
  const std::ptrdiff_t s = first.stride;
  const std::ptrdiff_t quarter = 16 * s;
  const float* tw = first.tw;
  const float* tw2 = second.tw;
  for (std::ptrdiff_t q = 0; q < s; q += 16) {
    C16 z1[4][4][4];  // [A][B][r1]
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) {
        // a is the butterfly number in the second pass and b its input number there, so p = a + 4
        // b runs over the sixteen first-pass butterflies. The table runs are 16 floats long here
        // and 4 floats long in tw2.
        const int p = a + 4 * b;
        const std::ptrdiff_t at = s * p + q;
        const C16 in0 = Load(xr + at, xi + at);
        const C16 in1 = Load(xr + at + quarter, xi + at + quarter);
        const C16 in2 = Load(xr + at + 2 * quarter, xi + at + 2 * quarter);
        const C16 in3 = Load(xr + at + 3 * quarter, xi + at + 3 * quarter);
        C16 t1, t2, t3;
        Butterfly(in0, in1, in2, in3, z1[a][b][0], t1, t2, t3);
        z1[a][b][1] = Multiply(t1, Broadcast(tw + p, tw + 16 + p));
        z1[a][b][2] = Multiply(t2, Broadcast(tw + 32 + p, tw + 48 + p));
        z1[a][b][3] = Multiply(t3, Broadcast(tw + 64 + p, tw + 80 + p));
      }
    }
    C16 z2[4][4][4];  // [A][r1][r2]
    for (int a = 0; a < 4; ++a) {
      for (int r1 = 0; r1 < 4; ++r1) {
        C16 t1, t2, t3;
        Butterfly(z1[a][0][r1], z1[a][1][r1], z1[a][2][r1], z1[a][3][r1], z2[a][r1][0], t1, t2, t3);
        z2[a][r1][1] = Multiply(t1, Broadcast(tw2 + a, tw2 + 4 + a));
        z2[a][r1][2] = Multiply(t2, Broadcast(tw2 + 8 + a, tw2 + 12 + a));
        z2[a][r1][3] = Multiply(t3, Broadcast(tw2 + 16 + a, tw2 + 20 + a));
      }
    }
    for (int r1 = 0; r1 < 4; ++r1) {
      for (int r2 = 0; r2 < 4; ++r2) {
        C16 y0, y1, y2, y3;
        // The third pass has length 4, so its twiddles are all 1 and no multiplication follows.
        Butterfly(z2[0][r1][r2], z2[1][r1][r2], z2[2][r1][r2], z2[3][r1][r2], y0, y1, y2, y3);
        // The output digits come out in reverse order of weight: r1 counts s, r2 counts 4 s and
        // the last output number 16 s. For r1 = 2, r2 = 1 and last output 3 the position is 54 s +
        // q.
        StoreFour(yr, yi, q + 4 * s * r2 + s * r1, 16 * s, y0, y1, y2, y3);
      }
    }
  }
}

__attribute__((target("avx512f,avx2,fma"))) void Radix2(int32_t s, const float* xr, const float* xi, float* yr,
                                                        float* yi) {
  // A closing pass of length 2: sum and difference of two runs of s values, without twiddles. s
  // must be a multiple of 16. Both inputs are loaded before either output is stored at the same
  // offsets.
  for (int32_t q = 0; q < s; q += 16) {
    const C16 a = Load(xr + q, xi + q), b = Load(xr + q + s, xi + q + s);
    _mm512_storeu_ps(yr + q, _mm512_add_ps(a.re, b.re));
    _mm512_storeu_ps(yi + q, _mm512_add_ps(a.im, b.im));
    _mm512_storeu_ps(yr + q + s, _mm512_sub_ps(a.re, b.re));
    _mm512_storeu_ps(yi + q + s, _mm512_sub_ps(a.im, b.im));
  }
}

}  // namespace

// The exported functions carry no target attribute, so they only forward to the functions that do.
// The processor must support AVX-512F, AVX2 and FMA when any of them is called.
template <bool kUnitTwiddles>
void PassWideStride512(const PassArgs& pass, const float* xr, const float* xi, float* yr, float* yi) {
  WideStride<kUnitTwiddles>(pass, xr, xi, yr, yi);
}

template <bool kUnitTwiddlesAfter>
void PassPairWideStride512(const PassArgs& first, const PassArgs& second, const float* xr, const float* xi, float* yr,
                           float* yi) {
  PairWideStride<kUnitTwiddlesAfter>(first, second, xr, xi, yr, yi);
}

void PassTripleClosing512(const PassArgs& first, const PassArgs& second, const float* xr, const float* xi, float* yr,
                          float* yi) {
  TripleClosing(first, second, xr, xi, yr, yi);
}

void PassRadix2_512(int32_t s, const float* xr, const float* xi, float* yr, float* yi) { Radix2(s, xr, xi, yr, yi); }

void PassStride1_512(const PassArgs& pass, const float* xr, const float* xi, float* yr, float* yi) {
  Stride1(pass, xr, xi, yr, yi);
}

void PassStride4_512(const PassArgs& pass, const float* xr, const float* xi, float* yr, float* yi) {
  Stride4(pass, xr, xi, yr, yi);
}

// The template bodies are visible only in this source file, so both values of each flag are
// instantiated here for other files to link against.
template void PassWideStride512<false>(const PassArgs&, const float*, const float*, float*, float*);
template void PassWideStride512<true>(const PassArgs&, const float*, const float*, float*, float*);
template void PassPairWideStride512<false>(const PassArgs&, const PassArgs&, const float*, const float*, float*,
                                           float*);
template void PassPairWideStride512<true>(const PassArgs&, const PassArgs&, const float*, const float*, float*, float*);

}  // namespace brelix::fft_passes
