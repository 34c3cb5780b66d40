/*
 * Turns a stream of main peaks into one result per schedule point. candidateStart holds the state:
 * while it is empty a suitable peak opens a window, and while it is set each peak breaks the
 * window, is waited out, or ends it with a result or a refusal. The stored results then give the
 * proposed sensitivities, by ratio for linear units and by dB difference for level units.
 */
#include "app/engine/calibration/calibration_recorder.h"

#include <algorithm>
#include <cmath>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer_freq.h"
#include "app/model/local_date_time.h"
#include "app/model/number_text.h"
#include "app/model/unit.h"

namespace quorvane {
namespace {

bool usable(double x) { return std::isfinite(x) && x > 0; }

// Fractions are cut off, so 5.9 s counts as 5 and a stableTime of 5.5 is reached only at 6 s.
int64_t wholeSeconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 1000000;
}

}  // namespace

void CalibrationRecorder::onStart(AnalyzerFreq& freqAnalyzer, const AnalysisProfile& profile) {
  freqAnalyzer.resultCallback = [this](double f, const std::string& fu, double a, const std::string& au) {
    onFrequencyResultUpdated(f, fu, a, au);
  };
  converter = UnitConverter::byUnits(freqAnalyzer.amplitudeUnit, schedule.unit);
  levelsInDecibels_ = schedule.isLevelUnit() && !converter;
  stableTime = profile.calStableTime;
  stableAmp = profile.calStableAmp;
  stableFreq = profile.calStableFreq;
  refusal.clear();
  // This also clears running, so start() has to follow onStart() before peaks are taken.
  reset();
}

void CalibrationRecorder::closeWindow() {
  candidateStart.reset();
  candidateFreq = 0;
  candidateAmp = 0;
  candidateIndex = -1;
}

void CalibrationRecorder::reset() {
  closeWindow();
  running = false;
}

bool CalibrationRecorder::isAmpDiffTooBig(double a0, double a) const {
  if (a0 == 0 || a == 0 || !std::isfinite(a)) return true;
  const double difference = std::abs(a0 - a);
  if (difference < 1e-7) return false;
  // With stableAmp at -20 and a first level of 1.0, a change of 0.05 is about -26 dB and passes,
  // while 0.2 is about -14 dB and is too big.
  return 20 * std::log10(difference / a0) > stableAmp;
}

bool CalibrationRecorder::satisfyStableRequirement(std::chrono::steady_clock::time_point start,
                                                   std::chrono::steady_clock::time_point now) const {
  return static_cast<double>(wholeSeconds(now - start)) >= stableTime;
}

double CalibrationRecorder::progressIndicator() const {
  if (!candidateStart) return 0;
  const auto seconds = static_cast<double>(wholeSeconds(clock_.steadyNow() - *candidateStart));
  // A limit of zero, below zero or NaN counts as complete and never reaches the division.
  if (!(stableTime > 0)) return 1;
  return std::min(1.0, seconds / stableTime);
}

bool CalibrationRecorder::isCalibrating(const CalibrationScheduleItem& item) const {
  if (!candidateStart || candidateIndex < 0 || candidateIndex >= static_cast<int64_t>(schedule.items.size())) {
    return false;
  }
  // Compares addresses, so a copy of a schedule item never matches.
  return &schedule.items[static_cast<size_t>(candidateIndex)] == &item;
}

double CalibrationRecorder::toScheduleUnit(double a) const {
  if (converter) return converter->convert(a);
  if (levelsInDecibels_) return 20 * std::log10(a / UnitdB::kReference);
  return a;
}

std::optional<double> CalibrationRecorder::proposedFactor(double result, double reference) const {
  // A level 6 dB above the reference gives 10^(6/20), about 2; in a linear unit, 11 against 10
  // gives 1.1.
  const double factor = schedule.isLevelUnit() ? std::pow(10.0, (result - reference) / 20) : result / reference;
  if (!usable(factor)) return std::nullopt;
  return factor;
}

