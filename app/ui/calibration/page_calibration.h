#pragma once
// One calibration of the current sensor against a reference source: samples a copy of the source
// through its own calibration controller, shows the live signal, the main peak and the points of
// the input on view, starts and stops the measuring, resets points and writes the new
// sensitivity with its calibration into sensors.json or transducers.json.
//
// Object names: "calibration.lost", "calibration.values", "calibration.time", "calibration.fft",
// "calibration.graphTabs", "calibration.target", "calibration.origin", "calibration.save" and
// those of the sensor line, table and run bar; the save dialog "calibration.saveDialog" with
// "calibration.candidates".

#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

#include "app/engine/calibration/calibration_schedule.h"
#include "app/engine/control/sensor_source_controller_calibration.h"
#include "app/engine/sensor/sensor_listener.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/basic_sensitivity.h"
#include "app/model/calibration_result.h"
#include "app/model/json_file.h"
#include "app/model/platform_services.h"
#include "app/model/wake_lock.h"
#include "app/ui/shell/kit/page.h"

class QLabel;
class QStackedWidget;
class QTabBar;

namespace quorvane {

class ElidedLabel;

class SensorManager;
class CalibrationTableWidget;
class WidgetControlBar;
class WidgetSensorLine;
namespace ui {
class WidgetValues;
class WidgetTimeGraph;
class WidgetFFTGraph;
}  // namespace ui

// The sensitivities a finished calibration offers, one per point in point order, each with its
// point's frequency. A transducer takes the value rounded to six significant digits, a digital
// input its whole part; a point is left out when that gives no usable figure (not finite, 0, or
// for a digital input a count below 1 in magnitude).
std::vector<SensitivitySelection> sensitivityCandidates(const CalibrationResult& result, bool transducer);

class CalibrationPage : public Page {
  Q_OBJECT
 public:
  // flags: one per input of the source, true = calibrate; extra flags are ignored, missing ones
  // count as false. Null services: every permission granted, no wake lock.
  CalibrationPage(std::shared_ptr<SensorSource> current, SensorManager* manager, CalibrationSchedule schedule,
                  std::vector<bool> flags, PermissionService* permissions = nullptr,
                  WakeLockService* wakeLock = nullptr, QWidget* parent = nullptr);
  ~CalibrationPage() override;

  // From the set-up screen's answer {"schedule", "inputs"}; null when it holds no schedule.
  static CalibrationPage* fromChoice(std::shared_ptr<SensorSource> current, SensorManager* manager,
                                     const QVariantMap& choice, PermissionService* permissions = nullptr,
                                     WakeLockService* wakeLock = nullptr);

  const std::shared_ptr<SensorSourceControllerCalibration>& controller() const { return controller_; }
  std::vector<int64_t> enabledChannelIndexs() const;
  int64_t curChannelId() const;
  QString getCalibratingTargetName(int64_t channel) const;
  QString getCalibratingTargetOriginSensitivity(int64_t channel) const;
  bool sensorLost() const { return lost_; }
  const std::vector<bool>& saved() const { return saved_; }

  void selectChannelTab(int position);
  void selectGraphTab(int tab);
  void onCalibrateResultClick(int64_t channel, CalibrationScheduleItem& item);
  void save(int64_t channel);
  void canLeave(std::function<void(bool)> answer) override;
  void redraw();

 protected:
  void onFirstShown() override;
  void onRemoved() override;

 private:
  void build();
  void startSample();
  void updateValues();
  bool hasDatabaseTransducer(int64_t channel) const;
  void write(int64_t channel, const std::shared_ptr<CalibrationResult>& result, double chosen,
             JsonFile::WriteDone done);
  void askUnsaved(std::function<void(bool)> answer);
  QWidget* buildSaveButton(QWidget* parent);

  std::shared_ptr<SensorSource> current_;
  SensorManager* manager_;
  CalibrationSchedule schedule_;
  std::vector<bool> flags_;
  std::vector<bool> saved_;
  std::shared_ptr<SensorSource> copy_;
  PermissionService* permissions_;
  std::optional<KXWakeLock> wakeLock_;
  std::shared_ptr<SensorSourceControllerCalibration> controller_;
  std::unique_ptr<SensorLostListener> listener_;
  int64_t createdEntryId_ = 0;  // the sensor entry a save of this visit created
  bool lost_ = false;
  int channelTab_ = 0;
  int graphTab_ = 0;
  bool valuesMade_ = false;

  QLabel* lostLabel_ = nullptr;
  WidgetSensorLine* sensorLine_ = nullptr;
  ui::WidgetValues* values_ = nullptr;
  QStackedWidget* graphs_ = nullptr;
  ui::WidgetTimeGraph* time_ = nullptr;
  ui::WidgetFFTGraph* fft_ = nullptr;
  QTabBar* graphTabs_ = nullptr;
  ElidedLabel* target_ = nullptr;
  QLabel* origin_ = nullptr;
  CalibrationTableWidget* table_ = nullptr;
  WidgetControlBar* bar_ = nullptr;
};

}  // namespace quorvane
