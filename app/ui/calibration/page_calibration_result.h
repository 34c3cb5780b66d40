#pragma once
// One stored calibration result: what was calibrated, when, and the sensitivity each calibration
// point gives. Its only action is the deletion, which it leaves to its opener: on a confirmed
// delete it answers true. The texts are taken when the page is made; it keeps no pointer to what
// it shows.
//
// Object names: "result.name", "result.manufacture", "result.modelSN", "result.channel",
// "result.date", "result.table", "result.delete".

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "app/ui/shell/kit/page.h"

class QTableWidget;

namespace quorvane {

class CalibrationDigitalInput;
class CalibrationResult;
class Preference;
class SensorSource;
class Transducer;

class CalibrationResultPage : public Page {
  Q_OBJECT
 public:
  // With a digital input (of source) that input's result is shown, else the transducer's; with
  // neither every field is empty.
  CalibrationResultPage(const Preference& preference, const SensorSource* source, const CalibrationDigitalInput* input,
                        const Transducer* transducer, QWidget* parent = nullptr);

  QString name() const { return name_; }
  QString modelSN() const { return modelSN_; }
  QString getMarker() const { return marker_; }
  // The header texts and one row of texts per calibration point.
  QStringList headers() const { return headers_; }
  const std::vector<QStringList>& rows() const { return rows_; }

  // The remove action: asks, and on OK leaves with true.
  void clickDelete();

 private:
  void generateTable(const Preference& preference, const CalibrationResult* result);
  QWidget* buildTable();

  QString name_, manufacture_, modelSN_, marker_, date_;
  QStringList headers_;
  std::vector<QStringList> rows_;
};

}  // namespace quorvane
