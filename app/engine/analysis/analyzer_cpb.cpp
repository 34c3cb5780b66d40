#include "app/engine/analysis/analyzer_cpb.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/engine/analysis/level_reference.h"
#include "app/model/preference.h"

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

  // The bands take the overall level's reference, so a band and the overall level of one tone
  // read alike. A unit with no level reference (force, voltage) is read in dB of one of itself.
  LevelReference reference = levelReferenceOf(signal.unit, preference);
  if (!reference.usable()) {
    reference.reference = PhysicalQuantity{1, signal.unit};
    reference.converter = [](double x) { return x; };
  }
  // Power values are squares of the band's RMS. A silent band has no level: 0 gives -inf.
  if (profile.cpbSpec == SpectrumUnit::power) {
    toDb = [reference](double v) { return reference.level(std::sqrt(std::fabs(v))); };
  } else {
    toDb = [reference](double v) { return reference.level(std::fabs(v)); };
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
