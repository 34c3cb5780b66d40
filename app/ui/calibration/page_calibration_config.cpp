/*
 * Lets the user pick a schedule and tick the inputs to calibrate, then hands both back as a map.
 * The constructor makes the fixed title bar and an empty scroll area, and rebuild() fills that
 * area from the public fields chosen, schedules and marks. On first showing, update() reads the
 * stored schedules and the inputs' enabled flags into those fields. Ticking a box or picking a
 * schedule writes its field and calls rebuild(), which keeps the notice and the OK button in step.
 * OK runs onOk(), which may ask once more before it finishes with choice().
 */
#include "app/ui/calibration/page_calibration_config.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/engine/calibration/db_calibration_schedules.h"
#include "app/l10n/ui_text.h"
#include "app/model/transducer.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

QString calibrationInputText(const InputChannel& input, size_t index) {
  QString text = tr2("Input", "输入") + QLatin1Char(' ') + QString::number(index + 1);
  const auto& transducer = input.sensitivity.transducer;
  if (!transducer) return text;
  return text + QStringLiteral(" (") +
         (transducer->linked() ? qs(transducer->transducer->label()) : QStringLiteral("--")) + QLatin1Char(')');
}

CalibrationConfigPage::CalibrationConfigPage(std::shared_ptr<SensorSource> source, QWidget* parent)
    : Page(parent), source_(std::move(source)) {
  setObjectName(QStringLiteral("config"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(tr2("Calibration", "传感器校准"), TitleBar::Leading::back, this));
  scroll_ = new QScrollArea(this);
  setUpPageScroll(scroll_);
  layout->addWidget(scroll_, 1);
  // schedules and marks are still empty here, so this first content has no input lines, "--" as
  // schedule and a disabled OK until onFirstShown() calls update().
  rebuild();
}

void CalibrationConfigPage::onFirstShown() { update(); }

// Starts the ticks over from the inputs' enabled flags, so marks set by hand before a second call
// are lost.
void CalibrationConfigPage::update() {
  DbCalibrationSchedules store;
  schedules = store.queryAll();
  marks.clear();
  if (source_) {
    for (const auto& input : source_->inputs) marks.push_back(input.enabled);
  }
  // Compares shared pointers, not names or ids: the choice survives only if queryAll() returned
  // the very same object. Otherwise it is cleared, so chosen is null or an entry of schedules.
  if (chosen && std::find(schedules.begin(), schedules.end(), chosen) == schedules.end()) chosen = nullptr;
  rebuild();
}

QVariantMap CalibrationConfigPage::choice() const {
  QVariantList inputs;
  for (bool mark : marks) inputs << mark;
  return {{QStringLiteral("schedule"), QVariant::fromValue(chosen)}, {QStringLiteral("inputs"), inputs}};
}

// True also when nothing is ticked, so onOk() first makes sure that there is a tick and a source.
bool CalibrationConfigPage::tickedInputsLinked() const {
  for (size_t i = 0; i < marks.size() && i < source_->inputs.size(); ++i) {
    if (!marks[i]) continue;
    const auto& transducer = source_->inputs[i].sensitivity.transducer;
    if (!transducer || !transducer->linked()) return false;
  }
  return true;
}

// Tests the conditions again although the button is disabled without them, because the method is
// public and can be called without the button.
void CalibrationConfigPage::onOk() {
  const bool anyMark = std::find(marks.begin(), marks.end(), true) != marks.end();
  if (!chosen || !anyMark || !source_) return;
  const DeviceType type = source_->deviceType;
  // A Sensor asks every time. A Conditioner asks only if some ticked input lacks a linked
  // transducer: with inputs 1 and 2 ticked and only 1 linked, the warning appears. Other device
  // types finish at once.
  const bool warn = type == DeviceType::Sensor || (type == DeviceType::Conditioner && !tickedInputsLinked());
  if (!warn) {
    finish(QVariant(choice()));
    return;
  }
  QDialog* dialog = showConfirmDialog(
      this, tr2("Warning", "警告"),
      tr2("Input will be calibrated! If you want to calibrate transducers, please return and select transducers for "
          "calibrating.",
          "输入通道即将被校准（通常无需校准）！如果您想校准传感器，请返回并选择传感器后再执行校准。"),
      tr2("Continue", "继续"), tr2("Go Back", "返回"), guard([this](bool go) {
        // Go Back does nothing here, so the page stays open with its ticks and schedule.
        if (go) finish(QVariant(choice()));
      }));
  dialog->setObjectName(QStringLiteral("config.warning"));
}

void CalibrationConfigPage::rebuild() {
  discardScrollContent(scroll_);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  const QString name = source_ ? qs(source_->readableName()) : QString();
  FieldRow* device = WidgetEditableFields::buildTextButtonField(content, tr2("Velumet/Conditioner", "设备"), name);
  device->setObjectName(QStringLiteral("config.device"));
  column->addWidget(device);

  QStringList lines;
  QList<bool> ticks;
  // Input lines only once the marks were read.
  for (size_t i = 0; i < marks.size() && source_ && i < source_->inputs.size(); ++i) {
    lines << calibrationInputText(source_->inputs[i], i);
    ticks << marks[i];
  }
  QWidget* inputs = WidgetEditableFields::buildCheckBoxField(content, tr2("Calibrate Inputs", "校准通道"), lines, ticks,
                                                             guard([this](int index, bool mark) {
                                                               // The index is a position in marks, since the lines
                                                               // were added in that order starting from 0.
                                                               if (index < 0 || index >= static_cast<int>(marks.size()))
                                                                 return;
                                                               marks[static_cast<size_t>(index)] = mark;
                                                               rebuild();
                                                             }));
  inputs->setObjectName(QStringLiteral("config.inputs"));
  column->addWidget(inputs);

  // The selection works with positions in schedules, not ids or names, so two schedules of the
  // same name stay distinct. current stays -1 while nothing is chosen.
  QVariantList values;
  QStringList names;
  int current = -1;
  for (size_t i = 0; i < schedules.size(); ++i) {
    values << static_cast<int>(i);
    names << qs(schedules[i]->name);
    if (schedules[i] == chosen) current = static_cast<int>(i);
  }
  FieldRow* schedule = WidgetEditableFields::buildSelectionField(
      content, tr2("Calibrate Schedule", "校准方案"), current >= 0 ? QVariant(current) : QVariant(), values,
      guard([this](const QVariant& v) {
        const int index = v.toInt();
        if (index < 0 || index >= static_cast<int>(schedules.size())) return;
        chosen = schedules[static_cast<size_t>(index)];
        rebuild();
      }),
      names);
  schedule->setObjectName(QStringLiteral("config.schedule"));
  if (current < 0) schedule->valueWidget()->setText(QStringLiteral("--"));
  column->addWidget(schedule);
  column->addSpacing(48);

  const bool anyMark = std::find(marks.begin(), marks.end(), true) != marks.end();
  auto* notice = new QLabel(content);
  notice->setObjectName(QStringLiteral("config.notice"));
  TextStyle red = TypeScale::of(this).labelLarge;
  red.color = KXTheme::warningText;
  red.applyTo(notice);
  notice->setContentsMargins(32, 8, 32, 8);
  notice->setWordWrap(true);
  // One message at a time: with neither schedule nor tick the schedule is asked for first. When
  // both are there the label stays empty.
  if (!chosen) {
    notice->setText(tr2("Please select calibrate schedule", "请选择校准方案"));
  } else if (!anyMark) {
    notice->setText(tr2("Please select one input at least.", "请至少选择一个校准通道"));
  }
  column->addWidget(notice);

  auto* ok = new QPushButton(tr2("OK", "确定"), content);
  ok->setObjectName(QStringLiteral("config.ok"));
  ok->setMinimumHeight(40);
  ok->setEnabled(chosen && anyMark);
  connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
  auto* okRow = new QHBoxLayout;
  okRow->setContentsMargins(64, 8, 64, 8);
  okRow->addWidget(ok);
  column->addLayout(okRow);
  column->addSpacing(48);
  column->addStretch(1);
  scroll_->setWidget(content);
}

}  // namespace quorvane
