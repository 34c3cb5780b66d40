#include "native/dsp/kx_cpb_calculator.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "native/dsp/cpu_features.h"
#include "native/dsp/qel_octave_freq_manager.h"
#include "native/dsp/spectrum_unit_names.h"

namespace brelix {
namespace {

// Above this the block would not fit the int32 lengths of the C interface.
constexpr int32_t kLargestBlock = 1 << 30;

const QelOctaveFreqList& BandList(int32_t bandwidth) {
  return *OctaveFreqManagerInstance().List(bandwidth != 0 ? 1 : 0);
}

// A bin index from a float, kept within [-1, limit] so that absurd rates cannot overflow the cast.
int32_t BinIndex(float value, int32_t limit) {
  if (!(value >= -1.0f)) return -1;
  if (value >= static_cast<float>(limit)) return limit;
  return static_cast<int32_t>(value);
}

}  // namespace

KXCPBCalculatorWithFFT::KXCPBCalculatorWithFFT() : plan_(false) {}

KXCPBCalculatorWithFFT::~KXCPBCalculatorWithFFT() { plan_.Release(); }

int32_t KXCPBCalculatorWithFFT::Init(int32_t bandwidth, double sampleRate, float fLow, float fHigh,
                                     int32_t averageMode) {
  bandwidth_ = bandwidth;
  sampleRate_ = sampleRate;
  const QelOctaveFreqList& list = BandList(bandwidth);
  firstBand_ = list.NearestBand(fLow, false);
  lastBand_ = list.NearestBand(fHigh, false);

  // The time constant counts blocks, not seconds.
  const double tau = averageMode != 0 ? 5.0 : 1.0;
  alpha_ = static_cast<float>(1.0 - std::exp(-1.0 / tau));

  // More than four periods of the lowest band's centre per block, and at least half the rate.
  const double periods = sampleRate / fLow + 0.5;
  const int64_t g = periods < static_cast<double>(kLargestBlock) ? 4 * static_cast<int64_t>(periods) : kLargestBlock;
  int32_t n = 4096;
  while ((n <= g || sampleRate * 0.5 > n) && n < kLargestBlock) n *= 2;
  blockLength_ = n;

  const int32_t bins = n / 2 + 1;
  spectrum_.assign(n + 2, 0.0f);
  power_.assign(bins, 0.0f);
  average_.assign(bins, 0.0f);
  plan_.Init(n, 0, 0);
  window_.Coefficients(n);  // computed here so that no block allocates
  averageCount_ = 0;

  // A bin belongs to a band when its frequency lies within the band's edges, both included.
  const float df = static_cast<float>(sampleRate / n);
  bandBins_.clear();
  for (int32_t band = firstBand_; band <= lastBand_; ++band) {
    float lo = 0;
    float hi = 0;
    list.BandEdges(band, &lo, &hi);
    const int32_t first = BinIndex(std::ceil(lo / df) + 0.1f, bins);
    const int32_t last = BinIndex(std::floor(hi / df) + 0.1f, bins);
    if (first < 0 || first > last) {
      bandBins_.push_back({0, -1});
    } else {
      bandBins_.push_back({first, std::min(last, bins - 1)});
    }
  }
  return n;
}

std::string KXCPBCalculatorWithFFT::UnitName(const char* unit, int32_t spectrumUnit) const {
  return SpectrumUnitName(unit != nullptr ? unit : "", spectrumUnit);
}

namespace {

// The per-bin passes, built twice: portable and for AVX2 (no FMA, so both give the same floats).
struct SpectrumPass {
  const float* block;
  const float* window;
  float* spectrum;
  float* average;
  float* power;
  int32_t n;
  float alpha;
  float density;
  bool first;
};

inline __attribute__((always_inline)) void WindowInto(const SpectrumPass& p) {
  for (int32_t i = 0; i < p.n; ++i) p.spectrum[i] = p.block[i] * p.window[i];
}

inline __attribute__((always_inline)) void AverageAndScale(const SpectrumPass& p) {
  const int32_t bins = p.n / 2 + 1;
  const float* spectrum = p.spectrum;
  float* average = p.average;
  float* power = p.power;
  const float density = p.density;
  if (p.first) {
    for (int32_t k = 0; k < bins; ++k) {
      const float re = spectrum[2 * k];
      const float im = spectrum[2 * k + 1];
      const float magnitude = std::sqrt(re * re + im * im);
      const float squared = magnitude * magnitude;
      average[k] = squared;
      power[k] = squared * density;
    }
  } else {
    const float alpha = p.alpha;
    const float keep = 1.0f - alpha;
    for (int32_t k = 0; k < bins; ++k) {
      const float re = spectrum[2 * k];
      const float im = spectrum[2 * k + 1];
      const float magnitude = std::sqrt(re * re + im * im);
      const float blended = keep * average[k] + alpha * (magnitude * magnitude);
      average[k] = blended;
      power[k] = blended * density;
    }
  }
}

void WindowPortable(const SpectrumPass& p) { WindowInto(p); }
void AverageAndScalePortable(const SpectrumPass& p) { AverageAndScale(p); }
__attribute__((target("avx2"))) void WindowWide(const SpectrumPass& p) { WindowInto(p); }
__attribute__((target("avx2"))) void AverageAndScaleWide(const SpectrumPass& p) { AverageAndScale(p); }

}  // namespace

void KXCPBCalculatorWithFFT::Process(const float* block, int32_t n, float* out) {
  if (n != blockLength_ || n <= 0) return;

  const WindowCoefficients& window = window_.Coefficients(n);
  SpectrumPass pass{block,
                    window.coefficients.data(),
                    spectrum_.data(),
                    average_.data(),
                    power_.data(),
                    n,
                    alpha_,
                    static_cast<float>(2.0 / window.sumOfSquares / sampleRate_),
                    averageCount_ == 0};
  const bool wide = WideKernelsAvailable();

  // Windowed straight into the transform buffer, which then transforms in place.
  wide ? WindowWide(pass) : WindowPortable(pass);
  plan_.Forward(pass.spectrum, pass.spectrum);

  // One pass: squared magnitude, running average, then the one-sided power spectral density in
  // unit^2/Hz (the DC bin has no mirror image).
  wide ? AverageAndScaleWide(pass) : AverageAndScalePortable(pass);
  power_[0] *= 0.5f;
  if (averageCount_ < INT32_MAX) ++averageCount_;

  SumBands(out);
}

// Each band's bins are summed in double precision and rounded to float once; four partial sums
// keep the adds independent.
void KXCPBCalculatorWithFFT::SumBands(float* out) const {
  const double binWidth = sampleRate_ / blockLength_;
  const float* power = power_.data();
  for (size_t i = 0; i < bandBins_.size(); ++i) {
    const int32_t first = bandBins_[i].first;
    const int32_t end = bandBins_[i].last + 1;
    double partial[4] = {0.0, 0.0, 0.0, 0.0};
    int32_t j = first;
    for (; j + 4 <= end; j += 4) {
      for (int32_t k = 0; k < 4; ++k) partial[k] += std::fabs(static_cast<double>(power[j + k]));
    }
    for (; j < end; ++j) partial[0] += std::fabs(static_cast<double>(power[j]));
    out[i] = static_cast<float>(((partial[0] + partial[1]) + (partial[2] + partial[3])) * binWidth);
  }
}

int32_t KXCPBCalculatorWithFFT::CutBand(int32_t bandwidth, double sampleRate) const {
  const QelOctaveFreqList& list = BandList(bandwidth);
  const double nyquist = sampleRate * 0.5;
  int32_t band = 0;
  for (; band < list.BandCount(); ++band) {
    float lo = 0;
    float hi = 0;
    list.BandEdges(band, &lo, &hi);
    if (static_cast<double>(hi) > nyquist) break;
  }
  return band;
}

double OverallAndConvert(float* bands, const QelOctaveFreqList& /*list*/, int32_t first, int32_t last,
                         int32_t spectrumUnit) {
  double sum = 0.0;
  for (int32_t i = 0; i <= last - first; ++i) sum += bands[i];
  if (spectrumUnit == 1 || spectrumUnit == 2) {
    const double factor = spectrumUnit == 2 ? 1.4142135 : 1.0;
    for (int32_t i = 0; i <= last - first; ++i) {
      bands[i] = static_cast<float>(std::sqrt(static_cast<double>(bands[i])) * factor);
    }
  }
  return std::sqrt(sum);
}

}  // namespace brelix
