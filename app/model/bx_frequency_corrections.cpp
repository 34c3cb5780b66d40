/*
 * Answers rate questions from constant tables built on first use. The analysis-rate table drives
 * the resampling checks, the fallback choice and the list of rates that allow integration, so a
 * change to a row reaches all of them. Sensitivity factors and span conversion stand apart from
 * it.
 */
#include "app/model/bx_frequency_corrections.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {
namespace {

constexpr double kSpanFactor = 2.56;

// Each row starts with its own key, which getProperFFTFrequency relies on when it falls back to
// the front. The entries are whole divisions of the key: 44100 / 6 = 7350 and 44100 / 84 = 525.
const std::map<int64_t, std::vector<int64_t>>& analysisRates() {
  static const std::map<int64_t, std::vector<int64_t>> table{
      {48000, {48000, 24000, 12000, 6000, 3000, 1500, 750}},
      {44100, {44100, 22050, 11025, 7350, 3675, 1575, 525}},
      {32000, {32000, 16000, 8000, 4000, 2000, 1000, 500}},
      {22050, {22050, 11025, 7350, 3675, 1575, 525}},
      {16000, {16000, 8000, 4000, 2000, 1000, 500}},
      {11025, {11025, 3675, 1575, 525}},
      {8000, {8000, 4000, 2000, 1000, 500}},
  };
  return table;
}

bool contains(const std::vector<int64_t>& list, int64_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

const std::vector<int64_t>& BXFrequencyCorrections::defaultSampleFrequencys() {
  static const std::vector<int64_t> rates{48000, 44100, 32000, 22050, 16000, 11025, 8000};
  return rates;
}

const std::map<int64_t, double>& BXFrequencyCorrections::defaultSensitivityCorrections() {
  static const std::map<int64_t, double> factors{
      {8000, 1.03214014},  {11025, 1.02972268}, {16000, 1.02574687}, {22050, 1.02091196},
      {32000, 1.01296033}, {44100, 1.00329051}, {48000, 1.0},
  };
  return factors;
}

double BXFrequencyCorrections::frequencyCorrection(int64_t rate) {
  const auto& factors = defaultSensitivityCorrections();
  if (auto it = factors.find(rate); it != factors.end()) return it->second;
  // The line is not clamped: 10000 gives about 1.0305, while 96000 gives about 0.9618, below 1.
  return static_cast<double>(rate) * -7.9915858e-7 + 1.03853340739;
}

std::vector<int64_t> BXFrequencyCorrections::getFFTFrequencyForSampleFrequency(int64_t rate) {
  const auto& table = analysisRates();
  if (auto it = table.find(rate); it != table.end()) return it->second;
  return {rate};
}

int64_t BXFrequencyCorrections::getProperFFTFrequency(int64_t rate, int64_t wanted) {
  const auto row = getFFTFrequencyForSampleFrequency(rate);
  return contains(row, wanted) ? wanted : row.front();
}

bool BXFrequencyCorrections::isFrequencyResampleAvailable(int64_t rate, int64_t analysisRate) {
  return rate == analysisRate || contains(getFFTFrequencyForSampleFrequency(rate), analysisRate);
}

bool BXFrequencyCorrections::isCalculusHighPassAvailable(int64_t rate) {
  // Joins three rows once. Lower default rates get in as entries of these: 22050 and 11025 through
  // 44100, 16000 and 8000 through 32000. The at() call throws if one of the three keys leaves the
  // table.
  static const std::vector<int64_t> rates = [] {
    std::vector<int64_t> all;
    for (int64_t row : {48000, 44100, 32000}) {
      const auto& entries = analysisRates().at(row);
      all.insert(all.end(), entries.begin(), entries.end());
    }
    return all;
  }();
  return contains(rates, rate);
}

std::vector<double> BXFrequencyCorrections::getSampleSpansAvailable() {
  std::vector<double> spans;
  for (int64_t rate : defaultSampleFrequencys()) spans.push_back(static_cast<double>(rate) / kSpanFactor);
  return spans;
}

int64_t BXFrequencyCorrections::getSampleFrequencyBySpan(double span) {
  // Rounding recovers the whole rate from a span that went through a division: 18750 x 2.56 =
  // 48000.
  const double rate = std::round(span * kSpanFactor);  // halves away from zero
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  // Infinities pass here and end at the limits.
  if (std::isnan(rate)) return 0;
  // 2^63 is the first double beyond int64_t's range.
  constexpr double kLimit = 9223372036854775808.0;
  if (rate >= kLimit) return std::numeric_limits<int64_t>::max();
  // Strictly less, because -2^63 itself fits in int64_t.
  if (rate < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rate);
}

}  // namespace quorvane
