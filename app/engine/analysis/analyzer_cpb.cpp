#include "app/engine/analysis/analyzer_cpb.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/model/axis_setting.h"
#include "app/model/preference.h"
#include "app/model/unit_converter.h"

namespace quorvane {
namespace {

int positionOf(const std::vector<std::string>& labels, const std::string& label) {
  auto it = std::find(labels.begin(), labels.end(), label);
  return it == labels.end() ? -1 : static_cast<int>(it - labels.begin());
}

}  // namespace

AnalyzerCPB::AnalyzerCPB() : cpbResult(std::make_shared<const CPBResult>()) {}

void AnalyzerCPB::onStart(const SignalProfile& signal, const AnalysisProfile& given, const Preference& preference) {
  signalProfile = signal;
  profile.copy(given);
  nativeContext.reset();

  const PhysicalQuantity reference = preference.levelRefPre;
  const auto converter = UnitConverter::byUnits(signal.unit, reference.u);
  const bool power = profile.cpbSpec == SpectrumUnit::power;
  if (!converter) {
    // Power values are squares: 10 log10 keeps the level of a band the same in every value kind.
    if (power) {
      toDb = [](double v) { return 10 * AxisSetting::log10(v); };
    } else {
      toDb = [](double v) { return 20 * AxisSetting::log10(v); };
    }
  } else if (power) {
    toDb = [c = *converter, ref = reference.v](double v) {
      return 20 * AxisSetting::log10(c.convert(std::sqrt(std::fabs(v))) / ref);
    };
  } else {
    toDb = [c = *converter, ref = reference.v](double v) { return 20 * AxisSetting::log10(c.convert(v) / ref); };
  }

  // The level function is in place before the native side is asked, so it exists even when the
  // library cannot be bound.
  const auto& labels = NativeCPBContext::getCenterFreqsAvailable(profile.cpbMode);
  const int first = positionOf(labels, profile.cpbStart);
  const int last = positionOf(labels, profile.cpbEnd);
  const int rate = static_cast<int>(std::clamp<int64_t>(signal.rate, 1, INT_MAX));
  nativeContext = NativeCPBContext::byAnalysis(rate, signal.unit, profile.cpbAvg, first, last, profile.cpbSpec,
                                               profile.cpbWeight, profile.cpbMode);
  nativeUnit = nativeContext->outputUnit();
  bandCentres = nativeContext->getResultX();
  cpbResult = std::make_shared<const CPBResult>(CPBResult{bandCentres, {}, "Hz", unit()});
}

void AnalyzerCPB::onReceive(const SharedSamples& values, int64_t count, BlockTime) {
  if (!nativeContext || !nativeContext->hasContext()) return;
  count = blockCount(values, count);
  if (count <= 0) return;
  if (count == static_cast<int64_t>(values->size())) {
    nativeContext->calculate(*values);
  } else {
    // Only the values that belong to the block, not the padding behind them.
    nativeContext->calculate(std::vector<double>(values->begin(), values->begin() + count));
  }
  if (nativeContext->isCalculated()) {
    cpbResult = std::make_shared<const CPBResult>(CPBResult{bandCentres, nativeContext->getResult(), "Hz", unit()});
  }
}

void AnalyzerCPB::onStop() { nativeContext.reset(); }

std::string AnalyzerCPB::unit() const {
  switch (profile.cpbWeight) {
    case AcousticWeightingMode::A: return nativeUnit + " (A)";
    case AcousticWeightingMode::B: return nativeUnit + " (B)";
    case AcousticWeightingMode::C: return nativeUnit + " (C)";
    case AcousticWeightingMode::D: return nativeUnit + " (D)";
    case AcousticWeightingMode::N: break;
  }
  return nativeUnit;
}

}  // namespace quorvane
