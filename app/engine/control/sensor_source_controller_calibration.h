#pragma once
// A live acquisition for calibrating a sensor: every channel runs a calibration group whose
// recorder measures its own copy of the schedule, starting from the channel's sensitivity
// before calibration. Analyses at the sample rate, never integrates, and records nothing.

#include <cstdint>
#include <memory>

#include "app/engine/calibration/analyzer_group_calibration.h"
#include "app/engine/calibration/calibration_schedule.h"
#include "app/engine/control/sensor_source_controller.h"

namespace quorvane {

class SensorSourceControllerCalibration : public SensorSourceController {
 public:
  SensorSourceControllerCalibration(Scheduler& scheduler, std::shared_ptr<SensorSource> source,
                                    const CalibrationSchedule& schedule);

  // Starts every channel's recorder watching; always true.
  bool startRunning();
  // Stops every channel's recorder; open windows stay open.
  void stopRunning();
  // 0 when not running or for a channel the source does not have.
  double getProgressIndicator(int64_t channel) const;
  // False while running or for a channel the source does not have.
  bool isFinished(int64_t channel) const;
  // False when not running; else whether the channel's recorder measures this very point of its
  // own schedule.
  bool isCalibrating(int64_t channel, const CalibrationScheduleItem& item) const;
  // The channel's group, or null for a channel the source does not have.
  AnalyzerGroupCalibration* calibrationGroup(int64_t channel) const;

  bool running = false;

 protected:
  bool analysesAtSampleRate() const override { return true; }
};

}  // namespace quorvane
