#include "native/dsp/peak_recognizer.h"

#include <cmath>
#include <complex>
#include <numbers>

#include <immintrin.h>

#include "native/dsp/cpu_features.h"

namespace brelix {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double SquaredMagnitude(const float* bins, int32_t k) {
  const double re = bins[2 * k], im = bins[2 * k + 1];
  return re * re + im * im;
}

double Magnitude(const float* bins, int32_t k) { return std::sqrt(SquaredMagnitude(bins, k)); }

// Whether |K(h)| / |K(c)| > ratio for neighbouring bins h = c -/+ 1, given sin and cos of
// u = delta_c / 2. The common factor |sin(M delta / 2)| cancels, and every other sine is an angle
// sum of u and multiples of e/2 = pi/M, so no sine needs computing here.
struct NeighbourKernel {
  double sinHalfStep, cosHalfStep, sinStep, cosStep;
  bool below;  // h = c - 1

  // |1/sin(x) - 0.5 E (1/sin(x - e/2) + 1/sin(x + e/2))|^2 with E = cos(e/2) - i sin(e/2),
  // from the three reciprocals.
  double SquaredSum(double centre, double lower, double upper) const {
    const double t = lower + upper;
    const double re = centre - 0.5 * cosHalfStep * t;
    const double im = 0.5 * sinHalfStep * t;
    return re * re + im * im;
  }
  bool RatioAbove(double su, double cu, double ratio) const {
    const double minus = su * cosHalfStep - cu * sinHalfStep;  // sin(u - e/2)
    const double plus = su * cosHalfStep + cu * sinHalfStep;   // sin(u + e/2)
    const double outer = below ? su * cosStep + cu * sinStep   // sin(u + e)
                               : su * cosStep - cu * sinStep;  // sin(u - e)
    const double rSu = 1.0 / su, rMinus = 1.0 / minus, rPlus = 1.0 / plus, rOuter = 1.0 / outer;
    const double atC = SquaredSum(rSu, rMinus, rPlus);
    const double atH = below ? SquaredSum(rPlus, rSu, rOuter)    // delta_h / 2 = u + e/2
                             : SquaredSum(rMinus, rOuter, rSu);  // delta_h / 2 = u - e/2
    return atH > ratio * ratio * atC;
  }
};

struct LargestBin {
  int32_t bin;
  double square;
};

// The first bin of the largest squared magnitude among 1 .. binCount - 1; bin 0 when none is
// above 0 (NaN bins never count).
LargestBin FindLargestPortable(const float* bins, int32_t binCount) {
  LargestBin best{0, 0.0};
  for (int32_t k = 1; k < binCount; ++k) {
    const double square = SquaredMagnitude(bins, k);
    if (square > best.square) best = {k, square};
  }
  return best;
}

// Four bins per step in double precision; every lane keeps its first maximum, and lanes are
// merged by value, then by the lowest bin.
__attribute__((target("avx2,fma"))) LargestBin FindLargestWide(const float* bins, int32_t binCount) {
  // Two independent accumulators (bins k .. k+3 and k+4 .. k+7) keep the loop from waiting on
  // its own compare.
  __m256d bestSquare[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  __m256d bestBin[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  int32_t k = 1;
  if (binCount > 9) {
    // hadd of (re0 im0 re1 im1) and (re2 im2 re3 im3) squares gives the bins in order k, k+2, k+1, k+3.
    __m256d lane[2] = {_mm256_setr_pd(1.0, 3.0, 2.0, 4.0), _mm256_setr_pd(5.0, 7.0, 6.0, 8.0)};
    const __m256d eight = _mm256_set1_pd(8.0);
    for (; k + 8 <= binCount; k += 8) {
      for (int j = 0; j < 2; ++j) {
        const __m256 v = _mm256_loadu_ps(bins + 2 * k + 8 * j);
        const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
        const __m256d square = _mm256_hadd_pd(_mm256_mul_pd(lo, lo), _mm256_mul_pd(hi, hi));
        const __m256d greater = _mm256_cmp_pd(square, bestSquare[j], _CMP_GT_OQ);
        bestSquare[j] = _mm256_blendv_pd(bestSquare[j], square, greater);
        bestBin[j] = _mm256_blendv_pd(bestBin[j], lane[j], greater);
        lane[j] = _mm256_add_pd(lane[j], eight);
      }
    }
  }
  alignas(32) double squares[8], lanes[8];
  _mm256_store_pd(squares, bestSquare[0]);
  _mm256_store_pd(squares + 4, bestSquare[1]);
  _mm256_store_pd(lanes, bestBin[0]);
  _mm256_store_pd(lanes + 4, bestBin[1]);
  LargestBin best{0, 0.0};
  for (int i = 0; i < 8; ++i) {
    const auto bin = static_cast<int32_t>(lanes[i]);
    if (squares[i] > best.square || (squares[i] == best.square && bin != 0 && bin < best.bin)) best = {bin, squares[i]};
  }
  for (; k < binCount; ++k) {
    const double square = SquaredMagnitude(bins, k);
    if (square > best.square) best = {k, square};
  }
  return best;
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
  if (h != c - 1 && h != c + 1) {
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
  const double halfStep = std::numbers::pi / m;
  NeighbourKernel kernel{std::sin(halfStep), std::cos(halfStep), std::sin(2.0 * halfStep), std::cos(2.0 * halfStep),
                         h == c - 1};
  // sin and cos of u = (mid - 2 pi c/M) / 2 follow mid by rotation: every move of mid is a
  // quarter of the previous interval, so u moves by an angle that halves each time.
  const double u = (mid - kTwoPi * c / m) / 2.0;
  double su = std::sin(u), cu = std::cos(u);
  const double move = (b - a) / 8.0;  // u's first move: the interval's quarter, halved
  double sinMove = std::sin(move), cosMove = std::cos(move);
  for (int32_t i = 0; i < iterations; ++i) {
    const bool up = kernel.RatioAbove(su, cu, ratio);
    if (up) {
      a = mid;
    } else {
      b = mid;
    }
    mid = (a + b) / 2.0;
    const double sign = up ? 1.0 : -1.0;
    const double s = su * cosMove + sign * cu * sinMove;
    const double co = cu * cosMove - sign * su * sinMove;
    su = s;
    cu = co;
    const double cosHalf = std::sqrt((1.0 + cosMove) / 2.0);
    sinMove = sinMove / (2.0 * cosHalf);
    cosMove = cosHalf;
  }
  return mid;
}

bool RecognizePeak(const float* bins, int32_t binCount, double sampleRate, double df, PeakRecognizer& recognizer) {
  if (binCount < 2) return false;
  const bool wide = WideKernelsAvailable();
  const LargestBin found = wide ? FindLargestWide(bins, binCount) : FindLargestPortable(bins, binCount);
  const int32_t c = found.bin;
  if (c == 0) return false;
  const double largest = std::sqrt(found.square);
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
