#include "native/dsp/fft_spectrum.h"

#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "native/dsp/cpu_features.h"
#include "native/dsp/peak_recognizer.h"
#include "native/dsp/square_blocks_fill.h"

namespace brelix {
namespace {

constexpr float kTwoPi = 6.283185f;
constexpr float kSqrt2 = 1.41421356f;

void MultiplyAll(float* values, int32_t count, float factor) {
  for (int32_t i = 0; i < count; ++i) values[i] *= factor;
}

}  // namespace

float BinOmega(int32_t k, double df) {
  const float step = static_cast<float>(df) * kTwoPi;
  return static_cast<float>(k == 0 ? 1 : k) * step;
}

CalculusFactor CalculusFactorFor(int32_t calculusType, float omega) {
  switch (static_cast<CalculusCode>(calculusType)) {
    case CalculusCode::kDoubleDiff: return {-omega * omega, 0.0f};
    case CalculusCode::kDiff: return {0.0f, omega};
    case CalculusCode::kIntegral: return {0.0f, -1.0f / omega};
    case CalculusCode::kDoubleIntegral: return {-1.0f / (omega * omega), 0.0f};
    default: return {1.0f, 0.0f};
  }
}

namespace {

#define BRELIX_ALWAYS_INLINE inline __attribute__((always_inline))

// The averages' loops, built twice: plainly and for AVX2 (without FMA, so with the same products,
// sums and quotients), chosen at run time.
BRELIX_ALWAYS_INLINE void LinearSteps(float* average, const float* fresh, int32_t count, float weight, float divisor) {
  for (int32_t i = 0; i < count; ++i) average[i] = (weight * average[i] + fresh[i]) / divisor;
}

BRELIX_ALWAYS_INLINE void ExponentialSteps(float* average, const float* fresh, int32_t count, float alpha, float keep) {
  for (int32_t i = 0; i < count; ++i) average[i] = alpha * fresh[i] + keep * average[i];
}

void LinearStepsPortable(float* average, const float* fresh, int32_t count, float weight, float divisor) {
  LinearSteps(average, fresh, count, weight, divisor);
}

__attribute__((target("avx2"))) void LinearStepsWide(float* average, const float* fresh, int32_t count, float weight,
                                                     float divisor) {
  LinearSteps(average, fresh, count, weight, divisor);
}

void ExponentialStepsPortable(float* average, const float* fresh, int32_t count, float alpha, float keep) {
  ExponentialSteps(average, fresh, count, alpha, keep);
}

__attribute__((target("avx2"))) void ExponentialStepsWide(float* average, const float* fresh, int32_t count,
                                                          float alpha, float keep) {
  ExponentialSteps(average, fresh, count, alpha, keep);
}

}  // namespace

void AverageLinear(float* average, const float* fresh, int32_t count, int32_t k) {
  if (k <= 0) {
    std::memmove(average, fresh, static_cast<std::size_t>(count) * sizeof(float));
    return;
  }
  const float weight = static_cast<float>(k);
  const float divisor = static_cast<float>(k + 1);
  if (WideKernelsAvailable()) {
    LinearStepsWide(average, fresh, count, weight, divisor);
  } else {
    LinearStepsPortable(average, fresh, count, weight, divisor);
  }
}

void AverageExponential(float* average, const float* fresh, int32_t count, int32_t k, float alpha) {
  if (k <= 0) {
    std::memmove(average, fresh, static_cast<std::size_t>(count) * sizeof(float));
    return;
  }
  const float keep = 1.0f - alpha;
  if (WideKernelsAvailable()) {
    ExponentialStepsWide(average, fresh, count, alpha, keep);
  } else {
    ExponentialStepsPortable(average, fresh, count, alpha, keep);
  }
}

namespace {

// Pairs from `first` on (first even).
void PeakHoldPairs(float* average, const float* fresh, int32_t first, int32_t count) {
  for (int32_t i = first; i + 1 < count; i += 2) {
    const float freshSquare = fresh[i] * fresh[i] + fresh[i + 1] * fresh[i + 1];
    const float averageSquare = average[i] * average[i] + average[i + 1] * average[i + 1];
    if (freshSquare > averageSquare) {
      average[i] = fresh[i];
      average[i + 1] = fresh[i + 1];
    }
  }
}

// Four pairs a vector: each pair's squared magnitude lands in both its lanes (the sum of the same
// two products, in either order the same float), so one comparison picks both floats of a pair;
// a NaN square compares false and keeps the average, as above.
__attribute__((target("avx2"), always_inline)) inline __m256 PairSquares(__m256 v) {
  const __m256 squares = _mm256_mul_ps(v, v);
  return _mm256_add_ps(squares, _mm256_permute_ps(squares, _MM_SHUFFLE(2, 3, 0, 1)));
}

__attribute__((target("avx2"))) void PeakHoldPairsWide(float* average, const float* fresh, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 f = _mm256_loadu_ps(fresh + i), a = _mm256_loadu_ps(average + i);
    const __m256 larger = _mm256_cmp_ps(PairSquares(f), PairSquares(a), _CMP_GT_OQ);
    _mm256_storeu_ps(average + i, _mm256_blendv_ps(a, f, larger));
  }
  PeakHoldPairs(average, fresh, i, count);
}

}  // namespace

