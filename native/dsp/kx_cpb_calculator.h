#pragma once
// Constant-percentage-bandwidth (octave band) analysis built on FFT power spectra: each block is
// Hann-windowed, transformed, exponentially averaged with the earlier blocks, scaled to a one-sided
// power spectral density and summed over the FFT bins inside each 1/1- or 1/3-octave band.

#include <cstdint>
#include <string>
#include <vector>

#include "native/dsp/fft_plan_holder.h"
#include "native/dsp/qel_octave_freq_list.h"
#include "native/dsp/qel_win_hanning.h"

namespace brelix {

class KXCPBCalculator {
 public:
  virtual ~KXCPBCalculator() = default;
  // Selects the band list (0: 1/1 octave, otherwise 1/3), the bands nearest fLow and fHigh and the
  // averaging (0 fast, otherwise slow); returns N, the samples each Process call needs.
  virtual int32_t Init(int32_t bandwidth, double sampleRate, float fLow, float fHigh, int32_t averageMode) = 0;
  // The unit of the band values for a spectrum-unit code (0 power, 1 RMS, 2 peak).
  virtual std::string UnitName(const char* unit, int32_t spectrumUnit) const = 0;
  // Analyses one block of N samples into lastBand - firstBand + 1 band powers (mean square).
  virtual void Process(const float* block, int32_t n, float* out) = 0;
  // The first band whose upper edge lies above half the sample rate; the band count when none does.
  virtual int32_t CutBand(int32_t bandwidth, double sampleRate) const = 0;
};

class KXCPBCalculatorWithFFT final : public KXCPBCalculator {
 public:
  KXCPBCalculatorWithFFT();
  ~KXCPBCalculatorWithFFT() override;
  KXCPBCalculatorWithFFT(const KXCPBCalculatorWithFFT&) = delete;
  KXCPBCalculatorWithFFT& operator=(const KXCPBCalculatorWithFFT&) = delete;

  int32_t Init(int32_t bandwidth, double sampleRate, float fLow, float fHigh, int32_t averageMode) override;
  std::string UnitName(const char* unit, int32_t spectrumUnit) const override;
  void Process(const float* block, int32_t n, float* out) override;
  int32_t CutBand(int32_t bandwidth, double sampleRate) const override;

  int32_t firstBand() const { return firstBand_; }
  int32_t lastBand() const { return lastBand_; }
  float alpha() const { return alpha_; }
  int32_t averageCount() const { return averageCount_; }

 private:
  // The FFT bins [first, last] that a band sums; empty when last < first.
  struct BinRange {
    int32_t first;
    int32_t last;
  };

  void SumBands(float* out) const;

  int32_t bandwidth_ = 0;
  int32_t firstBand_ = 0;
  int32_t lastBand_ = -1;
  double sampleRate_ = 0.0;
  FFTPlanHolder plan_;
  QelWinHanning window_;
  float alpha_ = 0.5f;
  std::vector<float> power_;
  std::vector<float> spectrum_;
  std::vector<float> average_;
  int32_t averageCount_ = 0;
  int32_t blockLength_ = 0;
  std::vector<BinRange> bandBins_;
};

// The overall RMS of bands first ... last (the square root of the sum of their powers); then turns
// each band power into the value of spectrumUnit: 1 RMS, 2 peak (RMS times sqrt 2), other codes keep
// the power.
double OverallAndConvert(float* bands, const QelOctaveFreqList& list, int32_t first, int32_t last,
                         int32_t spectrumUnit);

}  // namespace brelix
