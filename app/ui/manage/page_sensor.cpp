/*
 * Edits one sensor source on a working copy. The rows are built from editing_, and edits go there
 * and set changed_; larger changes then call rebuild(), which makes the rows anew. Saving copies
 * editing_ back into source_ and starts two writes, the source list and the transducer results
 * removed here, whose results meet in one notice. Linked transducers are the exception to the
 * working copy: they are shared objects, so removing a result changes them at once, and the ids
 * are kept until that removal is stored.
 */
#include "app/ui/manage/page_sensor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/db_transducers.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "app/ui/calibration/page_calibration_result.h"
#include "app/ui/manage/page_transducer.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/save_failure.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

namespace {

// Indexes count from 0 but the user sees them from 1: index 0 gives "Input 1".
QString numbered(std::string_view en, std::string_view zh, size_t index) {
  return tr2(en, zh) + QLatin1Char(' ') + QString::number(index + 1);
}
// Object names count from 1 as well: "sensor.input", 0, ".date" gives "sensor.input1.date".
QString name(const char* base, size_t index, const char* suffix = "") {
  return QStringLiteral("%1%2%3").arg(QLatin1String(base)).arg(index + 1).arg(QLatin1String(suffix));
}

}  // namespace

// A null source is replaced by a new SensorSource, so source_ can be dereferenced everywhere on
// this page.
SensorPage::SensorPage(std::shared_ptr<DBSensorSourceFile> database, std::shared_ptr<SensorSource> source,
                       QWidget* parent)
    : Page(parent),
      database_(std::move(database)),
      source_(source ? std::move(source) : std::make_shared<SensorSource>()) {
  setObjectName(QStringLiteral("sensor"));
  // The fields edit this copy; source_ takes the values over in _onSavePressed(), so leaving
  // without saving keeps its own fields as they were.
  editing_.copy(*source_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(tr2("Edit Sensor", "编辑传感器"), TitleBar::Leading::back, this));
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("sensor.list"));
  setUpPageScroll(scroll_);
  layout->addWidget(scroll_, 1);
  rebuild();
}

// The size is the edge the icon is drawn at inside the fixed 128-pixel label of _buildIcon(), so a
// 72-pixel icon is centred with a margin around it. None, or a value outside the enum, falls
// through to the general device icon.
SensorPage::Icon SensorPage::iconOf(DeviceType type) {
  switch (type) {
    case DeviceType::Sensor: return {QStringLiteral("velumet"), 128};
    case DeviceType::Mic: return {QStringLiteral("microphone"), 72};
    case DeviceType::Conditioner: return {QStringLiteral("conditioner"), 128};
    case DeviceType::None: break;
  }
  return {QStringLiteral("device"), 72};
}

QWidget* SensorPage::_buildIcon(QWidget* parent) {
  Icon icon = iconOf(source_->deviceType);
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("sensor.icon"));
  // The label otherwise holds just a pixmap; the property keeps the icon's name readable from the
  // widget.
  label->setProperty("icon", icon.name);
  label->setFixedSize(128, 128);
  label->setAlignment(Qt::AlignCenter);
  // Rendered for the screen's pixel ratio, so the icon stays sharp on a high-density display.
  label->setPixmap(renderIcon(icon.name, KXTheme::accent, icon.size, devicePixelRatioF()));
  return label;
}

