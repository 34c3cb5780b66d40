#pragma once
// The editor of one calibration schedule: name, unit type, unit and spectrum unit, the points
// (frequency and reference level) with their edit, add and remove dialogs, Save and Delete. It
// changes the opener's schedule object in place; Save and Delete reach the stored list by id.
//
// Object names: "schedule.name", "schedule.unitType", "schedule.unit", "schedule.specU",
// points "schedule.point<i>.freq", ".amp", ".remove", "schedule.save", "schedule.add",
// "schedule.delete"; the add dialog "schedule.addDialog" with "schedule.addFreq", "schedule.addAmp".

#include <QScrollArea>

#include <memory>
#include <string>
#include <vector>

#include "app/engine/calibration/calibration_schedule.h"
#include "app/ui/shell/kit/page.h"

class QGridLayout;
class QPushButton;

namespace quorvane {

class FieldRow;
class TitleBar;

class CalibrationSchedulePage : public Page {
  Q_OBJECT
 public:
  static constexpr double kMinFreq = 0.0001;
  static constexpr double kMaxFreq = 40000;
  static constexpr double kMinAmp = 1e-8;
  static constexpr double kMaxAmp = 400000000;

  explicit CalibrationSchedulePage(std::shared_ptr<CalibrationSchedule> schedule, QWidget* parent = nullptr);

  // The preset (frequency, reference) of the next point.
  static std::pair<double, double> presetOf(const CalibrationSchedule& schedule);

  // Works out the unit type and unit lists from the schedule's unit and redraws.
  void update();
  void addNewItem(double freq, double amp);
  // Writes the schedule; once written, "Save success" and after (may be null) hears true, only
  // when its stored entry was replaced and the file written.
  void save(std::function<void(bool saved)> after = nullptr);
  void clickDelete();
  void canLeave(std::function<void(bool)> answer) override;

  bool modified = false;
  const std::string& unitType() const { return unitType_; }
  const std::vector<std::string>& unitNames() const { return unitNames_; }
  CalibrationSchedule& schedule() const { return *schedule_; }

 protected:
  void onFirstShown() override;

 private:
  void rebuild();
  void editFreq(size_t index);
  void editAmp(size_t index);
  void removeItem(size_t index);
  void chooseUnitType(const std::string& category);

  // The parts of the list, built again by rebuild.
  FieldRow* buildNameRow(QWidget* content);
  FieldRow* buildUnitTypeRow(QWidget* content);
  FieldRow* buildUnitRow(QWidget* content);
  FieldRow* buildSpectrumUnitRow(QWidget* content);
  // The points under their column headings, each row between two rules.
  QWidget* buildPointTable(QWidget* content);
  void addRule(QGridLayout* grid, int row, const QString& color);
  void addPointRow(QGridLayout* grid, int row, size_t index);

  std::shared_ptr<CalibrationSchedule> schedule_;
  std::string unitType_;
  std::vector<std::string> categories_;
  std::vector<std::string> unitNames_;
  TitleBar* titleBar_;
  QScrollArea* scroll_;
  QPushButton* add_;
};

}  // namespace quorvane
