#include "native/dsp/peak_recognizer.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace brelix {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double Magnitude(const float* bins, int32_t k) {
  return std::hypot(static_cast<double>(bins[2 * k]), static_cast<double>(bins[2 * k + 1]));
}

}  // namespace

double KernelMagnitude(int32_t k, int32_t m, double omega) {
  const double delta = omega - kTwoPi * k / m;
  if (delta == 0.0) return m;
  const double e = kTwoPi / m;
  const std::complex<double> phase(std::cos(std::numbers::pi / m), -std::sin(std::numbers::pi / m));
  const std::complex<double> sum = 1.0 / std::sin(delta / 2.0) - 0.5 * phase / std::sin((delta - e) / 2.0) -
                                   0.5 * phase / std::sin((delta + e) / 2.0);
  return std::abs(std::sin(m * delta / 2.0)) * std::abs(sum);
}

double BisectFrequency(double a, double b, int32_t h, int32_t c, int32_t m, double ratio, int32_t iterations) {
  double mid = (a + b) / 2.0;
  for (int32_t i = 0; i < iterations; ++i) {
    const double q = KernelMagnitude(h, m, mid) / KernelMagnitude(c, m, mid);
    if (q > ratio) {
      a = mid;
    } else {
      b = mid;
    }
    mid = (a + b) / 2.0;
  }
  return mid;
}

bool RecognizePeak(const float* bins, int32_t binCount, double sampleRate, double df, PeakRecognizer& recognizer) {
  if (binCount < 2) return false;
  int32_t c = 0;
  double largest = 0.0;
  for (int32_t k = 1; k < binCount; ++k) {
    const double magnitude = Magnitude(bins, k);
    if (magnitude > largest) {
      largest = magnitude;
      c = k;
    }
  }
  if (c == 0) return false;
  int32_t h;
  if (c == binCount - 1) {
    h = binCount - 2;
  } else {
    h = Magnitude(bins, c - 1) >= Magnitude(bins, c + 1) ? c - 1 : c + 1;
  }
  const int32_t m = binCount % 2 == 1 ? 2 * binCount - 2 : 2 * binCount;
  const double ratio = Magnitude(bins, h) / largest;
  const double a = kTwoPi * h * df / sampleRate;
  const double b = kTwoPi * c * df / sampleRate;
  const double omega = BisectFrequency(a, b, h, c, m, ratio, recognizer.iterations);
  recognizer.frequency = static_cast<float>(omega * sampleRate / kTwoPi);
  recognizer.amplitude = static_cast<float>(m * largest / KernelMagnitude(c, m, omega));
  return true;
}

}  // namespace brelix
