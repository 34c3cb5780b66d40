/*
 * Edits a transducer through a working copy: load fills values_ from entry_, the row handlers
 * change values_ and rebuild the list, and saveEntry copies them back into entry_ and hands the
 * write to the database. edited_ links these steps: an accepted edit sets it, load clears it, and
 * canLeave asks about saving only while it is set. A save or delete ends in a callback that may
 * run after the page has gone, so these callbacks either check a liveness token or have a form
 * that needs just the window.
 */
#include "app/ui/manage/page_transducer.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/db_transducers.h"
#include "app/model/formatter.h"
#include "app/model/number_text.h"
#include "app/model/preference.h"
#include "app/model/unit_manager.h"
#include "app/ui/calibration/page_calibration_result.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/save_failure.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

namespace {

// The order here is the order of the choices in the measure type row. A type added here also needs
// a name from Formatter and a unit from setMeasureType, since the row uses both.
constexpr TransducerMeasureType kMeasureTypes[] = {TransducerMeasureType::accelerate,   TransducerMeasureType::velocity,
                                                   TransducerMeasureType::displacement, TransducerMeasureType::force,
                                                   TransducerMeasureType::pressure,     TransducerMeasureType::voltage};

constexpr TextPair kSaveTransducerFailed{"Save transducer failed", "保存传感器失败"};

// Reads the unit from a scratch Transducer, because setMeasureType also sets measure. The editor's
// default unit for a type thus follows the model, with no second table to keep in step.
std::string unitOfType(TransducerMeasureType type) {
  Transducer probe;
  probe.setMeasureType(type);
  return probe.measure;
}

void addNamed(QVBoxLayout* rows, QWidget* row, const char* name) {
  row->setObjectName(QString::fromLatin1(name));
  rows->addWidget(row);
}

}  // namespace