// Makes the whole scroll content anew from editing_ and source_->deviceType. Anything that must
// survive has to be in editing_ before the call, and pointers to the old rows must not be used
// after it.
void SensorPage::rebuild() {
  discardScrollContent(scroll_);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 8, 0, 0);
  rows->setSpacing(0);

  // Header: the icon and the three identity fields.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 0, 0, 0);
  header->addWidget(_buildIcon(content), 0, Qt::AlignTop);
  auto* fields = new QVBoxLayout;
  fields->setSpacing(0);
  auto* nameBox = new QWidget(content);
  auto* nameLayout = new QVBoxLayout(nameBox);
  nameLayout->setContentsMargins(32, 8, 32, 8);
  nameLayout->setSpacing(4);
  auto* nameLabel = new QLabel(tr2("Name", "名称"), nameBox);
  WidgetEditableFields::labelTheme(this).applyTo(nameLabel);
  auto* nameEdit = new QLineEdit(qs(editing_.readableName()), nameBox);
  nameEdit->setObjectName(QStringLiteral("sensor.name"));
  // isSaveAble() governs both this field and the Save button, so a source that can't be saved
  // can't be renamed here either.
  nameEdit->setEnabled(isSaveAble());
  // textEdited reports the user's typing and not text set by code. The handler doesn't rebuild,
  // which would replace the field while it is being typed in.
  connect(nameEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    editing_.setReadableName(text.toStdString());
    changed_ = true;
  });
  nameLayout->addWidget(nameLabel);
  nameLayout->addWidget(nameEdit);
  fields->addWidget(nameBox);
  FieldRow* manufacture =
      WidgetEditableFields::buildTextButtonField(content, tr2("Manufacture", "制造商"), qs(editing_.manufacture));
  manufacture->setObjectName(QStringLiteral("sensor.manufacture"));
  fields->addWidget(manufacture);
  FieldRow* modelSN = WidgetEditableFields::buildTextButtonField(content, tr2("Model & SN", "型号和序列号"),
                                                                 qs(editing_.product + "-" + editing_.sn));
  modelSN->setObjectName(QStringLiteral("sensor.modelSN"));
  fields->addWidget(modelSN);
  header->addLayout(fields, 1);
  rows->addLayout(header);

  // A microphone shows the identity fields alone, without channel boxes or calibration rows.
  if (source_->deviceType != DeviceType::Mic) _buildForDevice(content, rows);

  rows->addSpacing(24);
  auto* save = new QPushButton(tr2("Save", "保存"), content);
  save->setObjectName(QStringLiteral("sensor.save"));
  save->setEnabled(isSaveAble());
  connect(save, &QPushButton::clicked, this, [this] { _onSavePressed(); });
  auto* saveRow = new QHBoxLayout;
  saveRow->addStretch(1);
  saveRow->addWidget(save);
  saveRow->addStretch(1);
  rows->addLayout(saveRow);
  rows->addSpacing(24);
  rows->addStretch(1);
  scroll_->setWidget(content);
}

