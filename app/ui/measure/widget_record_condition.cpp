/*
 * Edits when a recording starts and stops, in a dialog whose rows depend on the chosen kind of
 * condition. An editor works on its own editingCondition, and the profile gets it only when the
 * dialog is accepted. A change in a row is written to that condition, then rebuild replaces the
 * rows with those that fit it. On OK the dialog saves the editor into the profile, writes the
 * profile, and only then calls done, whose caller can read the new condition from the profile.
 */
#include "app/ui/measure/widget_record_condition.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "app/engine/analysis/record_condition_names.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/formatter.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/save_failure.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_editable_fields.h"

namespace quorvane {

namespace {

const AppLocalizations& l10n() { return AppLocalizations::active(); }

// The order is that of the list on screen, and it must also follow the enumerator values: the
// start editor finds the current name by casting its type to an index, and creates a condition
// from the same index here.
constexpr RecordStartConditionType kStartTypes[] = {RecordStartConditionType::startByUser,
                                                    RecordStartConditionType::startByTrigger,
                                                    RecordStartConditionType::startAfterSeconds};
constexpr RecordStopConditionType kStopTypes[] = {
    RecordStopConditionType::stopByUser, RecordStopConditionType::fixedLength, RecordStopConditionType::stopByTrigger};

// Hosts an editor in the dialog of the record bar's condition buttons.
QDialog* showConditionDialog(QWidget* context, const QString& objectName, const QString& title, QWidget* editor,
                             std::function<void()> save, std::function<void(bool)> done) {
  auto* dialog = new QDialog(context);
  dialog->setObjectName(objectName);
  dialog->setWindowTitle(title);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(20, 20, 20, 20);
  dialog->setMinimumWidth(320);
  addDialogTitle(context, dialog, layout);
  // The editor comes without a parent; from here on the dialog owns it and deletes it.
  editor->setParent(dialog);
  layout->addWidget(editor);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(qs(l10n().text("Cancel", "取消")), dialog);
  cancel->setObjectName(QStringLiteral("condition.cancel"));
  cancel->setFlat(true);
  auto* ok = new QPushButton(qs(l10n().text("OK", "确定")), dialog);
  ok->setObjectName(QStringLiteral("condition.ok"));
  ok->setFlat(true);
  // Makes the Enter key press OK.
  ok->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  openDialog(dialog, [save = std::move(save), done = std::move(done)](int result) {
    const bool accepted = result == QDialog::Accepted;
    // The save has to come before done, because the record bar reads the condition back from the
    // profile there. done also runs after a cancel, with false and without a save.
    if (accepted) save();
    if (done) done(accepted);
  });
  return dialog;
}

// The condition is in the profile in memory either way; a write that failed is told.
void saveProfile(const QWidget* context, AnalysisProfile& profile) { profile.save(reportingSave(context)); }

}  // namespace

// Answers a reference to the profile's own pointer, so assigning to it replaces the stored
// condition. An empty one is filled with a start by the user first, so callers may dereference the
// result. A mode other than Vibration uses recStartAc.
std::shared_ptr<RecordStartCondition>& profileStartCondition(AnalysisProfile& profile,
                                                             RecordStartConditionEditMode mode) {
  auto& field = mode == RecordStartConditionEditMode::Vibration ? profile.recStartVib : profile.recStartAc;
  if (!field) field = std::make_shared<RecordStartByUser>();
  return field;
}

std::shared_ptr<RecordStopCondition>& profileStopCondition(AnalysisProfile& profile, RecordStopConditionEditMode mode) {
  auto& field = mode == RecordStopConditionEditMode::Vibration ? profile.recStopVib : profile.recStopAc;
  // Filled in the profile itself, as for the start condition, so the reference never holds null.
  if (!field) field = std::make_shared<RecordStopByUser>();
  return field;
}

// The rows are not built here: buildRows belongs to the derived editors, whose editingCondition
// does not exist yet while the base is constructed. They call it at the end of their own
// constructors.
RecordConditionEditor::RecordConditionEditor(AnalysisProfile& profile, int inputCount, QWidget* parent)
    : QWidget(parent), profile_(profile), inputCount_(inputCount), rows_(new QVBoxLayout(this)) {
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
}

void RecordConditionEditor::rebuild() {
  // The old rows go at once from view; they are deleted once the current event is done, since
  // the change may come from one of them.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    // takeAt hands over the item but deletes neither it nor its widget, so both are disposed of
    // here.
    delete item;
  }
  buildRows();
}

