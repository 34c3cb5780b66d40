#pragma once
// Spectrum arithmetic of the FFT analysis: averaging of power spectra, integration and
// differentiation in the frequency domain, and scaling into the spectrum units.
// Bins are (re, im) float pairs; B = N/2 + 1 bins for a frame of N samples.

#include <cstdint>

namespace brelix {

struct SquareBlocks;

enum class SpectrumUnitCode : int32_t { kPower = 0, kRms = 1, kAmplitude = 2, kPsd = 3, kRmssd = 4, kEsd = 5 };
enum class CalculusCode : int32_t {
  kNone = 0,
  kDoubleDiff = 1,
  kDiff = 2,
  kIntegral = 3,
  kDoubleIntegral = 4,
};
enum class AverageModeCode : int32_t { kLinear = 0, kExponential = 1, kPeakHold = 2 };

// The factor by which a calculus code multiplies the bin of angular frequency omega.
struct CalculusFactor {
  float re;
  float im;
};
CalculusFactor CalculusFactorFor(int32_t calculusType, float omega);
// omega of bin k, in single precision; bin 0 takes the omega of bin 1.
float BinOmega(int32_t k, double df);

// The averages run over `count` floats; at k = 0 the new values are copied.
// average := (k average + fresh) / (k + 1)
void AverageLinear(float* average, const float* fresh, int32_t count, int32_t k);
// average := alpha fresh + (1 - alpha) average
void AverageExponential(float* average, const float* fresh, int32_t count, int32_t k, float alpha);
// Pair by pair the larger squared magnitude wins; ties keep the average.
void AveragePeakHold(float* average, const float* fresh, int32_t count, int32_t k);

// output[k] = input[k] F(omega_k); input may be output.
void ConvertSpectrum(const float* input, int32_t bins, double df, int32_t calculusType, float* output);

// The scaling of one spectrum unit for binCount bins with window sums s1, s2, worked out ahead:
// its factor takes a division and a root, which a frame can work out while its transform runs.
struct SpectrumScale {
  int32_t binCount = 0;
  bool known = false;           // false for an unknown unit, whose bins are copied unscaled
  float factor = 1.0f;          // amplitude or density factor
  bool squared = false;         // X := X |X|
  float afterSquare = 1.0f;     // esd: times the frame duration
  bool afterSquareSet = false;  // whether afterSquare applies
  bool timesSqrt2 = false;      // amplitude: every float times sqrt 2 after the bin 0 correction
  int32_t blockBins = 0;        // the peak search's blocks over these bins (SquareBlocks)
  int32_t blockCount = 0;
};
SpectrumScale PrepareSpectrumScale(int32_t binCount, double s1, double s2, double sampleRate, int32_t spectrumUnit);

// Complex amplitude bins in place, with window sums s1, s2.
void ScaleSpectrum(float* bins, int32_t binCount, double s1, double s2, double sampleRate, int32_t spectrumUnit);
// The same from input into output (input may be output); an unknown unit copies the bins. With
// blocks, the peak search's first pass over the output is filled in on the way where it can be
// (blocks->filled tells).
void ScaleSpectrum(const float* input, float* output, int32_t binCount, double s1, double s2, double sampleRate,
                   int32_t spectrumUnit, SquareBlocks* blocks = nullptr);
// The same with the scaling worked out ahead.
void ScaleSpectrum(const float* input, float* output, const SpectrumScale& scale, SquareBlocks* blocks = nullptr);

// Units whose bins 1 .. B-1 scale float by float, x := (x * factor) * after (the second product
// only when timesAfter), give their factors here; false for the other units.
bool LinearSpectrumScale(double s1, double s2, double sampleRate, int32_t spectrumUnit, float& factor, float& after,
                         bool& timesAfter);

// power[k] := (|bins[k]|^2, 0) for B bins; bins may be power.
void PowerSpectrum(const float* bins, int32_t binCount, float* power);

// Power bins (real parts; imaginary parts zero) into `output`; power may be output.
// An unknown unit leaves output untouched. With blocks, the peak search's first pass over the
// output is filled in on the way where it can be (blocks->filled tells).
void ScaleAveragedSpectrum(const float* power, int32_t binCount, double s1, double s2, double sampleRate,
                           int32_t spectrumUnit, float* output, SquareBlocks* blocks = nullptr);

}  // namespace brelix
