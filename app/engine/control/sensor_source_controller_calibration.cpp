/*
 * Runs a live acquisition in which each channel measures a calibration schedule. The constructor
 * hands each channel's recorder a schedule and the sensitivity it starts from. startRunning and
 * stopRunning then switch the recorders together, separately from startSample and stopSample,
 * which drive the data. The progress, finished and calibrating queries combine the shared running
 * flag with the state of one channel's recorder.
 */
#include "app/engine/control/sensor_source_controller_calibration.h"

#include "app/engine/sensor/sensor_source.h"
#include "app/model/transducer.h"

namespace quorvane {
namespace {

// The figure a calibration corrects: the linked transducer's, else the digital counts per unit.
BasicSensitivity originOf(const Sensitivity& sensitivity) {
  if (sensitivity.transducer && sensitivity.transducer->linked()) {
    const Transducer& t = *sensitivity.transducer->transducer;
    return {t.sensitivity, t.input, t.measure};
  }
  const auto& d = sensitivity.digitalInput;
  // The cast keeps the fraction of the quotient: 5 counts for 2 units give 2.5 per unit.
  return {static_cast<double>(d.count) / d.value, "", d.unit};
}

}  // namespace

SensorSourceControllerCalibration::SensorSourceControllerCalibration(Scheduler& scheduler,
                                                                     std::shared_ptr<SensorSource> source,
                                                                     const CalibrationSchedule& schedule)
    : SensorSourceController(scheduler, std::move(source), nullptr, AnalyzerGroupCalibrationFactory(scheduler),
                             nullptr) {
  for (size_t i = 0; i < analyzerGroups.size(); ++i) {
    // This unchecked cast, like those below, holds only because the base constructor fills
    // analyzerGroups from the calibration factory passed above.
    auto& group = static_cast<AnalyzerGroupCalibration&>(*analyzerGroups[i]);
    group.spectrumUnit = schedule.specU;
    group.recorder.schedule = CalibrationSchedule::duplicate(schedule);
    // Relies on the groups matching the source's inputs in number and order.
    group.recorder.originSensitivity = originOf(sensorSource->inputs[i].sensitivity);
  }
}

AnalyzerGroupCalibration* SensorSourceControllerCalibration::calibrationGroup(int64_t channel) const {
  if (channel < 0 || channel >= static_cast<int64_t>(analyzerGroups.size())) return nullptr;
  return static_cast<AnalyzerGroupCalibration*>(analyzerGroups[static_cast<size_t>(channel)].get());
}

bool SensorSourceControllerCalibration::startRunning() {
  running = true;
  for (auto& group : analyzerGroups) static_cast<AnalyzerGroupCalibration&>(*group).recorder.start();
  return true;
}

void SensorSourceControllerCalibration::stopRunning() {
  for (auto& group : analyzerGroups) static_cast<AnalyzerGroupCalibration&>(*group).recorder.stop();
  running = false;
}

double SensorSourceControllerCalibration::getProgressIndicator(int64_t channel) const {
  const auto* group = calibrationGroup(channel);
  return running && group ? group->recorder.progressIndicator() : 0;
}

bool SensorSourceControllerCalibration::isFinished(int64_t channel) const {
  const auto* group = calibrationGroup(channel);
  // A recorder that is already done still counts as unfinished until stopRunning clears the flag.
  return !running && group && group->recorder.finished();
}

bool SensorSourceControllerCalibration::isCalibrating(int64_t channel, const CalibrationScheduleItem& item) const {
  const auto* group = calibrationGroup(channel);
  return running && group && group->recorder.isCalibrating(item);
}

}  // namespace quorvane
