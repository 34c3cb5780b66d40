#pragma once
// The stored calibration schedules: a tile per schedule (name, unit, frequency span) that opens
// its editor, and the add button that stores a new empty schedule and opens it. The list is
// read anew from the store when first shown and after every return from the editor.
//
// Object names: "schedules.add", tiles "schedules.item<i>" with ".title", ".unit", ".freq".

#include <QScrollArea>

#include <memory>
#include <vector>

#include "app/engine/calibration/calibration_schedule.h"
#include "app/ui/shell/kit/page.h"

class QPushButton;

namespace quorvane {

// "Frequency (Hz): <first> - <last>", "? - ?" without points.
QString scheduleFrequencySpan(const CalibrationSchedule& schedule);

class CalibrationSchedulesPage : public Page {
  Q_OBJECT
 public:
  explicit CalibrationSchedulesPage(QWidget* parent = nullptr);

  void loadSchedules();
  void onScheduleTab(std::shared_ptr<CalibrationSchedule> schedule);
  void addSchedule();
  const std::vector<std::shared_ptr<CalibrationSchedule>>& schedules() const { return schedules_; }

 protected:
  void onFirstShown() override;

 private:
  void rebuild();

  std::vector<std::shared_ptr<CalibrationSchedule>> schedules_;
  QScrollArea* scroll_;
  QPushButton* add_;
};

}  // namespace quorvane