// Adds the channel boxes and then, for each input, its digital sensitivity with the calibration
// date. A conditioner gets a second, indented row per input for the transducer connected to it.
// The handlers capture the input's index, not a reference into editing_.inputs, and check it again
// when they run.
void SensorPage::_buildForDevice(QWidget* content, QVBoxLayout* rows) {
  const size_t count = editing_.inputs.size();
  // With a single input there is nothing to choose between, so the boxes are left out.
  if (count > 1) {
    auto* heading = new QLabel(tr2("Channels Enabled", "选择通道"), content);
    heading->setObjectName(QStringLiteral("sensor.channels"));
    heading->setContentsMargins(32, 16, 32, 4);
    WidgetEditableFields::labelTheme(this).applyTo(heading);
    rows->addWidget(heading);
    auto* boxes = new QHBoxLayout;
    boxes->setContentsMargins(32, 0, 32, 8);
    for (size_t i = 0; i < count; ++i) {
      auto* box = new QCheckBox(numbered("Input", "输入", i), content);
      box->setObjectName(name("sensor.enabled", i));
      box->setChecked(editing_.inputs[i].enabled);
      connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
        if (i >= editing_.inputs.size()) return;
        editing_.inputs[i].enabled = on;
        changed_ = true;
      });
      boxes->addWidget(box);
    }
    boxes->addStretch(1);
    rows->addLayout(boxes);
  }

  const TextStyle label = WidgetEditableFields::labelTheme(this);
  // The 150-pixel column at the right of a row: "Calibration Date" over its buttons.
  auto dateColumn = [&](QHBoxLayout* row, const QString& date, const QString& buttonName) {
    auto* column = new QWidget(content);
    column->setFixedWidth(150);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 8, 8, 8);
    v->setSpacing(2);
    auto* caption = new QLabel(tr2("Calibration Date", "校准日期"), column);
    label.applyTo(caption);
    v->addWidget(caption);
    auto* button = new QPushButton(date, column);
    button->setObjectName(buttonName);
    v->addWidget(button);
    row->addWidget(column, 0, Qt::AlignTop);
    return std::make_pair(column, button);
  };

  const bool conditioner = source_->deviceType == DeviceType::Conditioner;
  for (size_t i = 0; i < count; ++i) {
    const CalibrationDigitalInput& digital = editing_.inputs[i].sensitivity.digitalInput;
    auto* digitalRow = new QHBoxLayout;
    FieldRow* field =
        WidgetEditableFields::buildTextButtonField(content, numbered("Input", "输入", i), qs(digital.toString()));
    field->setObjectName(name("sensor.input", i));
    digitalRow->addWidget(field, 1);
    QString date = digital.calibrate ? qs(Formatter::formatDate(digital.calibrate->dateTime)) : tr2("None", "无");
    auto [column, dateButton] = dateColumn(digitalRow, date, name("sensor.input", i, ".date"));
    connect(dateButton, &QPushButton::clicked, this, [this, i] { openDigitalResult(i); });
    // The reset is offered when there is a calibration to drop and the inputs match the device's
    // channels one to one. With 2 inputs and a device of 2 channels it appears on each calibrated
    // input; with 2 inputs and 4 channels, or no device, it doesn't.
    const bool factory =
        digital.calibrate && editing_.device && editing_.inputs.size() == editing_.device->channels.size();
    if (factory) {
      auto* reset = new QPushButton(tr2("Reset to Default", "重置"), column);
      reset->setObjectName(name("sensor.input", i, ".reset"));
      column->layout()->addWidget(reset);
      connect(reset, &QPushButton::clicked, this, [this, i] { resetDigital(i); });
    }
    rows->addLayout(digitalRow);

    if (conditioner) {
      // Two levels can be empty: the optional record, and the transducer pointer inside it, which
      // chooseTransducer() clears when the user wants none. Both are shown as "--".
      const std::optional<CalibrationTransducer>& record = editing_.inputs[i].sensitivity.transducer;
      const std::shared_ptr<Transducer> linked = record ? record->transducer : nullptr;
      auto* transducerRow = new QHBoxLayout;
      transducerRow->setContentsMargins(24, 0, 0, 0);
      // The tile hands over a reply callback, through which chooseTransducer() later gives it the
      // chosen label.
      auto* tile = WidgetEditableFields::buildStatefulListTileTextButtonField(
          numbered("Transducer", "传感器", i), linked ? qs(linked->label()) : QStringLiteral("--"),
          guard([this, i](const QString&, std::function<void(std::optional<QString>)> reply) {
            chooseTransducer(i, std::move(reply));
          }));
      // The builder takes no parent, so the tile is attached to the content here.
      tile->setParent(content);
      tile->setObjectName(name("sensor.transducer", i));
      transducerRow->addWidget(tile, 1);
      QString tdate =
          linked && linked->calibrate ? qs(Formatter::formatDate(linked->calibrate->dateTime)) : tr2("None", "无");
      auto [tcolumn, tbutton] = dateColumn(transducerRow, tdate, name("sensor.transducer", i, ".date"));
      (void)tcolumn;
      connect(tbutton, &QPushButton::clicked, this, [this, i] { openTransducerResult(i); });
      rows->addLayout(transducerRow);
    }
    rows->addSpacing(8);
  }
}

// Opens the calibration behind an input's date button; without one, the button does nothing. The
// result page gets raw pointers into editing_, so editing_.inputs must not be resized while that
// page uses them. When it returns true, the calibration is dropped the same way as by the reset
// button.
void SensorPage::openDigitalResult(size_t index) {
  if (index >= editing_.inputs.size() || !navigator()) return;
  CalibrationDigitalInput& digital = editing_.inputs[index].sensitivity.digitalInput;
  if (!digital.calibrate) return;
  auto* page = new CalibrationResultPage(Preference::instance(), &editing_, &digital, nullptr);
  navigator()->push(page, guard([this, index](PageResult result) {
                      if (!result || !result->toBool()) return;
                      resetDigital(index);
                    }));
}

void SensorPage::resetDigital(size_t index) {
  if (index >= editing_.inputs.size()) return;
  // The calibration is cleared before the sensitivity is reset, and the rebuild comes last so that
  // the row shows the new value and date.
  editing_.inputs[index].sensitivity.digitalInput.calibrate = nullptr;
  editing_.resetDigitalSentivity(editing_.inputs[index]);
  changed_ = true;
  rebuild();
}

