/*
 * Edits the scale of a graph axis, either as an embeddable form or in a dialog with OK and Cancel.
 * Each change is written to the setting at once, after which the form rebuilds its rows, because
 * the mode and range decide which rows exist and a typed bound can alter the other one. The dialog
 * runs the form on a private copy and hands that copy out only when accepted.
 */
#include "app/ui/measure/widget_axis_setting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/number_text.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/widget_editable_fields.h"

namespace quorvane::ui {

namespace {

// On a log axis a typed bound below this is raised to it, as zero and negative numbers have no
// logarithm.
constexpr double kLogFloor = 1e-10;

}  // namespace

// The form writes into the caller's setting, which must therefore outlive it. The layout has to be
// in place before rebuild, which adds the rows to it.
AxisSettingWidget::AxisSettingWidget(AxisSetting& setting, bool logAllowed, QWidget* parent)
    : QWidget(parent), setting_(setting), logAllowed_(logAllowed) {
  setObjectName(QStringLiteral("axis.form"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

// An equal bound is first moved away so the range keeps a width: with min 5, typing 5 gives max 6,
// or 50 in log mode. A value below min swaps roles: with min 5, typing 2 gives 2 to 5, and the
// former max is dropped.
void AxisSettingWidget::applyMax(AxisSetting& s, double v) {
  if (s.mode == AxisMode::log) {
    if (v < kLogFloor) v = kLogFloor;
    if (v == s.min) v = s.min * 10;
  } else if (v == s.min) {
    v = s.min + 1;
  }
  if (v < s.min) {
    s.max = s.min;
    s.min = v;
  } else {
    s.max = v;
  }
}

// Mirrors applyMax: with max 10, typing 10 gives min 9, or 1 in log mode, and typing 20 gives 10
// to 20.
void AxisSettingWidget::applyMin(AxisSetting& s, double v) {
  if (s.mode == AxisMode::log) {
    if (v < kLogFloor) v = kLogFloor;
    if (v == s.max) v = s.max / 10;
  } else if (v == s.max) {
    v = s.max - 1;
  }
  if (v > s.max) {
    s.min = s.max;
    s.max = v;
  } else {
    s.min = v;
  }
}

void AxisSettingWidget::rebuild() {
  // The old rows go later: a row's own dialog completion may be what asked for the rebuild.
  if (rows_) {
    // Deletion waits for the event loop, so the old rows are hidden now to keep them from showing
    // beside the new ones.
    rows_->hide();
    rows_->deleteLater();
  }
  rows_ = new QWidget(this);
  auto* col = new QVBoxLayout(rows_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  static_cast<QVBoxLayout*>(layout())->addWidget(rows_);

  if (logAllowed_) {
    // The mode's enum number is used as the selected value, so it must agree with 0 for linear and
    // 1 for log. Without this row the setting keeps the mode it came with.
    auto* mode =
        WidgetEditableFields::buildSelectionField(rows_, tr2("Mode", "模式"), static_cast<int>(setting_.mode), {0, 1},
                                                  [this](const QVariant& v) {
                                                    setting_.mode = v.toInt() == 1 ? AxisMode::log : AxisMode::linear;
                                                    rebuild();
                                                  },
                                                  {tr2("Linear", "线性"), tr2("Log or dB", "对数或dB")});
    mode->setObjectName(QStringLiteral("axis.mode"));
    col->addWidget(mode);
  }
  auto* range =
      WidgetEditableFields::buildSelectionField(rows_, tr2("Range", "范围"), setting_.autoRange, {true, false},
                                                [this](const QVariant& v) {
                                                  setting_.autoRange = v.toBool();
                                                  rebuild();
                                                },
                                                {tr2("Auto", "自动"), tr2("Manual", "手动")});
  range->setObjectName(QStringLiteral("axis.range"));
  col->addWidget(range);

  // Choosing automatic range removes these fields but leaves the stored bounds alone, so they
  // reappear on return to manual.
  if (!setting_.autoRange) {
    TextFieldOptions number;
    number.numberOnly = true;
    auto* max = WidgetEditableFields::buildTextField(
        rows_, tr2("Max", "最大"), QString::fromStdString(plainNumber(setting_.max)),
        [this](const QVariant& v) {
          applyMax(setting_, v.toDouble());
          rebuild();
        },
        number);
    max->setObjectName(QStringLiteral("axis.max"));
    col->addWidget(max);
    auto* min = WidgetEditableFields::buildTextField(
        rows_, tr2("Min", "最小"), QString::fromStdString(plainNumber(setting_.min)),
        [this](const QVariant& v) {
          applyMin(setting_, v.toDouble());
          rebuild();
        },
        number);
    min->setObjectName(QStringLiteral("axis.min"));
    col->addWidget(min);
  }
}

QDialog* AxisSettingDialog::showAxisSettingDialog(QWidget* context, const QString& title, const AxisSetting& setting,
                                                  bool logAllowed,
                                                  std::function<void(std::optional<AxisSetting>)> done) {
  auto* dialog = new QDialog(context);
  dialog->setObjectName(QStringLiteral("axis.dialog"));
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(280);
  // The form refers to this copy and the completion callback shares its ownership, so the edits
  // can still be read when the dialog finishes.
  auto copy = std::make_shared<AxisSetting>(setting.copy());
  auto* layout = new QVBoxLayout(dialog);
  auto* heading = new QLabel(title, dialog);
  heading->setObjectName(QStringLiteral("axis.title"));
  QFont f = heading->font();
  f.setPointSizeF(f.pointSizeF() * 1.3);
  heading->setFont(f);
  layout->addWidget(heading);
  layout->addWidget(new AxisSettingWidget(*copy, logAllowed, dialog));
  layout->addSpacing(16);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(tr2("Cancel", "取消"), dialog);
  cancel->setObjectName(QStringLiteral("axis.cancel"));
  cancel->setFlat(true);
  auto* ok = new QPushButton(tr2("OK", "确定"), dialog);
  ok->setObjectName(QStringLiteral("axis.ok"));
  ok->setFlat(true);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  openDialog(dialog, [copy, done = std::move(done)](int result) {
    if (!done) return;
    // Any result other than acceptance, such as closing with Escape, reports no setting, and the
    // edits are dropped with the copy.
    if (result == QDialog::Accepted) {
      done(*copy);
    } else {
      done(std::nullopt);
    }
  });
  return dialog;
}

}  // namespace quorvane::ui
