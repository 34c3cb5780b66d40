/*
 * Edits one calibration schedule in place: its name, unit, spectrum unit and its points of
 * frequency and amplitude. An edit goes straight into the shared schedule_ object, sets modified
 * and ends in rebuild(), which draws the whole content anew from that object. Storage is touched
 * only by save() and by a confirmed deletion. The unit rows also need the categories and unit
 * names that update() loads, so a change of category goes through update() instead. When the page
 * is to close, canLeave() reads modified and may run save() before it answers.
 */
#include "app/ui/calibration/page_calibration_schedule.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/engine/calibration/db_calibration_schedules.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/formatter.h"
#include "app/model/number_text.h"
#include "app/model/preference.h"
#include "app/model/unit_manager.h"
#include "app/ui/calibration/calibration_texts.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/save_failure.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "app/ui/shell/kit/widget_floating_button.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

namespace {

QString number(double x) { return qs(plainNumber(x)); }

// The add dialog: two filled fields; answers both texts on OK.
void askNewItem(QWidget* context, double freq, double amp, std::function<void(QString, QString)> onOk) {
  auto* dialog = new QDialog(context);
  dialog->setObjectName(QStringLiteral("schedule.addDialog"));
  const QString title = tr2("Add an item", "添加项目");
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(new QLabel(title, dialog));
  // Adds a label with a filled line edit below it and returns the edit, so that its text can be
  // read when the dialog is answered.
  auto field = [&](const QString& label, double value, const QString& name) {
    layout->addWidget(new QLabel(label, dialog));
    auto* edit = new QLineEdit(number(value), dialog);
    edit->setObjectName(name);
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addWidget(edit);
    return edit;
  };
  QLineEdit* f = field(tr2("Frequency", "频率"), freq, QStringLiteral("schedule.addFreq"));
  QLineEdit* a = field(tr2("Amplitude", "峰值"), amp, QStringLiteral("schedule.addAmp"));
  const DialogButtons buttons = addDialogButtons(dialog, layout, tr2("OK", "确定"), tr2("Cancel", "取消"));
  QObject::connect(buttons.no, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(buttons.yes, &QPushButton::clicked, dialog, &QDialog::accept);
  // Passes on the raw texts; parsing and range checks are left to addNewItem(). Cancelling calls
  // nothing.
  openDialog(dialog, [f, a, onOk = std::move(onOk)](int result) {
    if (result == QDialog::Accepted) onOk(f->text(), a->text());
  });
}

// Any value other than rms reads as amplitude.
QString spectrumUnitText(SpectrumUnit unit) {
  return unit == SpectrumUnit::rms ? tr2("RMS", "有效值") : tr2("Amplitude", "峰值");
}

}  // namespace

// The schedule must not be null, because rebuild() reads it before the constructor ends. The
// object is shared with whoever passed it in, so edits show there before they are saved.
CalibrationSchedulePage::CalibrationSchedulePage(std::shared_ptr<CalibrationSchedule> schedule, QWidget* parent)
    : Page(parent), schedule_(std::move(schedule)) {
  setObjectName(QStringLiteral("schedule"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  titleBar_ = new TitleBar(tr2("Calibrations", "校准方案"), TitleBar::Leading::back, this);
  QToolButton* remove = titleBar_->addAction(QStringLiteral("remove"), QStringLiteral("schedule.delete"),
                                             tr2("Delete this schedule", "删除当前校准方案"));
  connect(remove, &QToolButton::clicked, this, [this] { clickDelete(); });
  layout->addWidget(titleBar_);
  scroll_ = new QScrollArea(this);
  setUpPageScroll(scroll_);
  layout->addWidget(scroll_, 1);

  add_ = floatingActionButton(QStringLiteral("schedule.add"), QStringLiteral("add"), tr2("Add an Item", "添加一个项目"),
                              this);
  // The preset is worked out at the click, so it follows the points as they are then.
  connect(add_, &QPushButton::clicked, this, [this] {
    auto [freq, amp] = presetOf(*schedule_);
    addNewItem(freq, amp);
  });
  // Categories and unit names are not loaded yet; the unit rows get their choices when
  // onFirstShown() calls update().
  rebuild();
}

void CalibrationSchedulePage::onFirstShown() { update(); }

// Suggests the next point by carrying on the ratio of the last two frequencies, with the amplitude
// of the last point. No points give 10 and 1; a single point at 10 gives 20.
std::pair<double, double> CalibrationSchedulePage::presetOf(const CalibrationSchedule& schedule) {
  const auto& items = schedule.items;
  if (items.empty()) return {10, 1};
  const auto& last = items.back();
  if (items.size() == 1) return {last.freq * 2, last.amp};
  const auto& second = items[items.size() - 2];
  // Equal frequencies have ratio 1 and would suggest the same point again, and a 0 would be a
  // divisor. Both cases double the last one instead: 50 and 50 give 100.
  if (second.freq == last.freq || second.freq == 0) return {last.freq * 2, last.amp};
  // Points at 10 and 40 give 40 * (40 / 10) = 160.
  return {last.freq * (last.freq / second.freq), last.amp};
}

// Derives the category from the schedule's unit, so the unit is what counts and unitType_ only
// follows it. For a unit the manager does not know, category and unit names stay empty and the
// unit type row shows blank.
void CalibrationSchedulePage::update() {
  const UnitManager& units = UnitManager::instance();
  categories_ = units.categories();
  unitType_.clear();
  unitNames_.clear();
  if (const Unit* unit = units.getUnit(schedule_->unit)) {
    unitType_ = unit->category();
    // A category may yield no unit list; the unit row then has nothing to offer.
    if (auto all = units.getAllUnit(unitType_)) {
      for (const Unit* u : *all) unitNames_.push_back(u->name());
    }
  }
  rebuild();
}

void CalibrationSchedulePage::chooseUnitType(const std::string& category) {
  // Choosing the same category again must not replace the unit already picked or mark the schedule
  // as modified.
  if (category == unitType_) return;
  unitType_ = category;
  // The old unit belongs to another category, so the unit that the preferences show for the new
  // category takes its place.
  schedule_->unit = Preference::instance().getShownUnitByType(category);
  modified = true;
  // rebuild() alone would still offer the unit names of the former category.
  update();
}

// Both arguments are only the proposed field contents; the point is made from what the user leaves
// in the dialog.
void CalibrationSchedulePage::addNewItem(double freq, double amp) {
  askNewItem(this, freq, amp, guard([this](QString f, QString a) {
               const auto freqValue = parseNumber(f.trimmed().toStdString());
               const auto ampValue = parseNumber(a.trimmed().toStdString());
               // Written as !(x > 0) so that NaN is refused together with zero and negative
               // numbers. If either value fails, no point is added and the schedule stays
               // unmodified.
               if (!freqValue || !ampValue || !(*freqValue > 0) || !(*ampValue > 0)) return;
               modified = true;
               schedule_->add(*freqValue, *ampValue);
               // The new point may not belong at the end. presetOf() relies on the order too, as
               // it takes the last two points.
               schedule_->sortItems();
               rebuild();
             }));
}

// index must be valid at the call, since the current frequency is read from the list to fill the
// dialog.
void CalibrationSchedulePage::editFreq(size_t index) {
  TextFieldOptions options;
  options.numberOnly = true;
  options.rangeMin = kMinFreq;
  options.rangeMax = kMaxFreq;
  // Used only for the dialog's first text and not captured, because sorting or removing points
  // could leave it pointing at another point.
  const double* target = &schedule_->items[index].freq;
  WidgetEditableFields::showTextFieldDialog(this, tr2("Edit Frequency", "编辑频率"), number(*target), options,
                                            guard([this, index, options](std::optional<QString> text) {
                                              // No text means the dialog was cancelled. The index
                                              // is tested again because the answer comes later,
                                              // when the list may have become shorter.
                                              if (!text || index >= schedule_->items.size()) return;
                                              // Reads the text under the same options that the
                                              // dialog was given; without a usable value the point
                                              // keeps its frequency.
                                              const auto value = interpretTextAnswer(*text, options);
                                              if (!value) return;
                                              schedule_->items[index].freq = value->toDouble();
                                              modified = true;
                                              // A new frequency can move the point, so the rows
                                              // must be rebuilt: their buttons hold indices into
                                              // the old order.
                                              schedule_->sortItems();
                                              rebuild();
                                            }));
}

// Works like editFreq() with the limits for amplitudes, and likewise needs a valid index at the
// call.
void CalibrationSchedulePage::editAmp(size_t index) {
  TextFieldOptions options;
  options.numberOnly = true;
  options.rangeMin = kMinAmp;
  options.rangeMax = kMaxAmp;
  WidgetEditableFields::showTextFieldDialog(this, tr2("Edit Reference", "编辑参考值"),
                                            number(schedule_->items[index].amp), options,
                                            guard([this, index, options](std::optional<QString> text) {
                                              if (!text || index >= schedule_->items.size()) return;
                                              const auto value = interpretTextAnswer(*text, options);
                                              if (!value) return;
                                              schedule_->items[index].amp = value->toDouble();
                                              modified = true;
                                              // No sorting here, unlike in editFreq(): the point
                                              // keeps its place and only the shown number changes.
                                              rebuild();
                                            }));
}

// Asks first, naming the point by both its values. index must be valid at the call.
void CalibrationSchedulePage::removeItem(size_t index) {
  const auto& item = schedule_->items[index];
  const QString message = tr2("Delete this item", "删除此项") + QStringLiteral(": ") + number(item.freq) +
                          QStringLiteral(" Hz, ") + number(item.amp) + QStringLiteral(" ?");
  // Plain copies, because item refers into the list and may no longer be valid when the answer
  // arrives.
  const double freq = item.freq, amp = item.amp;
  showConfirmDialog(this, tr2("Notification", "注意"), message, tr2("OK", "确定"), tr2("Cancel", "取消"),
                    guard([this, index, freq, amp](bool yes) {
                      if (!yes || index >= schedule_->items.size()) return;
                      const auto& item = schedule_->items[index];
                      // Exact comparison of doubles is right here, as both sides come from the
                      // same stored values without any arithmetic. If index 1 was 20 Hz at the
                      // question and is 40 Hz now, nothing is deleted.
                      if (item.freq != freq || item.amp != amp) return;  // the list changed meanwhile
                      modified = true;
                      schedule_->remove(item);
                      rebuild();
                    }));
}

// Writes the schedule over its stored entry and reports the outcome to after, which may be empty,
// as it is for the Save button.
void CalibrationSchedulePage::save(std::function<void(bool saved)> after) {
  DbCalibrationSchedules store;
  const auto stored = store.queryAll();
  // Looks for the id and not the pointer, so any stored object with this id counts as the entry to
  // update.
  const bool present = std::any_of(stored.begin(), stored.end(), [&](const auto& s) { return s->id == schedule_->id; });
  // Shared by both outcomes below. modified is cleared only on success, so after a failed write
  // canLeave() still asks. The page is redrawn before after is called, since that call may lead to
  // the page closing.
  auto done = reportingSave(this, guard([this, after = std::move(after)](bool saved) {
                              if (saved) modified = false;
                              rebuild();
                              if (saved) WidgetNotification::show(this, tr2("Save success", "保存成功"));
                              if (after) after(saved);
                            }));
  if (!present) {
    // An entry that has gone is reported through the same callback as a failed write, so a caller
    // waiting for the answer is served in this case too.
    done(FileWriteResult::failure(tr2("The schedule is no longer stored.", "该校准方案已不存在。").toStdString()));
    return;
  }
  store.update(*schedule_, std::move(done));
}

void CalibrationSchedulePage::clickDelete() {
  showConfirmDialog(this, tr2("Notification", "注意"), tr2("Delete this schedule?", "确认删除当前任务？"),
                    tr2("OK", "确定"), tr2("Cancel", "取消"), guard([this](bool yes) {
                      if (!yes) return;
                      const bool wasModified = modified;
                      // With modified false, canLeave() lets the page go without asking to save
                      // the schedule being deleted. The former value is kept for the case that the
                      // removal fails.
                      modified = false;
                      DbCalibrationSchedules store;
                      store.remove(*schedule_, reportingSave(this, guard([this, wasModified](bool saved) {
                                                               if (!saved) {
                                                                 // The schedule is still stored and the page stays
                                                                 // open, so unsaved edits must count as such again.
                                                                 modified = wasModified;
                                                                 return;
                                                               }
                                                               finish();
                                                             })));
                    }));
}

// Unmodified pages may leave at once. Otherwise dismissing the question keeps the page open, No
// leaves without writing, and Yes makes the answer depend on save().
void CalibrationSchedulePage::canLeave(std::function<void(bool)> answer) {
  if (!modified) {
    answer(true);
    return;
  }
  // An answer after the page left is not given; the navigator then no longer waits for it.
  askNotification(this, tr2("Schedule modified, save before exit?", "当前任务已修改，是否保存?"), tr2("Yes", "是"),
                  tr2("No", "否"), [this, token = livenessToken(), answer = std::move(answer)](DialogAnswer a) {
                    // Comes before any use of this: the lambda holds a plain pointer to the page,
                    // and the token tells whether it is still there.
                    if (token.expired()) return;
                    if (a == DialogAnswer::dismissed) return answer(false);
                    if (a == DialogAnswer::no) return answer(true);
                    // A failed save answers false, so the page stays open and the edits are not
                    // lost with it.
                    save(guard([answer](bool saved) { answer(saved); }));
                  });
}

// Replaces everything in the scroll area; the title bar and the floating add button lie outside it
// and stay. Since handlers of the old rows call this, no pointer to a row is kept in between.
void CalibrationSchedulePage::rebuild() {
  discardScrollContent(scroll_);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildNameRow(content));
  auto* selections = new QHBoxLayout;
  // The braced list is evaluated from left to right, and the equal stretch gives the three rows
  // the same share of the width.
  for (FieldRow* row : {buildUnitTypeRow(content), buildUnitRow(content), buildSpectrumUnitRow(content)}) {
    selections->addWidget(row, 1);
  }
  column->addLayout(selections);
  column->addSpacing(16);
  column->addWidget(buildPointTable(content));
  column->addSpacing(48);
  auto* saveButton = new QPushButton(tr2("Save", "保存"), content);
  saveButton->setObjectName(QStringLiteral("schedule.save"));
  saveButton->setMinimumHeight(40);
  auto* saveRow = new QHBoxLayout;
  saveRow->setContentsMargins(64, 8, 64, 8);
  saveRow->addWidget(saveButton);
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
  column->addLayout(saveRow);
  column->addSpacing(88);
  column->addStretch(1);
  scroll_->setWidget(content);
}

FieldRow* CalibrationSchedulePage::buildNameRow(QWidget* content) {
  FieldRow* name = WidgetEditableFields::buildTextField(content, tr2("Name", "名称"), qs(schedule_->name),
                                                        guard([this](const QVariant& value) {
                                                          const QString text = value.toString();
                                                          // An empty name is ignored and the schedule keeps
                                                          // the one it has.
                                                          if (text.isEmpty()) return;
                                                          schedule_->name = text.toStdString();
                                                          modified = true;
                                                          rebuild();
                                                        }));
  name->setObjectName(QStringLiteral("schedule.name"));
  return name;
}

// Offers the category keys as values and their localized names as texts. Both lists are filled in
// one loop, because the texts are matched to the values by position, and the handler gets the key
// back whatever the language.
FieldRow* CalibrationSchedulePage::buildUnitTypeRow(QWidget* content) {
  const AppLocalizations& l10n = AppLocalizations::active();
  QVariantList categoryValues;
  QStringList categoryTexts;
  for (const auto& c : categories_) {
    categoryValues << qs(c);
    categoryTexts << qs(Formatter::getUnitTypeName(l10n, c));
  }
  FieldRow* type = WidgetEditableFields::buildSelectionField(
      content, tr2("Unit Type", "单位类型"), unitType_.empty() ? QVariant() : QVariant(qs(unitType_)), categoryValues,
      guard([this](const QVariant& v) { chooseUnitType(v.toString().toStdString()); }), categoryTexts);
  type->setObjectName(QStringLiteral("schedule.unitType"));
  if (unitType_.empty()) type->valueWidget()->clear();
  return type;
}

// Offers only the units of the current category, as loaded by update().
FieldRow* CalibrationSchedulePage::buildUnitRow(QWidget* content) {
  QVariantList unitValues;
  for (const auto& u : unitNames_) unitValues << qs(u);
  FieldRow* unit = WidgetEditableFields::buildSelectionField(
      content, tr2("Unit", "单位"), schedule_->unit.empty() ? QVariant() : QVariant(qs(schedule_->unit)), unitValues,
      guard([this](const QVariant& v) {
        schedule_->unit = v.toString().toStdString();
        modified = true;
        // rebuild() is enough, because the new unit comes from the category already shown and the
        // choices stay the same.
        rebuild();
      }));
  unit->setObjectName(QStringLiteral("schedule.unit"));
  if (schedule_->unit.empty()) unit->valueWidget()->clear();
  return unit;
}

FieldRow* CalibrationSchedulePage::buildSpectrumUnitRow(QWidget* content) {
  // The enum travels through QVariant as an int. The texts given below must keep this order,
  // amplitude before RMS.
  const QVariantList specValues{static_cast<int>(SpectrumUnit::amplitude), static_cast<int>(SpectrumUnit::rms)};
  FieldRow* spec = WidgetEditableFields::buildSelectionField(
      content, tr2("Spectrum Unit", "谱单位"), static_cast<int>(schedule_->specU), specValues,
      guard([this](const QVariant& v) {
        // The cast back is valid because the row offers just the two enum values listed above.
        schedule_->specU = static_cast<SpectrumUnit>(v.toInt());
        modified = true;
        rebuild();
      }),
      {spectrumUnitText(SpectrumUnit::amplitude), spectrumUnitText(SpectrumUnit::rms)});
  spec->setObjectName(QStringLiteral("schedule.specU"));
  return spec;
}

// Lays the points out in a grid: row 0 is a line, row 1 the headers, row 2 a line, and then come
// two rows per point.
QWidget* CalibrationSchedulePage::buildPointTable(QWidget* content) {
  auto* table = new QWidget(content);
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(16, 0, 16, 0);
  grid->setVerticalSpacing(0);
  addRule(grid, 0, KXTheme::css(KXTheme::tableHeaderLine));
  const QString headers[] = {tr2("Frequency", "频率") + QStringLiteral(" (Hz)"), tr2("Reference", "参考值"),
                             tr2("Operation", "操作")};
  for (int col = 0; col < 3; ++col) {
    auto* h = new QLabel(headers[col], table);
    h->setObjectName(QStringLiteral("schedule.header%1").arg(col));
    h->setAlignment(Qt::AlignCenter);
    h->setMinimumHeight(40);
    grid->addWidget(h, 1, col);
  }
  addRule(grid, 2, KXTheme::css(KXTheme::tableHeaderLine));
  for (size_t i = 0; i < schedule_->items.size(); ++i) {
    // Point i sits in row 3 + 2i with its divider right below: the third point, i = 2, takes row 7
    // and its line row 8.
    const int row = 3 + static_cast<int>(i) * 2;
    addPointRow(grid, row, i);
    addRule(grid, row + 1, KXTheme::css(KXTheme::divider));
  }
  return table;
}

// Draws a line across all three columns. The grid must already be set on a widget, since that
// widget becomes the parent of the line.
void CalibrationSchedulePage::addRule(QGridLayout* grid, int row, const QString& color) {
  auto* l = new QFrame(grid->parentWidget());
  l->setFrameShape(QFrame::HLine);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(color));
  grid->addWidget(l, row, 0, 1, 3);
}

// The three buttons capture the index and not the item, because a reference could go stale when
// the list grows or is sorted. The index holds until the points change, and the methods that
// change them rebuild these rows.
void CalibrationSchedulePage::addPointRow(QGridLayout* grid, int row, size_t i) {
  QWidget* table = grid->parentWidget();
  const auto& item = schedule_->items[i];
  // Numbered from 0, so the first row has "schedule.point0.freq", "schedule.point0.amp" and
  // "schedule.point0.remove".
  const QString base = QStringLiteral("schedule.point%1").arg(i);
  auto* freq = new QPushButton(number(item.freq), table);
  freq->setObjectName(base + QStringLiteral(".freq"));
  freq->setFlat(true);
  connect(freq, &QPushButton::clicked, this, [this, i] { editFreq(i); });
  auto* amp = new QPushButton(number(item.amp), table);
  amp->setObjectName(base + QStringLiteral(".amp"));
  amp->setFlat(true);
  connect(amp, &QPushButton::clicked, this, [this, i] { editAmp(i); });
  auto* remove = new QToolButton(table);
  remove->setObjectName(base + QStringLiteral(".remove"));
  remove->setIcon(themedIcon(QStringLiteral("remove"), KXTheme::destructive));
  remove->setToolTip(tr2("Delete", "删除"));
  remove->setAutoRaise(true);
  connect(remove, &QToolButton::clicked, this, [this, i] { removeItem(i); });
  grid->addWidget(freq, row, 0);
  grid->addWidget(amp, row, 1);
  grid->addWidget(remove, row, 2, Qt::AlignCenter);
}

}  // namespace quorvane