// Like openDigitalResult(), but for the linked transducer. The callback holds the shared pointer,
// so the entry whose raw pointer the result page received stays alive as long as the callback
// does, even if the input is linked to another transducer.
void SensorPage::openTransducerResult(size_t index) {
  if (index >= editing_.inputs.size() || !navigator()) return;
  const auto& record = editing_.inputs[index].sensitivity.transducer;
  std::shared_ptr<Transducer> linked = record ? record->transducer : nullptr;
  if (!linked || !linked->calibrate) return;
  auto* page = new CalibrationResultPage(Preference::instance(), &editing_, nullptr, linked.get());
  navigator()->push(page, guard([this, linked](PageResult result) {
                      if (!result || !result->toBool()) return;
                      // The entry is shared with the source and the transducer list in memory.
                      linked->calibrate = nullptr;
                      // Entries without a positive id are cleared in memory only; the ids
                      // collected here are what storeRemovedTransducerResults() looks up in the
                      // stored list. A set, so a repeated removal counts once.
                      if (linked->id > 0) removedTransducerResults_.insert(linked->id);
                      changed_ = true;
                      rebuild();
                    }));
}

// Offers the stored transducers followed by two extra choices. The answer is an index: with 3
// entries, 0 to 2 link that entry, 3 opens the page for adding one and 4 unlinks. No answer leaves
// the input as it is.
void SensorPage::chooseTransducer(size_t index, std::function<void(std::optional<QString>)> reply) {
  if (index >= editing_.inputs.size()) return;
  auto database = std::make_shared<DbTransducers>();
  std::vector<std::shared_ptr<Transducer>> entries = database->queryAll();
  const auto& record = editing_.inputs[index].sensitivity.transducer;
  const QString current = record && record->transducer ? qs(record->transducer->label()) : QStringLiteral("--");
  QVariantList values;
  QStringList labels;
  QVariant marked;
  for (size_t k = 0; k < entries.size(); ++k) {
    values << static_cast<int>(k);
    labels << qs(entries[k]->label());
    // The current choice is recognised by its label, so when several entries share a label the
    // first of them is marked.
    if (labels.back() == current && !marked.isValid()) marked = static_cast<int>(k);
  }
  const int n = static_cast<int>(entries.size());
  WidgetEditableFields::showSelectionDialog(
      this, tr2("Select transducer", "选择传感器"), marked, values,
      guard([this, index, entries, n, reply](std::optional<int> answer) {
        if (!answer || index >= editing_.inputs.size()) return;
        auto& chosen = editing_.inputs[index].sensitivity.transducer;
        if (*answer >= 0 && *answer < n) {
          // An input that never had a transducer has no record yet; it is created before the link
          // is set.
          if (!chosen) chosen.emplace();
          chosen->transducer = entries[*answer];
          changed_ = true;
          // The tile is answered before rebuild(), because the rebuild replaces the tile that
          // asked.
          reply(qs(entries[*answer]->label()));
          rebuild();
        } else if (*answer == n) {
          gotoToAddTransducer();
        } else if (*answer == n + 1) {
          // The record itself stays and only its link is cleared, which the rows treat like having
          // no record.
          if (chosen) chosen->transducer = nullptr;
          changed_ = true;
          reply(QStringLiteral("--"));
          rebuild();
        }
      }),
      QStringList{tr2("Add Transducer", "添加传感器"), tr2("Don't use transducer", "不使用传感器")}, labels);
}

// No result is taken back, so an added transducer isn't linked by itself. The user opens the
// selection again, which queries the list anew.
void SensorPage::gotoToAddTransducer() {
  if (!navigator()) return;
  navigator()->push(new TransducerPage(nullptr, std::make_shared<DbTransducers>()));
}

// Saves source_, not editing_, so the caller copies the edits over first. done must hear a result
// on every path, since _onSavePressed() counts the answers: with no database, or when the call is
// stopped before save() returns, a failure is reported here.
void SensorPage::_saveChanges(std::function<void(const FileWriteResult&)> done) {
  if (!database_) return done(FileWriteResult::failure({}));
  bool queued = false;
  safeCall("sensor save", [&] {
    database_->save(*source_, done);
    queued = true;
  });
  if (!queued) done(FileWriteResult::failure({}));  // what stopped it is in the log
}