void RecordConditionEditor::addTypeRow(const QString& current, const QStringList& names,
                                       std::function<void(int)> onChosen) {
  // The values are the positions 0 to n - 1 in names, and onChosen gets the chosen position. It
  // puts a new condition in place, so entries made under the former type are not carried over, and
  // the rebuild must follow at once because the other rows still refer to the old condition.
  QVariantList values;
  for (int i = 0; i < names.size(); ++i) values.append(i);
  FieldRow* row = WidgetEditableFields::buildSelectionField(
      this, qs(l10n().text("Type", "类型")), static_cast<int>(names.indexOf(current)), values,
      [this, onChosen = std::move(onChosen)](const QVariant& value) {
        onChosen(value.toInt());
        rebuild();
      },
      names);
  row->setObjectName(QStringLiteral("condition.type"));
  rows_->addWidget(row);
}

void RecordConditionEditor::addTriggerRows(RecordTriggerWatch& watch) {
  // The user's triggers in list order, then "no trigger".
  const auto triggers = profile_.triggers.triggers;
  QVariantList values;
  QStringList names;
  int current = -1;
  for (size_t i = 0; i < triggers.size(); ++i) {
    values.append(static_cast<int>(i));
    names.append(qs(getTriggerName(l10n(), *triggers[i])));
    // Triggers are matched by identity and not by name, so the edited copy has to point to the
    // same object as the list.
    if (watch.trigger && triggers[i] == watch.trigger) current = static_cast<int>(i);
  }
  // With two triggers the values are 0, 1 and 2, where 2 is the "--" row. Choosing it fails the
  // range test in the callback and sets the trigger to null.
  const int none = static_cast<int>(triggers.size());
  values.append(none);
  names.append(QStringLiteral("--"));
  if (!watch.trigger) current = none;
  FieldRow* trigger = WidgetEditableFields::buildSelectionField(
      this, qs(l10n().text("Trigger", "触发")), current >= 0 ? QVariant(current) : QVariant(), values,
      [this, &watch, triggers](const QVariant& value) {
        const int index = value.toInt();
        watch.trigger = index >= 0 && index < static_cast<int>(triggers.size()) ? triggers[index] : nullptr;
        rebuild();
      },
      names);
  // A trigger the list no longer holds keeps its own text.
  if (current < 0) trigger->valueWidget()->setText(qs(getTriggerName(l10n(), *watch.trigger)));
  trigger->setObjectName(QStringLiteral("condition.trigger"));
  rows_->addWidget(trigger);

  QVariantList inputs;
  for (int i = 1; i <= inputCount_; ++i) inputs.append(i);
  // Inputs are stored from 0 and shown from 1: a refInput of 0 reads as 1, and choosing 2 stores
  // 1.
  FieldRow* input = WidgetEditableFields::buildSelectionField(this, qs(l10n().text("Reference Input", "参考输入")),
                                                              QVariant::fromValue<qlonglong>(watch.refInput + 1),
                                                              inputs, [this, &watch](const QVariant& value) {
                                                                watch.refInput = value.toLongLong() - 1;
                                                                rebuild();
                                                              });
  input->setObjectName(QStringLiteral("condition.refInput"));
  rows_->addWidget(input);
}

// Adds a field for whole seconds from minimum up to 3600, one hour. The start delay passes 0 as
// its minimum and the recording length passes 1, so a fixed length cannot be zero.
void RecordConditionEditor::addSecondsRow(const QString& objectName, const QString& label, int64_t value,
                                          double minimum, std::function<void(int64_t)> onEdited) {
  TextFieldOptions options;
  options.intOnly = true;
  options.numberOnly = true;
  options.rangeMin = minimum;
  options.rangeMax = 3600;
  FieldRow* row = WidgetEditableFields::buildTextField(
      this, label, QString::number(value),
      [this, onEdited = std::move(onEdited)](const QVariant& answer) {
        onEdited(answer.toLongLong());
        rebuild();
      },
      options);
  row->setObjectName(objectName);
  rows_->addWidget(row);
}

RecordStartConditionWidget::RecordStartConditionWidget(AnalysisProfile& profile, RecordStartConditionEditMode mode,
                                                       int inputCount, QWidget* parent)
    : RecordConditionEditor(profile, inputCount, parent), mode(mode) {
  // Fills in the profile's default when it has no condition yet, so stored can be dereferenced.
  const auto& stored = profileStartCondition(profile, mode);
  // A copy of the same kind and values that refers to the same trigger object.
  switch (stored->type()) {
    case RecordStartConditionType::startByTrigger:
    case RecordStartConditionType::startAfterSeconds: editingCondition = stored->copy(); break;
    default: editingCondition = std::make_shared<RecordStartByUser>(); break;
  }
  buildRows();
}

// The profile takes the edited object itself, not a copy, and shares it with the editor from then
// on.
void RecordStartConditionWidget::save() { profileStartCondition(profile_, mode) = editingCondition; }

