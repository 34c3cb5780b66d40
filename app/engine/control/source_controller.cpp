/*
 * Helpers shared by the live and replay controllers: finding an analyzer's channel, choosing the
 * unit a signal is shown in, and turning interleaved raw samples into calibrated values.
 * Conversion brings each sample to a common 24-bit scale, applies the sensitivity and, for
 * sensors, divides by a correction that depends on the sample rate.
 */
#include "app/engine/control/source_controller.h"

#include <algorithm>
#include <stdexcept>

#include "app/model/bx_frequency_corrections.h"
#include "app/model/preference.h"
#include "app/model/unit_manager.h"

namespace quorvane {

int64_t SourceController::analyzerChannelIndex(const Analyzer* analyzer) const {
  for (size_t i = 0; i < analyzerGroups.size(); ++i) {
    const auto& members = analyzerGroups[i]->analyzers;
    if (std::find(members.begin(), members.end(), analyzer) != members.end()) return static_cast<int64_t>(i);
  }
  return -1;
}

ShownUnit shownUnitFor(const std::string& unit, const Preference& preference) {
  const auto& units = UnitManager::instance();
  const Unit* found = units.getUnit(unit);
  const std::string shown = found ? preference.getShownUnitByType(found->category()) : unit;
  const Unit* shownUnit = units.getUnit(shown);
  // An unknown unit was passed through as shown, so it ends here and keeps its own name. A
  // non-linear preference such as decibels is refused here too.
  if (shown == unit || (shownUnit && !shownUnit->linear())) return {unit, std::nullopt};
  auto converter = UnitConverter::byUnits(unit, shown);
  if (!converter) return {unit, std::nullopt};
  return {shown, std::move(converter)};
}

int64_t WaveToValue::scaleTo24Bits(int32_t sample, SampleFormat format) {
  const int64_t v = sample;
  switch (format) {
    case SampleFormat::PCM8: return v * 65536;
    case SampleFormat::PCM16: return v * 256;
    case SampleFormat::PCM24: return v;
    // For example, -255 becomes 0 and -257 becomes -1.
    case SampleFormat::PCM32: return v / 256;  // truncates toward zero
  }
  return v;
}

std::vector<double> WaveToValue::convert(std::span<const int32_t> block, int64_t channelCount, int64_t countPerCh,
                                         int64_t channel) const {
  // Dividing the block size avoids overflow in countPerCh x channelCount, and testing channelCount
  // first keeps the divisor positive. Ten samples in 4 channels hold 2 whole frames, so asking for
  // 3 throws.
  if (channelCount < 1 || countPerCh < 0 || channel < 0 || channel >= channelCount ||
      countPerCh > static_cast<int64_t>(block.size()) / channelCount) {
    throw std::invalid_argument("The block does not hold " + std::to_string(countPerCh) + " frames of channel " +
                                std::to_string(channel + 1) + " of " + std::to_string(channelCount));
  }
  const double correction = isSensor ? BXFrequencyCorrections::frequencyCorrection(sampleFrequency) : 1.0;
  std::vector<double> values(static_cast<size_t>(countPerCh));
  // Channel 1 of 3 reads samples 1, 4, 7 and so on.
  const int32_t* sample = block.data() + channel;
  for (auto& value : values) {
    value = sensitivity.convert(static_cast<double>(scaleTo24Bits(*sample, sampleFormat)));
    if (isSensor) value /= correction;
    sample += channelCount;
  }
  return values;
}

}  // namespace quorvane
