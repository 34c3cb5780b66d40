/*
 * Draws the points of a calibration run as a grid that refreshes itself by polling. The screen
 * hands over a Description, and a periodic timer calls redraw, which first fits the number of rows
 * to the recorder's schedule and then fills in the texts. The description holds the recorder and
 * the settings as plain pointers that every tick reads, so both must outlive their use here or be
 * replaced through describe first.
 */
#include "app/ui/calibration/widget_calibration_table.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/l10n/ui_text.h"
#include "app/ui/shell/kit/format_value.h"
#include "app/ui/shell/kit/theme.h"

namespace quorvane {
namespace {

const QString kBorder = QStringLiteral("border: 1px solid %1;").arg(KXTheme::css(KXTheme::tableBorder));
// Contains kBorder because a style sheet replaces the previous one whole; a marked cell would
// otherwise lose its border. It must stay below kBorder, which has to be initialized first.
const QString kMarked = kBorder + QStringLiteral(" background-color: %1;").arg(KXTheme::css(KXTheme::markedCell));

QString cellName(int row, int col) { return QStringLiteral("calibration.table.r%1c%2").arg(row).arg(col); }

}  // namespace

CalibrationTableWidget::CalibrationTableWidget(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler) {
  setObjectName(QStringLiteral("calibration.table"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 8);
  grid_ = new QGridLayout;
  grid_->setSpacing(0);
  column->addLayout(grid_);
  column->addStretch(1);
  for (int col = 0; col < 4; ++col) header_[col] = headerCell(col);
  redraw();
}

// Makes a new label on each call, so it is to be called once per grid position; a second call
// would stack two labels in one place.
QLabel* CalibrationTableWidget::cell(int row, int col) {
  auto* label = new QLabel(this);
  label->setObjectName(cellName(row, col));
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(kBorder);
  label->setMinimumHeight(36);
  grid_->addWidget(label, row, col);
  return label;
}

QLabel* CalibrationTableWidget::headerCell(int col) { return cell(0, col); }

void CalibrationTableWidget::describe(Description description) { description_ = std::move(description); }

void CalibrationTableWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event every time the widget reappears; the flag keeps it to one timer, which
  // goes on while the widget is hidden.
  if (shown_) return;
  shown_ = true;
  // The token expires with the widget, so a tick that still arrives afterwards does nothing.
  std::weak_ptr<int> token = alive_;
  timer_ = ScopedTimer(scheduler_, scheduler_.periodic(kRefreshInterval, [this, token] {
    if (!token.expired()) redraw();
  }));
  redraw();
}

// Adds and removes rows at the end only, so a kept row never changes its position, which its click
// handler has captured. Going from 5 points to 3 removes positions 4 and 3.
void CalibrationTableWidget::rebuildRows(size_t count) {
  while (rows_.size() > count) {
    Row row = rows_.back();
    rows_.pop_back();
    for (QWidget* w : {static_cast<QWidget*>(row.freq), static_cast<QWidget*>(row.reference),
                       static_cast<QWidget*>(row.measured), static_cast<QWidget*>(row.sensitivity)}) {
      grid_->removeWidget(w);
      // deleteLater acts only back in the event loop, so the cell is hidden at once.
      w->hide();
      w->deleteLater();
    }
  }
  while (rows_.size() < count) {
    const int position = static_cast<int>(rows_.size());
    // Grid row 0 is the header: position 2 lies in grid row 3, and its button is named
    // calibration.table.r3c3.
    const int gridRow = position + 1;
    Row row{cell(gridRow, 0), cell(gridRow, 1), cell(gridRow, 2), new QPushButton(this)};
    row.sensitivity->setObjectName(cellName(gridRow, 3));
    row.sensitivity->setFlat(true);
    row.sensitivity->setStyleSheet(
        kBorder + QStringLiteral(" color: %1; padding: 8px;").arg(KXTheme::css(KXTheme::pressableValue)));
    row.sensitivity->setMinimumHeight(36);
    connect(row.sensitivity, &QPushButton::clicked, this, [this, position] {
      // The point is looked up at the press: the schedule copy may have changed since the draw.
      auto* recorder = const_cast<CalibrationRecorder*>(description_.recorder);
      if (!recorder || position >= static_cast<int>(recorder->schedule.items.size()) || !description_.tap) return;
      // The handler receives the recorder's own item by reference, not a copy, so what it changes
      // there shows at the next redraw.
      description_.tap(description_.channel, recorder->schedule.items[static_cast<size_t>(position)], position);
    });
    grid_->addWidget(row.sensitivity, gridRow, 3);
    rows_.push_back(row);
  }
}

void CalibrationTableWidget::redraw() {
  const CalibrationRecorder* recorder = description_.recorder;
  const QString unit = recorder ? qs(recorder->schedule.unit) : QString();
  const QString sensitivityUnit =
      description_.unit ? description_.unit(description_.channel, description_.sensitivity) : QString();
  header_[0]->setText(tr2("Frequency", "频率") + QStringLiteral("\n(Hz)"));
  header_[1]->setText(tr2("Reference", "参考值") + QStringLiteral("\n(") + unit + QLatin1Char(')'));
  header_[2]->setText(tr2("Measured", "测量值") + QStringLiteral("\n(") + unit + QLatin1Char(')'));
  header_[3]->setText(tr2("Sensitivity", "灵敏度") + QStringLiteral("\n(") + sensitivityUnit + QLatin1Char(')'));

  const size_t count = recorder ? recorder->schedule.items.size() : 0;
  // Must come before the loop, which relies on rows_ having an entry for each point.
  rebuildRows(count);
  for (size_t i = 0; i < count; ++i) {
    const CalibrationScheduleItem& item = recorder->schedule.items[i];
    const Row& row = rows_[i];
    const bool measuring =
        description_.controller && description_.controller->isCalibrating(description_.channel, item);
    row.freq->setText(formatValue(description_.settings, item.freq));
    // Set on both outcomes, so the mark goes away once the measurement moves on to another point.
    row.freq->setStyleSheet(measuring ? kMarked : kBorder);
    row.freq->setProperty("measuring", measuring);
    row.reference->setText(formatValue(description_.settings, item.amp));
    row.measured->setText(formatValue(description_.settings, item.result));
    row.sensitivity->setText(description_.result
                                 ? description_.result(description_.settings, description_.sensitivity, *recorder, item)
                                 : QStringLiteral("--"));
  }
}

}  // namespace quorvane
