#pragma once
// Before a calibration run: the schedule to follow and the inputs of the sensor that take part.
// Changes nothing stored. Answers {"schedule": the chosen schedule (a CalibrationScheduleRef),
// "inputs": one bool per input of the source} on OK, nothing on back.
//
// Object names: "config.device", "config.inputs" (boxes "check.<i>"), "config.schedule",
// "config.notice", "config.ok"; the warning dialog "config.warning".

#include <QMetaType>
#include <QScrollArea>
#include <QVariantMap>

#include <memory>
#include <vector>

#include "app/engine/calibration/calibration_schedule.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/ui/shell/kit/page.h"

class QLabel;
class QPushButton;

namespace quorvane {

using CalibrationScheduleRef = std::shared_ptr<CalibrationSchedule>;

// The line of input i: "Input <i+1>", with " (<transducer label>)" or " (--)" when the input has
// a transducer (linked to the list or not).
QString calibrationInputText(const InputChannel& input, size_t index);

class CalibrationConfigPage : public Page {
  Q_OBJECT
 public:
  explicit CalibrationConfigPage(std::shared_ptr<SensorSource> source, QWidget* parent = nullptr);

  const std::shared_ptr<SensorSource>& source() const { return source_; }
  void update();
  void onOk();
  QVariantMap choice() const;

  CalibrationScheduleRef chosen;
  std::vector<CalibrationScheduleRef> schedules;
  std::vector<bool> marks;

 protected:
  void onFirstShown() override;

 private:
  void rebuild();
  // Every ticked input has a transducer linked to the list.
  bool tickedInputsLinked() const;

  std::shared_ptr<SensorSource> source_;
  QScrollArea* scroll_;
};

}  // namespace quorvane

Q_DECLARE_METATYPE(quorvane::CalibrationScheduleRef)