// Stores the removals made in openTransducerResult(). With none pending it reports success at
// once, so the count in _onSavePressed() still adds up.
void SensorPage::storeRemovedTransducerResults(std::function<void(const FileWriteResult&)> done) {
  if (removedTransducerResults_.empty()) return done(FileWriteResult{});
  bool queued = false;
  safeCall("transducer result removal", [&] {
    DbTransducers database;
    for (int64_t id : removedTransducerResults_) {
      // An id that is no longer in the list is skipped.
      if (auto entry = database.find(id)) entry->calibrate = nullptr;
    }
    // The callback works on a copy of the ids as they were at the call. If 4 was sent and 7 is
    // removed before the answer, {4, 7} becomes {7}. After a failed write the set is left whole,
    // so the next save tries those ids again. The token guards the access to the member, while
    // done is called even if the page has gone.
    database.update(
        [this, token = livenessToken(), removed = removedTransducerResults_, done](const FileWriteResult& written) {
          // Only what was written is done with; a removal made meanwhile stays to be stored.
          if (written && !token.expired())
            std::erase_if(removedTransducerResults_,
                          [&](int64_t id) { return std::find(removed.begin(), removed.end(), id) != removed.end(); });
          done(written);
        });
    queued = true;
  });
  if (!queued) done(FileWriteResult::failure({}));  // what stopped it is in the log
}

void SensorPage::_onSavePressed() {
  if (!changed_) {
    WidgetNotification::show(this, tr2("Nothing changed", "没有数据需要保存"));
    return;
  }
  // Must come before _saveChanges(), which writes source_.
  source_->copy(editing_);
  // Both lists are written on the writer; the page and the notice follow once both are.
  struct Outcome {
    int left = 2;
    FileWriteResult first;  // the first failure heard, if any
  };
  auto outcome = std::make_shared<Outcome>();
  // One handler serves both writes, in whichever order they answer, and shares the outcome between
  // its copies. If the first fails and the second succeeds, left goes from 2 to 1 to 0 and the
  // notice tells the failure. The window is captured now because it can't be asked of the page
  // once that is gone.
  auto heard = [this, token = livenessToken(), shell = QPointer<QWidget>(window()),
                outcome](const FileWriteResult& written) {
    // Replaced only while it still holds a success, so a second failure doesn't hide the first.
    if (outcome->first && !written) outcome->first = written;
    if (--outcome->left > 0) return;
    const bool ok = outcome->first.ok;
    const QString told = ok ? tr2("Save sensor success", "保存传感器成功")
                            : saveFailureText({"Save sensor failed", "保存传感器失败"}, failureCause(outcome->first));
    if (token.expired()) {
      // The page left meanwhile: the notice is still the window's.
      if (shell) WidgetNotification::show(shell, told);
      return;
    }
    // After a failure changed_ stays set, so Save can be pressed again without another edit.
    if (ok) changed_ = false;
    rebuild();
    WidgetNotification::show(this, told);
  };
  _saveChanges(heard);
  // Takes over the id source_ has after the save call, so that a later copy from editing_ doesn't
  // bring back an older one.
  editing_.databaseId = source_->databaseId;
  storeRemovedTransducerResults(heard);
}

// An unchanged page may leave at once; otherwise the user is asked. Both answers let the page go:
// Yes starts the save without waiting for it, and its notice then appears on the window, while No
// leaves editing_ uncopied. The token covers a page that went while the dialog was open; answer is
// called in that case too.
void SensorPage::canLeave(std::function<void(bool)> answer) {
  if (!changed_) {
    answer(true);
    return;
  }
  showConfirmDialog(this, tr2("Notification", "注意"), tr2("Save before exit?", "信息已修改，是否保存后再返回？"),
                    tr2("Yes", "是"), tr2("No", "否"), [this, answer, token = livenessToken()](bool yes) {
                      if (yes && !token.expired()) _onSavePressed();
                      answer(true);
                    });
}

}  // namespace quorvane
