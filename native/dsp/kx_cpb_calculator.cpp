#include "native/dsp/kx_cpb_calculator.h"

#include <algorithm>
#include <climits>
#include <cmath>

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
  windowed_.assign(n, 0.0f);
  spectrum_.assign(n + 2, 0.0f);
  power_.assign(bins, 0.0f);
  average_.assign(bins, 0.0f);
  binPower_.assign(bins, 0.0);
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
  // Widest bands first, so that the side-by-side sums finish close together.
  bandOrder_.resize(bandBins_.size());
  for (size_t i = 0; i < bandOrder_.size(); ++i) bandOrder_[i] = static_cast<int32_t>(i);
  std::stable_sort(bandOrder_.begin(), bandOrder_.end(), [this](int32_t a, int32_t b) {
    return bandBins_[a].last - bandBins_[a].first > bandBins_[b].last - bandBins_[b].first;
  });
  return n;
}

std::string KXCPBCalculatorWithFFT::UnitName(const char* unit, int32_t spectrumUnit) const {
  return SpectrumUnitName(unit != nullptr ? unit : "", spectrumUnit);
}

void KXCPBCalculatorWithFFT::Process(const float* block, int32_t n, float* out) {
  if (n != blockLength_ || n <= 0) return;
  const int32_t bins = n / 2 + 1;

  const WindowCoefficients& window = window_.Coefficients(n);
  const float* w = window.coefficients.data();
  float* windowed = windowed_.data();
  for (int32_t i = 0; i < n; ++i) windowed[i] = block[i] * w[i];

  float* spectrum = spectrum_.data();
  plan_.Forward(windowed, spectrum);

  // One pass: squared magnitude, running average, then the one-sided power spectral density in
  // unit^2/Hz (the DC bin has no mirror image).
  const float density = static_cast<float>(2.0 / window.sumOfSquares / sampleRate_);
  float* power = power_.data();
  float* average = average_.data();
  if (averageCount_ == 0) {
    for (int32_t k = 0; k < bins; ++k) {
      const float re = spectrum[2 * k];
      const float im = spectrum[2 * k + 1];
      const float magnitude = std::sqrt(re * re + im * im);
      const float squared = magnitude * magnitude;
      average[k] = squared;
      power[k] = squared * density;
    }
  } else {
    const float alpha = alpha_;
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
  power[0] *= 0.5f;
  if (averageCount_ < INT32_MAX) ++averageCount_;

  SumBands(out);
}

// Each band's sum runs in bin order with a float accumulator (a double product per bin). That chain
// is latency-bound, so several bands are summed side by side; each one keeps its own order.
void KXCPBCalculatorWithFFT::SumBands(float* out) {
  constexpr int kLanes = 8;
  // n is a power of two, so p * rate / n equals p * (rate / n) exactly.
  const double binWidth = sampleRate_ / blockLength_;
  const float* density = power_.data();
  double* power = binPower_.data();  // the bin powers, mean square per bin
  const int32_t bins = static_cast<int32_t>(power_.size());
  for (int32_t k = 0; k < bins; ++k) power[k] = std::fabs(static_cast<double>(density[k])) * binWidth;
  const int32_t bandCount = static_cast<int32_t>(bandBins_.size());

  const double* next[kLanes];
  int32_t left[kLanes];
  int32_t band[kLanes];
  float sum[kLanes];
  int32_t nextBand = 0;
  int32_t active = 0;
  auto start = [&](int lane) {
    while (nextBand < bandCount) {
      const int32_t b = bandOrder_[nextBand++];
      const BinRange& range = bandBins_[b];
      if (range.last >= range.first) {
        next[lane] = power + range.first;
        left[lane] = range.last - range.first + 1;
        band[lane] = b;
        sum[lane] = 0.0f;
        return true;
      }
      out[b] = 0.0f;  // no bin lies inside this band
    }
    // An idle lane sums bin 0 onward and its result is dropped.
    next[lane] = power;
    left[lane] = INT32_MAX;
    band[lane] = -1;
    sum[lane] = 0.0f;
    return false;
  };
  for (int lane = 0; lane < kLanes; ++lane) active += start(lane) ? 1 : 0;

  while (active > 0) {
    int32_t steps = INT32_MAX;
    for (int lane = 0; lane < kLanes; ++lane) steps = std::min(steps, left[lane]);
    for (int32_t j = 0; j < steps; ++j) {
      for (int lane = 0; lane < kLanes; ++lane) {
        sum[lane] = static_cast<float>(static_cast<double>(sum[lane]) + next[lane][j]);
      }
    }
    for (int lane = 0; lane < kLanes; ++lane) {
      if (band[lane] < 0) continue;  // idle lanes keep reading from bin 0
      next[lane] += steps;
      left[lane] -= steps;
      if (left[lane] == 0) {
        out[band[lane]] = sum[lane];
        --active;
        active += start(lane) ? 1 : 0;
      }
    }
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
