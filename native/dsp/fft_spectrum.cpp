#include "native/dsp/fft_spectrum.h"

#include <cmath>
#include <cstring>

namespace brelix {
namespace {

constexpr float kTwoPi = 6.283185f;
constexpr float kSqrt2 = 1.41421356f;

void MultiplyAll(float* values, int32_t count, float factor) {
  for (int32_t i = 0; i < count; ++i) values[i] *= factor;
}

// X := X |X|: the magnitude becomes |X|^2, the phase stays.
void SquareMagnitudes(float* bins, int32_t binCount) {
  for (int32_t k = 0; k < binCount; ++k) {
    const float re = bins[2 * k], im = bins[2 * k + 1];
    const float magnitude = std::sqrt(re * re + im * im);
    bins[2 * k] = re * magnitude;
    bins[2 * k + 1] = im * magnitude;
  }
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

void AverageLinear(float* average, const float* fresh, int32_t count, int32_t k) {
  if (k <= 0) {
    std::memmove(average, fresh, static_cast<std::size_t>(count) * sizeof(float));
    return;
  }
  const float weight = static_cast<float>(k);
  const float divisor = static_cast<float>(k + 1);
  for (int32_t i = 0; i < count; ++i) average[i] = (weight * average[i] + fresh[i]) / divisor;
}

void AverageExponential(float* average, const float* fresh, int32_t count, int32_t k, float alpha) {
  if (k <= 0) {
    std::memmove(average, fresh, static_cast<std::size_t>(count) * sizeof(float));
    return;
  }
  const float keep = 1.0f - alpha;
  for (int32_t i = 0; i < count; ++i) average[i] = alpha * fresh[i] + keep * average[i];
}

void AveragePeakHold(float* average, const float* fresh, int32_t count, int32_t k) {
  if (k <= 0) {
    std::memmove(average, fresh, static_cast<std::size_t>(count) * sizeof(float));
    return;
  }
  for (int32_t i = 0; i + 1 < count; i += 2) {
    const float freshSquare = fresh[i] * fresh[i] + fresh[i + 1] * fresh[i + 1];
    const float averageSquare = average[i] * average[i] + average[i + 1] * average[i + 1];
    if (freshSquare > averageSquare) {
      average[i] = fresh[i];
      average[i + 1] = fresh[i + 1];
    }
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

void ScaleSpectrum(float* bins, int32_t binCount, double s1, double s2, double sampleRate, int32_t spectrumUnit) {
  if (binCount <= 0) return;
  const int32_t floats = 2 * binCount;
  const float amplitudeFactor = static_cast<float>(std::sqrt(2.0) / s1);
  const float densityFactor = static_cast<float>(std::sqrt(2.0) / std::sqrt(s2 * sampleRate));
  switch (static_cast<SpectrumUnitCode>(spectrumUnit)) {
    case SpectrumUnitCode::kPower:
      MultiplyAll(bins, floats, amplitudeFactor);
      SquareMagnitudes(bins, binCount);
      MultiplyAll(bins, 2, 0.5f);
      break;
    case SpectrumUnitCode::kRms:
      MultiplyAll(bins, floats, amplitudeFactor);
      bins[0] /= kSqrt2;
      bins[1] /= kSqrt2;
      break;
    case SpectrumUnitCode::kAmplitude:
      MultiplyAll(bins, floats, amplitudeFactor);
      bins[0] /= kSqrt2;
      bins[1] /= kSqrt2;
      MultiplyAll(bins, floats, kSqrt2);
      break;
    case SpectrumUnitCode::kPsd:
      MultiplyAll(bins, floats, densityFactor);
      SquareMagnitudes(bins, binCount);
      MultiplyAll(bins, 2, 0.5f);
      break;
    case SpectrumUnitCode::kRmssd:
      MultiplyAll(bins, floats, densityFactor);
      bins[0] /= kSqrt2;
      bins[1] /= kSqrt2;
      break;
    case SpectrumUnitCode::kEsd:
      MultiplyAll(bins, floats, densityFactor);
      SquareMagnitudes(bins, binCount);
      MultiplyAll(bins, floats, static_cast<float>((2.0 * binCount - 2.0) / sampleRate));
      MultiplyAll(bins, 2, 0.5f);
      break;
    default: break;
  }
}

void ScaleAveragedSpectrum(const float* power, int32_t binCount, double s1, double s2, double sampleRate,
                           int32_t spectrumUnit, float* output) {
  if (binCount <= 0) return;
  const int32_t floats = 2 * binCount;
  auto scaled = [&](float factor) {
    for (int32_t i = 0; i < floats; ++i) output[i] = power[i] * factor;
  };
  auto rooted = [&](float factor) {
    for (int32_t i = 0; i < floats; ++i) output[i] = std::sqrt(power[i]) * factor;
  };
  switch (static_cast<SpectrumUnitCode>(spectrumUnit)) {
    case SpectrumUnitCode::kPower:
      scaled(static_cast<float>(2.0 / (s1 * s1)));
      MultiplyAll(output, 2, 0.5f);
      break;
    case SpectrumUnitCode::kRms:
      rooted(static_cast<float>(std::sqrt(2.0) / s1));
      output[0] /= kSqrt2;
      output[1] /= kSqrt2;
      break;
    case SpectrumUnitCode::kAmplitude:
      rooted(static_cast<float>(std::sqrt(2.0) / s1));
      output[0] /= kSqrt2;
      output[1] /= kSqrt2;
      MultiplyAll(output, floats, kSqrt2);
      break;
    case SpectrumUnitCode::kPsd:
      scaled(static_cast<float>(2.0 / (sampleRate * s2)));
      MultiplyAll(output, 2, 0.5f);
      break;
    case SpectrumUnitCode::kRmssd:
      rooted(static_cast<float>(std::sqrt(2.0) / std::sqrt(s2 * sampleRate)));
      output[0] /= kSqrt2;
      output[1] /= kSqrt2;
      break;
    case SpectrumUnitCode::kEsd:
      scaled(static_cast<float>((2.0 / (sampleRate * s2)) * (2.0 * binCount - 2.0) / sampleRate));
      MultiplyAll(output, 2, 0.5f);
      break;
    default: break;
  }
}

}  // namespace brelix
