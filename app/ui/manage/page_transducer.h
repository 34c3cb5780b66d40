#pragma once
// The editor of one transducer-list entry (or a new one): names, maker, model, serial number,
// mark, sensitivity with its units, and the last calibration result. Edits working values; a
// save writes them into the entry and stores the list. Answers nothing to its opener.
//
// Object names: "transducer.delete", "transducer.save" and the fields "transducer.name",
// "transducer.manufacture", "transducer.model", "transducer.sn", "transducer.mark",
// "transducer.inputMode", "transducer.measureType", "transducer.sensitivity",
// "transducer.inputUnit", "transducer.measureUnit", "transducer.calibration".

#include <QScrollArea>

#include <functional>
#include <memory>
#include <string>

#include "app/model/atomic_file.h"
#include "app/model/json_file.h"
#include "app/model/transducer.h"
#include "app/ui/shell/kit/page.h"

class QVBoxLayout;
class QVariant;

namespace quorvane {

class DbTransducers;
class TitleBar;

class TransducerPage : public Page {
  Q_OBJECT
 public:
  // What the screen shows and edits until a save.
  struct Values {
    std::string name, manu, model, sn, mark;
    std::string input, measure;
    double sensitivity = 1.0;
    TransducerInputMode inputMode = TransducerInputMode::voltage;
    TransducerMeasureType measureType = TransducerMeasureType::voltage;
    std::shared_ptr<CalibrationResult> calibrate;
  };

  // A null entry edits a new one. An existing entry must be an element of database's list.
  TransducerPage(std::shared_ptr<Transducer> entry, std::shared_ptr<DbTransducers> database, QWidget* parent = nullptr);

  // Working values from the entry; clears edited.
  void load();
  // Working values into the entry, then the entry into the list and its file; done hears the
  // write once it is done.
  void saveEntry(JsonFile::WriteDone done);
  // The Save button: saveEntry, then load and the notice; a failed write keeps the edits.
  void save();
  // The delete action: asks, removes the stored entry and leaves.
  void clickDelete();
  void canLeave(std::function<void(bool)> answer) override;

  bool edited() const { return edited_; }
  const Values& values() const { return values_; }
  const std::shared_ptr<Transducer>& entry() const { return entry_; }

 private:
  void rebuild();
  // The rows of the list, built again by rebuild, each named after the value it edits.
  void addIdentityRows(QVBoxLayout* rows);
  void addMeasureTypeRow(QVBoxLayout* rows);
  void addSensitivityRows(QVBoxLayout* rows);
  void addCalibrationRow(QVBoxLayout* rows);
  void addTextRow(QVBoxLayout* rows, const QString& label, std::string& value, const char* name);
  void addUnitRow(QVBoxLayout* rows, const QString& label, std::string& unit, const char* name);
  // The handler of an edit: when apply changed the working values, they count as edited and
  // the list is built again.
  std::function<void(const QVariant&)> whenEdited(std::function<bool(const QVariant&)> apply);

  std::shared_ptr<Transducer> entry_;
  std::shared_ptr<DbTransducers> database_;
  Values values_;
  bool edited_ = false;
  TitleBar* titleBar_;
  QScrollArea* scroll_;
};

}  // namespace quorvane