void AveragePeakHold(float* average, const float* fresh, int32_t count, int32_t k) {
  if (k <= 0) {
    std::memmove(average, fresh, static_cast<std::size_t>(count) * sizeof(float));
    return;
  }
  if (WideKernelsAvailable()) {
    PeakHoldPairsWide(average, fresh, count);
  } else {
    PeakHoldPairs(average, fresh, 0, count);
  }
}

void ConvertSpectrum(const float* input, int32_t bins, double df, int32_t calculusType, float* output) {
  if (calculusType < 1 || calculusType > 4) {
    if (input != output) std::memmove(output, input, static_cast<std::size_t>(2 * bins) * sizeof(float));
    return;
  }
  for (int32_t k = 0; k < bins; ++k) {
    const CalculusFactor f = CalculusFactorFor(calculusType, BinOmega(k, df));
    const float re = input[2 * k], im = input[2 * k + 1];
    output[2 * k] = re * f.re - im * f.im;
    output[2 * k + 1] = re * f.im + im * f.re;
  }
}

namespace {

// The scaling of ScaleSpectrum in one pass from input to output; each float goes through the
// same products in the same order as the step-by-step description, so both builds agree.
BRELIX_ALWAYS_INLINE void ScaleBins(const float* input, float* output, int32_t binCount, const SpectrumScale& steps) {
  const float factor = steps.factor;
  if (steps.squared) {
    const float after = steps.afterSquare;
    for (int32_t k = 0; k < binCount; ++k) {
      const float re = input[2 * k] * factor, im = input[2 * k + 1] * factor;
      const float magnitude = std::sqrt(re * re + im * im);
      float outRe = re * magnitude, outIm = im * magnitude;
      if (steps.afterSquareSet) {
        outRe *= after;
        outIm *= after;
      }
      output[2 * k] = outRe;
      output[2 * k + 1] = outIm;
    }
  } else if (steps.timesSqrt2) {
    for (int32_t i = 0; i < 2 * binCount; ++i) output[i] = (input[i] * factor) * kSqrt2;
  } else {
    for (int32_t i = 0; i < 2 * binCount; ++i) output[i] = input[i] * factor;
  }
}

void ScaleBinsPortable(const float* input, float* output, int32_t binCount, const SpectrumScale& steps) {
  ScaleBins(input, output, binCount, steps);
}

// AVX2 without FMA: a fused multiply-add would round differently from the portable build.
__attribute__((target("avx2"))) void ScaleBinsWide(const float* input, float* output, int32_t binCount,
                                                   const SpectrumScale& steps) {
  ScaleBins(input, output, binCount, steps);
}

// The same products on eight floats (four bins) at a time, for one kind of unit.
enum class ScaleKind { kPlain, kTimesSqrt2, kSquared, kSquaredTimesDuration };

template <ScaleKind kKind>
__attribute__((target("avx2"), always_inline)) inline __m256 ScaleVector(__m256 x, __m256 factor, __m256 after) {
  const __m256 y = _mm256_mul_ps(x, factor);
  if constexpr (kKind == ScaleKind::kSquared || kKind == ScaleKind::kSquaredTimesDuration) {
    const __m256 squares = _mm256_mul_ps(y, y);
    // re^2 + im^2 in both floats of each bin
    const __m256 sums = _mm256_add_ps(squares, _mm256_permute_ps(squares, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m256 out = _mm256_mul_ps(y, _mm256_sqrt_ps(sums));
    if constexpr (kKind == ScaleKind::kSquaredTimesDuration) return _mm256_mul_ps(out, after);
    return out;
  } else if constexpr (kKind == ScaleKind::kTimesSqrt2) {
    return _mm256_mul_ps(y, _mm256_set1_ps(kSqrt2));
  } else {
    return y;
  }
}

// One bin of ScaleBins for one kind of unit, with bin 0's correction when kFirst.
template <ScaleKind kKind, bool kFirst>
BRELIX_ALWAYS_INLINE void ScaleBin(const float* input, float* output, float factor, float after) {
  const float re = input[0] * factor, im = input[1] * factor;
  if constexpr (kKind == ScaleKind::kSquared || kKind == ScaleKind::kSquaredTimesDuration) {
    const float magnitude = std::sqrt(re * re + im * im);
    float outRe = re * magnitude, outIm = im * magnitude;
    if constexpr (kKind == ScaleKind::kSquaredTimesDuration) {
      outRe *= after;
      outIm *= after;
    }
    output[0] = kFirst ? outRe * 0.5f : outRe;
    output[1] = kFirst ? outIm * 0.5f : outIm;
  } else if constexpr (kKind == ScaleKind::kTimesSqrt2) {
    output[0] = kFirst ? (re / kSqrt2) * kSqrt2 : re * kSqrt2;
    output[1] = kFirst ? (im / kSqrt2) * kSqrt2 : im * kSqrt2;
  } else {
    output[0] = kFirst ? re / kSqrt2 : re;
    output[1] = kFirst ? im / kSqrt2 : im;
  }
}

// Sixteen bins from in to out, and their float squares as two horizontal adds (the lanes
// SquareBlocks lays out, the first eight bins and the next eight).
template <ScaleKind kKind>
__attribute__((target("avx2"), always_inline)) inline void ScaleSixteenBins(const float* in, float* out, __m256 factor,
                                                                            __m256 after, __m256& squares0,
                                                                            __m256& squares1) {
  const __m256 v0 = ScaleVector<kKind>(_mm256_loadu_ps(in), factor, after);
  const __m256 v1 = ScaleVector<kKind>(_mm256_loadu_ps(in + 8), factor, after);
  const __m256 v2 = ScaleVector<kKind>(_mm256_loadu_ps(in + 16), factor, after);
  const __m256 v3 = ScaleVector<kKind>(_mm256_loadu_ps(in + 24), factor, after);
  _mm256_storeu_ps(out, v0);
  _mm256_storeu_ps(out + 8, v1);
  _mm256_storeu_ps(out + 16, v2);
  _mm256_storeu_ps(out + 24, v3);
  squares0 = _mm256_hadd_ps(_mm256_mul_ps(v0, v0), _mm256_mul_ps(v1, v1));
  squares1 = _mm256_hadd_ps(_mm256_mul_ps(v2, v2), _mm256_mul_ps(v3, v3));
}

// A block of sixteen bins scaled and its largest squares stored. _mm256_max_ps (a, b) answers b
// where a is NaN, so a NaN square never becomes the maximum; the squares are never -0, so the
// order of the maxima does not matter.
template <ScaleKind kKind>
__attribute__((target("avx2"), always_inline)) inline void ScaleBlockOfSixteen(int32_t b, const float* in, float* out,
                                                                               __m256 factor, __m256 after,
                                                                               SquareBlocksWriter& writer) {
  __m256 squares0, squares1;
  ScaleSixteenBins<kKind>(in, out, factor, after, squares0, squares1);
  writer.Store(b, _mm256_max_ps(squares1, _mm256_max_ps(squares0, _mm256_setzero_ps())));
}

// The whole of ScaleSpectrum (bin 0's correction included) that also keeps the largest float
// square of each block of output bins for the peak search, so the search does not read the bins
// a second time.
template <ScaleKind kKind>
__attribute__((target("avx2"))) void ScaleBinsWideWithBlocks(const float* input, float* output, int32_t binCount,
                                                             const SpectrumScale& steps, SquareBlocks& blocks) {
  const int32_t blockBins = steps.blockBins, blockCount = steps.blockCount;
  const float factorValue = steps.factor, afterValue = steps.afterSquare;
  const __m256 factor = _mm256_set1_ps(factorValue), after = _mm256_set1_ps(afterValue);
  SquareBlocksWriter writer(blocks);
  ScaleBin<kKind, true>(input, output, factorValue, afterValue);
  const float* in = input + 2;
  float* out = output + 2;
  if (blockBins == 16) {  // up to 1024 lines: one step per block, two blocks at a time
    int32_t b = 0;
    for (; b + 2 <= blockCount; b += 2, in += 64, out += 64) {
      ScaleBlockOfSixteen<kKind>(b, in, out, factor, after, writer);
      ScaleBlockOfSixteen<kKind>(b + 1, in + 32, out + 32, factor, after, writer);
    }
    if (b < blockCount) ScaleBlockOfSixteen<kKind>(b, in, out, factor, after, writer);
  } else {
    for (int32_t b = 0; b < blockCount; ++b) {
      __m256 largest0 = _mm256_setzero_ps(), largest1 = _mm256_setzero_ps();
      for (int32_t i = 0; i < blockBins; i += 16, in += 32, out += 32) {
        __m256 squares0, squares1;
        ScaleSixteenBins<kKind>(in, out, factor, after, squares0, squares1);
        largest0 = _mm256_max_ps(squares0, largest0);  // a NaN square keeps the maximum
        largest1 = _mm256_max_ps(squares1, largest1);
      }
      writer.Store(b, _mm256_max_ps(largest0, largest1));
    }
  }
  for (int32_t k = 1 + blockCount * blockBins; k < binCount; ++k) {
    ScaleBin<kKind, false>(input + 2 * k, output + 2 * k, factorValue, afterValue);
  }
  writer.Finish(blockCount, blockBins);
}

void ScaleBinsWideWithBlocks(const float* input, float* output, int32_t binCount, const SpectrumScale& steps,
                             SquareBlocks& blocks) {
  if (steps.squared) {
    if (steps.afterSquareSet) {
      ScaleBinsWideWithBlocks<ScaleKind::kSquaredTimesDuration>(input, output, binCount, steps, blocks);
    } else {
      ScaleBinsWideWithBlocks<ScaleKind::kSquared>(input, output, binCount, steps, blocks);
    }
  } else if (steps.timesSqrt2) {
    ScaleBinsWideWithBlocks<ScaleKind::kTimesSqrt2>(input, output, binCount, steps, blocks);
  } else {
    ScaleBinsWideWithBlocks<ScaleKind::kPlain>(input, output, binCount, steps, blocks);
  }
}

}  // namespace

void ScaleSpectrum(float* bins, int32_t binCount, double s1, double s2, double sampleRate, int32_t spectrumUnit) {
  ScaleSpectrum(bins, bins, binCount, s1, s2, sampleRate, spectrumUnit);
}

SpectrumScale PrepareSpectrumScale(int32_t binCount, double s1, double s2, double sampleRate, int32_t spectrumUnit) {
  SpectrumScale scale;
  scale.binCount = binCount;
  if (binCount > 0) {
    scale.blockBins = SquareBlocks::BlockBinsFor(binCount);
    scale.blockCount = (binCount - 1) / scale.blockBins;
  }
  // Only the unit's own factor is computed.
  const auto amplitudeFactor = [&] { return static_cast<float>(std::sqrt(2.0) / s1); };
  const auto densityFactor = [&] { return static_cast<float>(std::sqrt(2.0) / std::sqrt(s2 * sampleRate)); };
  scale.known = true;
  switch (static_cast<SpectrumUnitCode>(spectrumUnit)) {
    case SpectrumUnitCode::kPower:
      scale.factor = amplitudeFactor();
      scale.squared = true;
      break;
    case SpectrumUnitCode::kRms: scale.factor = amplitudeFactor(); break;
    case SpectrumUnitCode::kAmplitude:
      scale.factor = amplitudeFactor();
      scale.timesSqrt2 = true;
      break;
    case SpectrumUnitCode::kPsd:
      scale.factor = densityFactor();
      scale.squared = true;
      break;
    case SpectrumUnitCode::kRmssd: scale.factor = densityFactor(); break;
    case SpectrumUnitCode::kEsd:
      scale.factor = densityFactor();
      scale.squared = true;
      scale.afterSquare = static_cast<float>((2.0 * binCount - 2.0) / sampleRate);
      scale.afterSquareSet = true;
      break;
    default: scale.known = false; break;
  }
  return scale;
}

bool LinearSpectrumScale(double s1, double s2, double sampleRate, int32_t spectrumUnit, float& factor, float& after,
                         bool& timesAfter) {
  const SpectrumScale scale = PrepareSpectrumScale(1, s1, s2, sampleRate, spectrumUnit);
  if (!scale.known || scale.squared) return false;
  factor = scale.factor;
  after = kSqrt2;
  timesAfter = scale.timesSqrt2;
  return true;
}

void ScaleSpectrum(const float* input, float* output, int32_t binCount, double s1, double s2, double sampleRate,
                   int32_t spectrumUnit, SquareBlocks* blocks) {
  ScaleSpectrum(input, output, PrepareSpectrumScale(binCount, s1, s2, sampleRate, spectrumUnit), blocks);
}

void ScaleSpectrum(const float* input, float* output, const SpectrumScale& scale, SquareBlocks* blocks) {
  if (blocks != nullptr) blocks->filled = false;
  const int32_t binCount = scale.binCount;
  if (binCount <= 0) return;
  if (!scale.known) {
    if (input != output) std::memmove(output, input, static_cast<std::size_t>(2 * binCount) * sizeof(float));
    return;
  }
  if (WideKernelsAvailable() && blocks != nullptr) {
    ScaleBinsWideWithBlocks(input, output, binCount, scale, *blocks);
    return;
  }
  const float dc[2] = {input[0], input[1]};  // input may be output
  if (WideKernelsAvailable()) {
    ScaleBinsWide(input, output, binCount, scale);
  } else {
    ScaleBinsPortable(input, output, binCount, scale);
  }
  // Bin 0: halved after squaring, otherwise divided by sqrt 2 (and the amplitude unit's sqrt 2
  // applied after that division).
  for (int i = 0; i < 2; ++i) {
    if (scale.squared) {
      output[i] *= 0.5f;
    } else if (scale.timesSqrt2) {
      output[i] = ((dc[i] * scale.factor) / kSqrt2) * kSqrt2;
    } else {
      output[i] /= kSqrt2;
    }
  }
}

namespace {

// The loops of ScaleAveragedSpectrum and PowerSpectrum, built twice as the averages' are.
BRELIX_ALWAYS_INLINE void TimesFactor(const float* power, int32_t floats, float factor, float* output) {
  for (int32_t i = 0; i < floats; ++i) output[i] = power[i] * factor;
}

BRELIX_ALWAYS_INLINE void RootTimesFactor(const float* power, int32_t floats, float factor, float* output) {
  for (int32_t i = 0; i < floats; ++i) output[i] = std::sqrt(power[i]) * factor;
}

BRELIX_ALWAYS_INLINE void Powers(const float* bins, int32_t binCount, float* power) {
  for (int32_t k = 0; k < binCount; ++k) {
    const float re = bins[2 * k], im = bins[2 * k + 1];
    power[2 * k] = re * re + im * im;
    power[2 * k + 1] = 0.0f;
  }
}

void TimesFactorPortable(const float* power, int32_t floats, float factor, float* output) {
  TimesFactor(power, floats, factor, output);
}

__attribute__((target("avx2"))) void TimesFactorWide(const float* power, int32_t floats, float factor, float* output) {
  TimesFactor(power, floats, factor, output);
}

void RootTimesFactorPortable(const float* power, int32_t floats, float factor, float* output) {
  RootTimesFactor(power, floats, factor, output);
}

__attribute__((target("avx2"))) void RootTimesFactorWide(const float* power, int32_t floats, float factor,
                                                         float* output) {
  RootTimesFactor(power, floats, factor, output);
}

void PowersPortable(const float* bins, int32_t binCount, float* power) { Powers(bins, binCount, power); }

// Four bins a vector: re^2 + im^2 in the real lanes (the same sum in the same order), zero in
// the imaginary ones.
__attribute__((target("avx2"))) void PowersWide(const float* bins, int32_t binCount, float* power) {
  int32_t k = 0;
  for (; k + 4 <= binCount; k += 4) {
    const __m256 squares = _mm256_mul_ps(_mm256_loadu_ps(bins + 2 * k), _mm256_loadu_ps(bins + 2 * k));
    const __m256 sums = _mm256_add_ps(squares, _mm256_permute_ps(squares, _MM_SHUFFLE(2, 3, 0, 1)));
    _mm256_storeu_ps(power + 2 * k, _mm256_blend_ps(sums, _mm256_setzero_ps(), 0xaa));
  }
  Powers(bins + 2 * k, binCount - k, power + 2 * k);
}

}  // namespace

void PowerSpectrum(const float* bins, int32_t binCount, float* power) {
  if (WideKernelsAvailable()) {
    PowersWide(bins, binCount, power);
  } else {
    PowersPortable(bins, binCount, power);
  }
}

namespace {

// How the averaged power of a unit becomes its values: times the factor, or its root times the
// factor (and, for the amplitude unit, times sqrt 2 after bin 0's correction).
enum class AveragedKind { kScaled, kRooted, kRootedTimesSqrt2 };

// False for an unknown unit.
bool AveragedScaleFor(int32_t spectrumUnit, int32_t binCount, double s1, double s2, double sampleRate, float& factor,
                      AveragedKind& kind) {
  switch (static_cast<SpectrumUnitCode>(spectrumUnit)) {
    case SpectrumUnitCode::kPower:
      factor = static_cast<float>(2.0 / (s1 * s1));
      kind = AveragedKind::kScaled;
      return true;
    case SpectrumUnitCode::kRms:
      factor = static_cast<float>(std::sqrt(2.0) / s1);
      kind = AveragedKind::kRooted;
      return true;
    case SpectrumUnitCode::kAmplitude:
      factor = static_cast<float>(std::sqrt(2.0) / s1);
      kind = AveragedKind::kRootedTimesSqrt2;
      return true;
    case SpectrumUnitCode::kPsd:
      factor = static_cast<float>(2.0 / (sampleRate * s2));
      kind = AveragedKind::kScaled;
      return true;
    case SpectrumUnitCode::kRmssd:
      factor = static_cast<float>(std::sqrt(2.0) / std::sqrt(s2 * sampleRate));
      kind = AveragedKind::kRooted;
      return true;
    case SpectrumUnitCode::kEsd:
      factor = static_cast<float>((2.0 / (sampleRate * s2)) * (2.0 * binCount - 2.0) / sampleRate);
      kind = AveragedKind::kScaled;
      return true;
    default: return false;
  }
}

// One float of a bin above 0.
template <AveragedKind kKind>
BRELIX_ALWAYS_INLINE float AveragedValue(float power, float factor) {
  if constexpr (kKind == AveragedKind::kScaled) return power * factor;
  if constexpr (kKind == AveragedKind::kRooted) return std::sqrt(power) * factor;
  return (std::sqrt(power) * factor) * kSqrt2;
}

template <AveragedKind kKind>
__attribute__((target("avx2"), always_inline)) inline __m256 AveragedVector(__m256 power, __m256 factor) {
  if constexpr (kKind == AveragedKind::kScaled) return _mm256_mul_ps(power, factor);
  if constexpr (kKind == AveragedKind::kRooted) return _mm256_mul_ps(_mm256_sqrt_ps(power), factor);
  return _mm256_mul_ps(_mm256_mul_ps(_mm256_sqrt_ps(power), factor), _mm256_set1_ps(kSqrt2));
}

// The values of bins 1 .. B-1 with the largest float square of each block kept for the peak
// search, as the one-frame scaling keeps them; bin 0 gets the plain first step (power times the
// factor, or its root times the factor), which the caller corrects. power may be output.
template <AveragedKind kKind>
__attribute__((target("avx2"))) void ScaleAveragedWithBlocks(const float* power, int32_t binCount, float factorValue,
                                                             float* output, SquareBlocks& blocks) {
  const int32_t blockBins = SquareBlocks::BlockBinsFor(binCount);
  const int32_t blockCount = (binCount - 1) / blockBins;
  const __m256 factor = _mm256_set1_ps(factorValue);
  SquareBlocksWriter writer(blocks);
  for (int i = 0; i < 2; ++i) {
    output[i] = kKind == AveragedKind::kScaled ? power[i] * factorValue : std::sqrt(power[i]) * factorValue;
  }
  const float* in = power + 2;
  float* out = output + 2;
  for (int32_t b = 0; b < blockCount; ++b) {
    __m256 largest0 = _mm256_setzero_ps(), largest1 = _mm256_setzero_ps();
    for (int32_t i = 0; i < blockBins; i += 16, in += 32, out += 32) {
      const __m256 v0 = AveragedVector<kKind>(_mm256_loadu_ps(in), factor);
      const __m256 v1 = AveragedVector<kKind>(_mm256_loadu_ps(in + 8), factor);
      const __m256 v2 = AveragedVector<kKind>(_mm256_loadu_ps(in + 16), factor);
      const __m256 v3 = AveragedVector<kKind>(_mm256_loadu_ps(in + 24), factor);
      _mm256_storeu_ps(out, v0);
      _mm256_storeu_ps(out + 8, v1);
      _mm256_storeu_ps(out + 16, v2);
      _mm256_storeu_ps(out + 24, v3);
      // a NaN square keeps the maximum
      largest0 = _mm256_max_ps(_mm256_hadd_ps(_mm256_mul_ps(v0, v0), _mm256_mul_ps(v1, v1)), largest0);
      largest1 = _mm256_max_ps(_mm256_hadd_ps(_mm256_mul_ps(v2, v2), _mm256_mul_ps(v3, v3)), largest1);
    }
    writer.Store(b, _mm256_max_ps(largest0, largest1));
  }
  for (int32_t i = 2 + 2 * blockCount * blockBins; i < 2 * binCount; ++i) {
    output[i] = AveragedValue<kKind>(power[i], factorValue);
  }
  writer.Finish(blockCount, blockBins);
}

}  // namespace

void ScaleAveragedSpectrum(const float* power, int32_t binCount, double s1, double s2, double sampleRate,
                           int32_t spectrumUnit, float* output, SquareBlocks* blocks) {
  if (blocks != nullptr) blocks->filled = false;
  if (binCount <= 0) return;
  float factor = 1.0f;
  AveragedKind kind = AveragedKind::kScaled;
  if (!AveragedScaleFor(spectrumUnit, binCount, s1, s2, sampleRate, factor, kind)) return;
  const int32_t floats = 2 * binCount;
  const bool wide = WideKernelsAvailable();
  if (wide && blocks != nullptr) {
    switch (kind) {
      case AveragedKind::kScaled:
        ScaleAveragedWithBlocks<AveragedKind::kScaled>(power, binCount, factor, output, *blocks);
        break;
      case AveragedKind::kRooted:
        ScaleAveragedWithBlocks<AveragedKind::kRooted>(power, binCount, factor, output, *blocks);
        break;
      case AveragedKind::kRootedTimesSqrt2:
        ScaleAveragedWithBlocks<AveragedKind::kRootedTimesSqrt2>(power, binCount, factor, output, *blocks);
        break;
    }
  } else if (kind == AveragedKind::kScaled) {
    if (wide) {
      TimesFactorWide(power, floats, factor, output);
    } else {
      TimesFactorPortable(power, floats, factor, output);
    }
  } else if (wide) {
    RootTimesFactorWide(power, floats, factor, output);
  } else {
    RootTimesFactorPortable(power, floats, factor, output);
  }
  // Bin 0: halved when scaled, otherwise divided by sqrt 2; the amplitude unit then takes sqrt 2
  // on every float (on bins 1 .. B-1 the block pass has taken it already).
  if (kind == AveragedKind::kScaled) {
    MultiplyAll(output, 2, 0.5f);
    return;
  }
  output[0] /= kSqrt2;
  output[1] /= kSqrt2;
  if (kind == AveragedKind::kRootedTimesSqrt2) MultiplyAll(output, wide && blocks != nullptr ? 2 : floats, kSqrt2);
}

}  // namespace brelix