void RecordStartConditionWidget::buildRows() {
  QStringList names;
  for (auto type : kStartTypes) names.append(qs(Formatter::getRecordStartConditionName(l10n(), type)));
  addTypeRow(names[static_cast<int>(editingCondition->type())], names,
             [this](int index) { editingCondition = RecordStartConditionFactory::create(kStartTypes[index]); });
  // A start by the user matches neither cast and has the type row alone.
  if (auto* byTrigger = dynamic_cast<RecordStarByTrigger*>(editingCondition.get())) {
    addTriggerRows(*byTrigger);
  } else if (auto* after = dynamic_cast<RecordStartConditionAfterSeconds*>(editingCondition.get())) {
    // The callback holds a plain pointer into editingCondition. It stays valid as long as that
    // condition is in place, and choosing another type replaces the rows together with it.
    addSecondsRow(QStringLiteral("condition.delay"), qs(l10n().text("Delay", "延迟")) + QStringLiteral(" (s)"),
                  after->delay, 0, [after](int64_t v) { after->delay = v; });
  }
}

RecordStopConditionWidget::RecordStopConditionWidget(AnalysisProfile& profile, RecordStopConditionEditMode mode,
                                                     int inputCount, QWidget* parent)
    : RecordConditionEditor(profile, inputCount, parent), mode(mode) {
  const auto& stored = profileStopCondition(profile, mode);
  // Only the kinds that carry values are copied; otherwise a new stop by the user serves as well.
  // Either way the edits leave the profile alone until save.
  switch (stored->type()) {
    case RecordStopConditionType::fixedLength:
    case RecordStopConditionType::stopByTrigger: editingCondition = stored->copy(); break;
    default: editingCondition = std::make_shared<RecordStopByUser>(); break;
  }
  buildRows();
}

void RecordStopConditionWidget::save() { profileStopCondition(profile_, mode) = editingCondition; }

void RecordStopConditionWidget::buildRows() {
  QStringList names;
  for (auto type : kStopTypes) names.append(qs(Formatter::getRecordStopConditionName(l10n(), type)));
  // The position of the type in kStopTypes, spelled out instead of cast, so it does not depend on
  // the enumerator values. A change to the order of that array must be repeated here; a kind that
  // is neither of the first two counts as the trigger.
  const int current = editingCondition->type() == RecordStopConditionType::stopByUser    ? 0
                      : editingCondition->type() == RecordStopConditionType::fixedLength ? 1
                                                                                         : 2;
  addTypeRow(names[current], names,
             [this](int index) { editingCondition = RecordStopConditionFactory::create(kStopTypes[index]); });
  if (auto* byTrigger = dynamic_cast<RecordStopByTrigger*>(editingCondition.get())) {
    addTriggerRows(*byTrigger);
  } else if (auto* length = dynamic_cast<RecordStopByLength*>(editingCondition.get())) {
    addSecondsRow(QStringLiteral("condition.length"), qs(l10n().text("Time Length", "时长")) + QStringLiteral("(s)"),
                  length->len, 1, [length](int64_t v) { length->len = v; });
  }
}

QDialog* showRecordStartConditionDialog(QWidget* context, AnalysisProfile& profile, RecordStartConditionEditMode mode,
                                        int inputCount, std::function<void(bool)> done) {
  auto* editor = new RecordStartConditionWidget(profile, mode, inputCount);
  editor->setObjectName(QStringLiteral("condition.editor"));
  // The save runs when the dialog closes, and the guard turns null if the editor is gone by then.
  // The profile is held by reference and has to outlive the dialog.
  QPointer<RecordStartConditionWidget> guard(editor);
  return showConditionDialog(
      context, QStringLiteral("dialog.startCondition"), qs(l10n().text("Start Condition", "开始条件")), editor,
      [guard, &profile, context = QPointer<QWidget>(context)] {
        if (guard) guard->save();
        saveProfile(context, profile);
      },
      std::move(done));
}

QDialog* showRecordStopConditionDialog(QWidget* context, AnalysisProfile& profile, RecordStopConditionEditMode mode,
                                       int inputCount, std::function<void(bool)> done) {
  auto* editor = new RecordStopConditionWidget(profile, mode, inputCount);
  editor->setObjectName(QStringLiteral("condition.editor"));
  QPointer<RecordStopConditionWidget> guard(editor);
  return showConditionDialog(
      context, QStringLiteral("dialog.stopCondition"), qs(l10n().text("Stop Condition", "停止条件")), editor,
      [guard, &profile, context = QPointer<QWidget>(context)] {
        // The edited condition must be in the profile before the profile is written, or the old
        // one would be stored.
        if (guard) guard->save();
        saveProfile(context, profile);
      },
      std::move(done));
}

}  // namespace quorvane
