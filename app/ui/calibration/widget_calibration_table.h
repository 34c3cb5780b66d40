#pragma once
// The live table of a calibration run: one row per point of the schedule copy that the input on
// view is calibrated with (frequency, reference level, measured level, the sensitivity it gives),
// the point under measurement marked. It reads the recorder and the controller every 250 ms from
// its first show until it goes away; nothing is pushed to it.
//
// Cells are named calibration.table.r<row>c<col>: row 0 is the header, row 1 the first point;
// columns count from 0.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/engine/calibration/calibration_recorder.h"
#include "app/engine/control/sensor_source_controller_calibration.h"
#include "app/model/preference.h"
#include "app/model/scheduler.h"
#include "app/model/sensitivity.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace quorvane {

class CalibrationTableWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kRefreshInterval{250};

  using UnitFunction = std::function<QString(int64_t channel, const Sensitivity& sensitivity)>;
  using TapFunction = std::function<void(int64_t channel, CalibrationScheduleItem& item, int64_t row)>;
  using ResultFunction =
      std::function<QString(const Preference* settings, const Sensitivity& sensitivity,
                            const CalibrationRecorder& recorder, const CalibrationScheduleItem& item)>;

  // What the screen shows in the table; made anew on every redraw of the screen.
  struct Description {
    const CalibrationRecorder* recorder = nullptr;  // none: no point rows
    std::shared_ptr<SensorSourceControllerCalibration> controller;
    const Preference* settings = nullptr;  // none: shortest decimal numbers
    int64_t channel = 0;
    Sensitivity sensitivity;
    UnitFunction unit;
    TapFunction tap;
    ResultFunction result;
  };

  explicit CalibrationTableWidget(Scheduler& scheduler, QWidget* parent = nullptr);

  // Takes a new description; the next tick (or redraw()) draws it.
  void describe(Description description);
  void redraw();
  bool refreshing() const { return timer_.active(); }
  int pointRows() const { return static_cast<int>(rows_.size()); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Row {
    QLabel* freq;
    QLabel* reference;
    QLabel* measured;
    QPushButton* sensitivity;
  };
  QLabel* headerCell(int col);
  QLabel* cell(int row, int col);
  void rebuildRows(size_t count);

  Scheduler& scheduler_;
  Description description_;
  ScopedTimer timer_;
  bool shown_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  QGridLayout* grid_;
  QLabel* header_[4];
  std::vector<Row> rows_;
};

}  // namespace quorvane