// A null entry becomes a fresh Transducer and a null database a DbTransducers of the page's own,
// so the other methods use both pointers without a check. The body must use entry_ and database_,
// since the parameters have been moved from.
TransducerPage::TransducerPage(std::shared_ptr<Transducer> entry, std::shared_ptr<DbTransducers> database,
                               QWidget* parent)
    : Page(parent),
      entry_(entry ? std::move(entry) : std::make_shared<Transducer>()),
      database_(database ? std::move(database) : std::make_shared<DbTransducers>()) {
  setObjectName(QStringLiteral("transducer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  titleBar_ = new TitleBar(tr2("Add Transducer", "添加传感器"), TitleBar::Leading::back, this);
  QToolButton* remove =
      titleBar_->addAction(QStringLiteral("remove"), QStringLiteral("transducer.delete"), tr2("Delete", "删除"));
  connect(remove, &QToolButton::clicked, this, [this] { clickDelete(); });
  layout->addWidget(titleBar_);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("transducer.list"));
  setUpPageScroll(scroll_);
  layout->addWidget(scroll_, 1);
  // Comes last because load ends in rebuild, which needs scroll_ to exist.
  load();
}

// Drops unsaved edits: the working values are overwritten and edited_ is cleared before the rows
// are built again. save relies on this after a good write to show the entry as it now stands.
void TransducerPage::load() {
  const Transducer& t = *entry_;
  values_.name = t.name();
  values_.manu = t.manu;
  values_.model = t.model;
  values_.sn = t.sn;
  values_.mark = t.mark;
  values_.input = t.input;
  values_.measure = t.measure;
  values_.sensitivity = t.sensitivity;
  values_.calibrate = t.calibrate;
  // Voltage is the one mode the input row offers, so it is set here rather than read from the
  // entry, and saveEntry does not write it back.
  values_.inputMode = TransducerInputMode::voltage;
  values_.measureType = t.measureType();
  edited_ = false;
  rebuild();
}

// Builds the whole list anew from values_, so a change to one value also shows in rows that depend
// on it, such as the measure unit after a new measure type. The title bar and scroll area stay.
void TransducerPage::rebuild() {
  discardScrollContent(scroll_);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  addIdentityRows(rows);
  addMeasureTypeRow(rows);
  addSensitivityRows(rows);
  addCalibrationRow(rows);

  rows->addSpacing(48);
  auto* save = new QPushButton(tr2("Save", "保存"), content);
  save->setObjectName(QStringLiteral("transducer.save"));
  connect(save, &QPushButton::clicked, this, [this] { this->save(); });
  auto* saveRow = new QHBoxLayout;
  saveRow->addStretch(1);
  saveRow->addWidget(save);
  saveRow->addStretch(1);
  rows->addLayout(saveRow);
  rows->addSpacing(48);
  rows->addStretch(1);
  scroll_->setWidget(content);
}

// apply answers whether it changed anything. On false nothing else happens, so refused input
// neither marks the page as edited nor rebuilds the list.
std::function<void(const QVariant&)> TransducerPage::whenEdited(std::function<bool(const QVariant&)> apply) {
  return guard([this, apply = std::move(apply)](const QVariant& v) {
    if (!apply(v)) return;
    edited_ = true;
    rebuild();
  });
}

// The handler keeps a reference to value, so value must live as long as the page. Callers pass
// members of values_, which load assigns in place, so the reference stays valid across reloads and
// rebuilds.
void TransducerPage::addTextRow(QVBoxLayout* rows, const QString& label, std::string& value, const char* name) {
  addNamed(rows, WidgetEditableFields::buildTextField(this, label, qs(value), whenEdited([&value](const QVariant& v) {
                                                        value = v.toString().toStdString();
                                                        return true;
                                                      })),
           name);
}

void TransducerPage::addIdentityRows(QVBoxLayout* rows) {
  Values& w = values_;
  addTextRow(rows, tr2("Name", "名称"), w.name, "transducer.name");
  addTextRow(rows, tr2("Manufacture", "制造商"), w.manu, "transducer.manufacture");
  addTextRow(rows, tr2("Model", "产品"), w.model, "transducer.model");
  addTextRow(rows, tr2("SN", "序列号"), w.sn, "transducer.sn");
  addTextRow(rows, tr2("Mark", "标签"), w.mark, "transducer.mark");
  // With a single choice and a null handler, this row only displays the mode and can never set
  // edited_.
  addNamed(rows,
           WidgetEditableFields::buildSelectionField(this, tr2("Input Mode", "输入类型"), QVariant(0), QVariantList{0},
                                                     nullptr, QStringList{tr2("Voltage", "电压")}),
           "transducer.inputMode");
}

void TransducerPage::addMeasureTypeRow(QVBoxLayout* rows) {
  const AppLocalizations& l10n = AppLocalizations::active();
  Values& w = values_;
  QVariantList types;
  QStringList typeNames;
  // types and typeNames are matched by position, so both must grow in the same pass.
  for (TransducerMeasureType type : kMeasureTypes) {
    types << static_cast<int>(type);
    typeNames << qs(Formatter::getTransducerMeasureTypeName(l10n, type));
  }
  addNamed(rows,
           WidgetEditableFields::buildSelectionField(this, tr2("Measure Type", "测量类型"),
                                                     QVariant(static_cast<int>(w.measureType)), types,
                                                     whenEdited([&w](const QVariant& v) {
                                                       auto type = static_cast<TransducerMeasureType>(v.toInt());
                                                       // Choosing the current type again must change
                                                       // nothing: going on would put the default unit back
                                                       // over a measure unit the user had picked.
                                                       if (type == w.measureType) return false;
                                                       w.measureType = type;
                                                       // The old unit belongs to the old type, so it is
                                                       // replaced along with it. The rebuild that follows
                                                       // then looks up the measure unit choices from the
                                                       // new unit.
                                                       w.measure = unitOfType(type);
                                                       return true;
                                                     }),
                                                     typeNames),
           "transducer.measureType");
}

void TransducerPage::addSensitivityRows(QVBoxLayout* rows) {
  Values& w = values_;
  TextFieldOptions number;
  number.numberOnly = true;
  addNamed(rows,
           WidgetEditableFields::buildTextField(this, tr2("Sensitivity", "灵敏度"), qs(plainNumber(w.sensitivity)),
                                                whenEdited([&w](const QVariant& v) {
                                                  double x = v.toDouble();
                                                  // A zero divides every value by zero and cannot be stored.
                                                  if (x == 0 || !std::isfinite(x)) return false;
                                                  w.sensitivity = x;
                                                  return true;
                                                }),
                                                number),
           "transducer.sensitivity");
  addUnitRow(rows, tr2("Input Unit", "输入单位"), w.input, "transducer.inputUnit");
  addUnitRow(rows, tr2("Measure Unit", "测量单位"), w.measure, "transducer.measureUnit");
}

void TransducerPage::addUnitRow(QVBoxLayout* rows, const QString& label, std::string& unit, const char* name) {
  QVariantList names;
  // The choices come from the unit now held, not from the measure type, so unit must already suit
  // the type when this row is built.
  for (const Unit* u : UnitManager::instance().getAllUnitsByUnit(unit)) names << qs(u->name());
  addNamed(
      rows,
      WidgetEditableFields::buildSelectionField(this, label, qs(unit), names, whenEdited([&unit](const QVariant& v) {
                                                  unit = v.toString().toStdString();
                                                  return true;
                                                })),
      name);
}

void TransducerPage::addCalibrationRow(QVBoxLayout* rows) {
  const Values& w = values_;
  QString date = w.calibrate ? qs(Formatter::formatDate(w.calibrate->dateTime)) : QStringLiteral("--");
  addNamed(rows,
           WidgetEditableFields::buildTextButtonField(this, tr2("Calibration", "传感器校准"), date, guard([this] {
                                                        // Without a result there is nothing to open, and the
                                                        // row showing "--" ignores the click.
                                                        if (!values_.calibrate || !navigator()) return;
                                                        auto* page = new CalibrationResultPage(
                                                            Preference::instance(), nullptr, nullptr, entry_.get());
                                                        // A true answer means the result is to go. It is
                                                        // cleared in the working values here, and saveEntry
                                                        // later copies the null pointer into the entry; any
                                                        // other answer leaves the row as it was.
                                                        navigator()->push(page, guard([this](PageResult result) {
                                                                            if (!result || !result->toBool()) return;
                                                                            values_.calibrate = nullptr;
                                                                            edited_ = true;
                                                                            rebuild();
                                                                          }));
                                                      })),
           "transducer.calibration");
}

// Changes the entry in memory before the outcome of the write is known. The working values are
// left alone, so after a failed write the same save can be tried again.
void TransducerPage::saveEntry(JsonFile::WriteDone done) {
  Transducer& t = *entry_;
  const Values& w = values_;
  // The name first: its default is that of the model, serial number and mark before this save.
  t.setName(w.name);
  t.manu = w.manu;
  t.model = w.model;
  t.sn = w.sn;
  t.mark = w.mark;
  t.input = w.input;
  // Must come before the assignment to measure: setMeasureType puts the type's default unit there,
  // which would overwrite the unit chosen by the user.
  t.setMeasureType(w.measureType);
  t.measure = w.measure;
  t.sensitivity = w.sensitivity;
  t.calibrate = w.calibrate;
  // An id of 0 marks an entry that is not in the list yet, so it is added; others are already
  // elements of the list and only need it stored again.
  if (t.id != 0) {
    database_->update(std::move(done));
  } else {
    database_->add(entry_, std::move(done));
  }
}

void TransducerPage::save() {
  // The token and the window are captured now because the write may end after the page has gone.
  // The token must be tested before any member is touched, and QPointer turns null if the window
  // goes too.
  saveEntry([this, token = livenessToken(), shell = QPointer<QWidget>(window())](const FileWriteResult& result) {
    const QString told = result ? tr2("Save transducer sucess", "保存传感器成功")
                                : saveFailureText(kSaveTransducerFailed, failureCause(result));
    if (token.expired()) {
      // The page left meanwhile: the notice is still the window's.
      if (shell) WidgetNotification::show(shell, told);
      return;
    }
    // Only a good write reloads and so clears edited_. After a failure edited_ stays set, and
    // leaving the page still asks about saving.
    if (result) load();
    WidgetNotification::show(this, told);
  });
}

void TransducerPage::clickDelete() {
  showConfirmDialog(
      this, tr2("Notification", "注意"), tr2("Delelte this transducer?", "删除当前传感器?"), tr2("OK", "确定"),
      tr2("Cancel", "取消"), guard([this](bool yes) {
        if (!yes) return;
        // The second handler works from the window alone, without the page, and speaks only on
        // failure, as there is no editor left to close.
        auto removed = guard(
            [this](const FileWriteResult& result) {
              // The entry is back in the list, so the editor stays on it and a later
              // save keeps it.
              if (!result) {
                WidgetNotification::show(this, saveFailureText(kSaveTransducerFailed, failureCause(result)));
                return;
              }
              // Cleared before leaving so that canLeave answers at once and does not offer to save
              // the entry just deleted.
              edited_ = false;
              finish();
            },
            [](const QWidget* window, const FileWriteResult& result) {
              if (!result && window)
                WidgetNotification::show(window, saveFailureText(kSaveTransducerFailed, failureCause(result)));
            });
        // An entry that was never stored has nothing to remove from the list, so the same handler
        // is called directly to close the editor.
        if (entry_->id > 0) {
          database_->remove(entry_, removed);
        } else {
          removed(FileWriteResult{});
        }
      }));
}

// Calls answer with true on each path here: the dialog decides whether to save, not whether to
// leave. "No" simply lets the working values go with the page.
void TransducerPage::canLeave(std::function<void(bool)> answer) {
  if (!edited_) {
    answer(true);
    return;
  }
  showConfirmDialog(this, tr2("Notification", "注意"),
                    tr2("Save transducer before exit?", "传感器信息已修改，是否保存?"), tr2("Yes", "是"),
                    tr2("No", "否"), [this, answer, token = livenessToken()](bool yes) {
                      // save copies the values into the entry before it returns, so leaving need
                      // not wait for the write. If the page is gone when the write ends, the
                      // notice appears on the window instead.
                      if (yes && !token.expired()) save();
                      answer(true);
                    });
}

}  // namespace quorvane
