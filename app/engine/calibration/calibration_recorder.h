#pragma once
// Watches one channel's FFT main peak during a calibration run: when the peak sits near a point
// of the schedule that has no result yet, it opens a stability window; when frequency and level
// stay put for the required time, the level (in the schedule's unit) becomes that point's result.
// Once every point has a result, it proposes the corrected sensitivity.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/calibration/calibration_schedule.h"
#include "app/model/basic_sensitivity.h"
#include "app/model/calibration_result.h"
#include "app/model/scheduler.h"
#include "app/model/unit_converter.h"

namespace quorvane {

class AnalysisProfile;
class AnalyzerFreq;

class CalibrationRecorder {
 public:
  // The clock times the stability window (steady, so a change of the wall clock neither
  // completes nor stalls a window) and dates the result.
  explicit CalibrationRecorder(const Scheduler& clock) : clock_(clock) {}
  CalibrationRecorder(const CalibrationRecorder&) = delete;
  CalibrationRecorder& operator=(const CalibrationRecorder&) = delete;

  // A new acquisition: takes the peaks of the analyzer (already started, so its amplitude unit
  // is the channel's), the stability limits of the profile, and closes any window. Results stay.
  void onStart(AnalyzerFreq& freqAnalyzer, const AnalysisProfile& profile);
  // Closes the window and stops watching.
  void reset();
  void start() { running = true; }
  // Stops watching; an open window stays open and a later start continues it.
  void stop() { running = false; }

  // The main peak of one FFT frame: f in Hz, a in the channel's signal unit.
  void onFrequencyResultUpdated(double f, const std::string& frequencyUnit, double a, const std::string& amplitudeUnit);

  bool isNeedCalibrated(double f) const { return indexOfFreq(f) >= 0; }
  int64_t indexOfFreq(double f) const { return schedule.indexOfEmptyFreq(f, stableFreq); }
  bool isDoubleEqual(double a, double b) const { return std::abs(a - b) < stableFreq; }
  bool isFreqDiffTooBig(double a, double b) const { return !isDoubleEqual(a, b); }
  // Too big when either level is 0 or the new one is not a finite number; never when they differ
  // by less than 1e-7; else when the relative difference in dB exceeds stableAmp.
  bool isAmpDiffTooBig(double a0, double a) const;
  // The whole seconds from start to now reach stableTime.
  bool satisfyStableRequirement(std::chrono::steady_clock::time_point start,
                                std::chrono::steady_clock::time_point now) const;
  // 0 without a window; else the whole seconds of the window over stableTime, at most 1.
  double progressIndicator() const;
  bool finished() const { return schedule.finished(); }
  // A window is open on this very point of the recorder's schedule.
  bool isCalibrating(const CalibrationScheduleItem& item) const;
  // The sensitivity the point's result proposes, in the unit of the sensitivity before
  // calibration; 0 without that sensitivity, for a point without a result, or where the figures
  // give no positive finite sensitivity.
  double getCalibratedSensitivity(const CalibrationScheduleItem& item) const;
  // The finished calibration dated now; null unless every point has a result and the
  // sensitivity before calibration is known.
  std::shared_ptr<CalibrationResult> calibratdResult() const;
  // A measured level in the schedule's unit: through the converter, or for a decibel schedule
  // whose channel unit does not convert, as a level re 20 uPa with the value taken as pascal.
  double toScheduleUnit(double a) const;

  CalibrationSchedule schedule;
  std::optional<BasicSensitivity> originSensitivity;
  std::optional<UnitConverter> converter;
  double stableTime = 6;   // s
  double stableAmp = -20;  // dB
  double stableFreq = 20;  // Hz
  bool running = false;
  std::optional<std::chrono::steady_clock::time_point> candidateStart;
  int64_t candidateIndex = -1;
  double candidateFreq = 0;
  double candidateAmp = 0;
  // Why the last point or level was refused ("" when none was): a reference level or a measured
  // level that would give no positive finite sensitivity is never stored.
  std::string refusal;

 private:
  // Why the point's reference level (or the sensitivity before calibration) can give no
  // sensitivity; "" when it can.
  std::string referenceProblem(const CalibrationScheduleItem& item) const;
  // The factor result / reference means for the sensitivity, when it is positive and finite.
  std::optional<double> proposedFactor(double result, double reference) const;
  void closeWindow();

  const Scheduler& clock_;
  bool levelsInDecibels_ = false;  // decibel schedule over a channel unit that does not convert
};

}  // namespace quorvane
