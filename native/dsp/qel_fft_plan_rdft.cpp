#include "native/dsp/qel_fft_plan_rdft.h"

#include <cmath>
#include <numbers>

#include "native/dsp/cpu_features.h"

namespace brelix {
namespace {

#define BRELIX_ALWAYS_INLINE inline __attribute__((always_inline))

// Splits the complex spectrum Z of the n/2 packed points into the real spectrum:
// X[k] = E[k] + W^k O[k], E = (Z[k] + conj Z[m-k]) / 2, O = (Z[k] - conj Z[m-k]) / 2i.
BRELIX_ALWAYS_INLINE void SeparateHalves(int32_t m, const float* __restrict zr, const float* __restrict zi,
                                         const float* __restrict wr, const float* __restrict wi, float imagSign,
                                         float* __restrict out) {
  for (int32_t k = 1; k < m; ++k) {
    const float a = zr[k], b = zi[k], c = zr[m - k], d = zi[m - k];
    const float er = 0.5f * (a + c), ei = 0.5f * (b - d);
    const float orr = 0.5f * (b + d), oi = -0.5f * (a - c);
    out[2 * k] = er + wr[k] * orr - wi[k] * oi;
    out[2 * k + 1] = imagSign * (ei + wr[k] * oi + wi[k] * orr);
  }
}

void SeparateHalvesPortable(int32_t m, const float* zr, const float* zi, const float* wr, const float* wi,
                            float imagSign, float* out) {
  SeparateHalves(m, zr, zi, wr, wi, imagSign, out);
}

__attribute__((target("avx2,fma"))) void SeparateHalvesWide(int32_t m, const float* zr, const float* zi,
                                                            const float* wr, const float* wi, float imagSign,
                                                            float* out) {
  SeparateHalves(m, zr, zi, wr, wi, imagSign, out);
}

}  // namespace

void QelFFTPlan_RDFT::BuildTables(int32_t n, int32_t direction) {
  direction_ = direction;
  if (!IsValidSize(n)) return;
  n_ = n;
  const int32_t m = n / 2;
  core_.Init(m);
  rotation_.resize(2 * static_cast<std::size_t>(m));
  for (int32_t k = 0; k < m; ++k) {
    const double angle = 2.0 * std::numbers::pi * k / n;
    rotation_[k] = static_cast<float>(std::cos(angle));
    rotation_[m + k] = static_cast<float>(-std::sin(angle));
  }
}

float QelFFTPlan_RDFT::Cost() const {
  if (n_ == 0) return 0.0f;
  return BaseCost() + (isInverse() ? 2.5f : 3.0f) * static_cast<float>(n_);
}

void QelFFTPlan_RDFT::ForwardInto(const float* in, float* out, Layout layout, bool positiveSines) {
  SeparateInto(core_.RunInterleaved(in, false), out, layout, positiveSines);
}

bool QelFFTPlan_RDFT::ForwardWindowed(float* samples, const float* window, float* out) {
  if (n_ == 0 || isInverse()) return false;
  const SplitComplexFFT::Result z = core_.RunInterleavedWindowed(samples, window);
  if (z.re == nullptr) return false;
  SeparateInto(z, out, Layout::kExtended, false);
  return true;
}

void QelFFTPlan_RDFT::SeparateInto(const SplitComplexFFT::Result& z, float* out, Layout layout, bool positiveSines) {
  const int32_t m = n_ / 2;
  const float sum = z.re[0] + z.im[0];
  const float alternating = z.re[0] - z.im[0];
  const float sign = positiveSines ? -1.0f : 1.0f;
  const bool wide = WideKernelsAvailable();
  if (wide) {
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