std::string CalibrationRecorder::referenceProblem(const CalibrationScheduleItem& item) const {
  const std::string point = " at " + plainNumber(item.freq) + " Hz";
  // A dB reference may be zero or negative and need only be finite, while a linear one is a
  // divisor and must be positive.
  if (schedule.isLevelUnit() ? !std::isfinite(item.amp) : !usable(item.amp)) {
    return "The reference level " + plainNumber(item.amp) + point + " gives no usable sensitivity.";
  }
  if (originSensitivity && !usable(originSensitivity->v)) {
    return "The sensitivity before calibration, " + plainNumber(originSensitivity->v) +
           ", gives no usable sensitivity.";
  }
  return "";
}

double CalibrationRecorder::getCalibratedSensitivity(const CalibrationScheduleItem& item) const {
  // A result of 0 marks a point not yet measured, which is why a measured level of exactly 0 is
  // refused before it is stored.
  if (!originSensitivity || item.result == 0) return 0;
  const auto factor = proposedFactor(item.result, item.amp);
  if (!factor) return 0;
  const double s = originSensitivity->v * *factor;
  return usable(s) ? s : 0;
}

std::shared_ptr<CalibrationResult> CalibrationRecorder::calibratdResult() const {
  if (!schedule.finished() || !originSensitivity) return nullptr;
  auto result = std::make_shared<CalibrationResult>();
  result->dateTime = LocalDateTime::fromTimePoint(clock_.wallNow());
  result->originSensitivity = *originSensitivity;
  result->refUnit = schedule.unit;
  for (const auto& item : schedule.items) result->items.push_back({item.freq, item.result, item.amp});
  return result;
}

void CalibrationRecorder::onFrequencyResultUpdated(double f, const std::string&, double a, const std::string&) {
  if (!running || schedule.items.empty()) return;
  const auto now = clock_.steadyNow();
  if (!candidateStart) {
    // Written as !(x > 0) so that NaN is turned away too.
    if (!isNeedCalibrated(f) || !(a > 0) || !(f > 0)) return;
    const int64_t index = indexOfFreq(f);
    const auto& item = schedule.items[static_cast<size_t>(index)];
    // Checked before the window opens, so no stable time is spent on a point that cannot give a
    // sensitivity.
    if (std::string problem = referenceProblem(item); !problem.empty()) {
      refusal = std::move(problem);
      return;
    }
    candidateIndex = index;
    candidateStart = now;
    // Later peaks are compared with the schedule's frequency but with the first measured level, so
    // slow frequency drift cannot carry the window away from its point.
    candidateFreq = item.freq;
    candidateAmp = a;
    return;
  }
  if (isFreqDiffTooBig(candidateFreq, f) || isAmpDiffTooBig(candidateAmp, a)) {
    closeWindow();
    return;
  }
  if (!satisfyStableRequirement(*candidateStart, now)) return;

  const double level = toScheduleUnit(a);
  const int64_t target = schedule.nearestIndexOfFreq(f);
  const auto& item = schedule.items[static_cast<size_t>(target)];
  const auto factor = proposedFactor(level, item.amp);
  // While the earlier sensitivity is unknown, 1.0 stands in so that points can still be recorded;
  // a missing factor is caught separately below.
  const double proposed = factor && originSensitivity ? originSensitivity->v * *factor : 1.0;
  std::string problem = referenceProblem(item);
  if (problem.empty() && (level == 0 || !factor || !usable(proposed))) {
    problem = "The level " + plainNumber(level) + " " + schedule.unit + " measured at " + plainNumber(f) +
              " Hz gives no usable sensitivity.";
  }
  if (problem.empty()) {
    schedule.setResult(f, level, stableFreq);
    refusal.clear();
  } else {
    refusal = std::move(problem);
  }
  // Closes after a refusal as well, so the next attempt has to hold for the full time again.
  closeWindow();
}

}  // namespace quorvane
