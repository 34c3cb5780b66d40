#pragma once
// The editors of a recording's start and stop condition, and the dialogs that host them. An
// editor works on its own condition (a copy of the profile's condition of its mode); only save()
// puts it into the profile. The condition's trigger stays the profile's object, so a trigger
// taken from the list later still shows its own name and is stored as none.

#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/record_condition.h"
#include "app/model/enum_info.h"

namespace quorvane {

class FieldRow;

enum class RecordStartConditionEditMode { Vibration, Acoustic };
enum class RecordStopConditionEditMode { Vibration, Acoustic };
QUORVANE_ENUM_INFO(RecordStartConditionEditMode, "Vibration", "Acoustic");
QUORVANE_ENUM_INFO(RecordStopConditionEditMode, "Vibration", "Acoustic");

// The rows every condition editor shares: the type row, then the rows of the condition's kind.
// The form is rebuilt after every change.
class RecordConditionEditor : public QWidget {
  Q_OBJECT
 public:
  RecordConditionEditor(AnalysisProfile& profile, int inputCount, QWidget* parent);

 protected:
  // Fills the form from the current condition.
  virtual void buildRows() = 0;
  void rebuild();
  void addTypeRow(const QString& current, const QStringList& names, std::function<void(int index)> onChosen);
  void addTriggerRows(RecordTriggerWatch& watch);
  void addSecondsRow(const QString& objectName, const QString& label, int64_t value, double minimum,
                     std::function<void(int64_t)> onEdited);

  AnalysisProfile& profile_;
  int inputCount_;

 private:
  QVBoxLayout* rows_;
};

class RecordStartConditionWidget : public RecordConditionEditor {
  Q_OBJECT
 public:
  RecordStartConditionWidget(AnalysisProfile& profile, RecordStartConditionEditMode mode, int inputCount,
                             QWidget* parent = nullptr);
  // Puts the edited condition into the profile's start condition of the mode.
  void save();

  const RecordStartConditionEditMode mode;
  std::shared_ptr<RecordStartCondition> editingCondition;

 protected:
  void buildRows() override;
};

class RecordStopConditionWidget : public RecordConditionEditor {
  Q_OBJECT
 public:
  RecordStopConditionWidget(AnalysisProfile& profile, RecordStopConditionEditMode mode, int inputCount,
                            QWidget* parent = nullptr);
  void save();

  const RecordStopConditionEditMode mode;
  std::shared_ptr<RecordStopCondition> editingCondition;

 protected:
  void buildRows() override;
};

// The profile's condition of a mode, created as "by the user" when the profile has none.
std::shared_ptr<RecordStartCondition>& profileStartCondition(AnalysisProfile& profile,
                                                             RecordStartConditionEditMode mode);
std::shared_ptr<RecordStopCondition>& profileStopCondition(AnalysisProfile& profile, RecordStopConditionEditMode mode);

// The condition dialogs ("dialog.startCondition", "dialog.stopCondition"): the editor over a
// "Cancel" and an "OK" button ("condition.cancel", "condition.ok"). On OK the editor saves into
// the profile and the profile is written; done then hears whether it was OK (false for Cancel
// and any other way of closing).
QDialog* showRecordStartConditionDialog(QWidget* context, AnalysisProfile& profile, RecordStartConditionEditMode mode,
                                        int inputCount, std::function<void(bool saved)> done);
QDialog* showRecordStopConditionDialog(QWidget* context, AnalysisProfile& profile, RecordStopConditionEditMode mode,
                                       int inputCount, std::function<void(bool saved)> done);

}  // namespace quorvane
