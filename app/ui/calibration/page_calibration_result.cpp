/*
 * Turns one calibration result into read-only text fields and a table. The constructor works in
 * two stages: it first copies the texts out of the digital input or the transducer and lets
 * generateTable() format the points, then it builds the widgets from those strings. The stages
 * cannot be swapped, because the fields and buildTable() read the members that the first stage
 * fills. A missing result still gives a complete page, with "--" as date and a table without rows.
 */
#include "app/ui/calibration/page_calibration_result.h"

#include <QHeaderView>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/engine/sensor/sensor_source.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/calibration_digital_input.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "app/model/transducer.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

namespace {

// The position, counted from 1, of the digital input among the source's inputs; 0 when it is none
// of them.
int inputNumber(const SensorSource& source, const CalibrationDigitalInput* input) {
  for (size_t i = 0; i < source.inputs.size(); ++i) {
    // Matches by address, not by content: the caller must pass the digital input that lives inside
    // this source, as a copy with equal values would give 0.
    if (&source.inputs[i].sensitivity.digitalInput == input) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

// The input takes precedence when both it and a transducer are given. With an input but no source
// the result is still shown, while name, manufacturer, model and channel stay empty.
CalibrationResultPage::CalibrationResultPage(const Preference& preference, const SensorSource* source,
                                             const CalibrationDigitalInput* input, const Transducer* transducer,
                                             QWidget* parent)
    : Page(parent) {
  setObjectName(QStringLiteral("result"));
  const CalibrationResult* result = nullptr;
  if (input) {
    result = input->calibrate.get();
    if (source) {
      name_ = qs(source->readableName());
      manufacture_ = qs(source->manufacture);
      modelSN_ = qs(source->product + "-" + source->sn);
      int n = inputNumber(*source, input);
      // The input at index 2 has number 3 and reads "Input 3". For 0 the marker stays empty rather
      // than naming a wrong channel.
      if (n > 0) marker_ = tr2("Input", "输入") + QLatin1Char(' ') + QString::number(n);
    }
  } else if (transducer) {
    result = transducer->calibrate.get();
    name_ = qs(transducer->name());
    manufacture_ = qs(transducer->manu);
    modelSN_ = qs(transducer->model + "-" + transducer->sn);
    marker_ = qs(transducer->mark);
  }
  date_ = result ? qs(Formatter::formatDate(result->dateTime)) : QStringLiteral("--");
  // Has to run before buildTable() below, which takes its size and texts from rows_ and headers_.
  generateTable(preference, result);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* titleBar = new TitleBar(tr2("Calibration Result", "校准结果"), TitleBar::Leading::back, this);
  QToolButton* remove = titleBar->addAction(QStringLiteral("remove"), QStringLiteral("result.delete"));
  connect(remove, &QToolButton::clicked, this, [this] { clickDelete(); });
  layout->addWidget(titleBar);

  auto* scroll = new QScrollArea(this);
  setUpPageScroll(scroll);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 16);
  rows->setSpacing(0);
  // Adds one label and value row; the order of the calls is the order on the page.
  auto field = [&](const QString& label, const QString& value, const char* name) {
    FieldRow* row = WidgetEditableFields::buildTextButtonField(content, label, value);
    row->setObjectName(QString::fromLatin1(name));
    rows->addWidget(row);
  };
  field(tr2("Name", "名称"), name_, "result.name");
  field(tr2("Manufacture", "制造商"), manufacture_, "result.manufacture");
  field(tr2("Model & SN", "型号和序列号"), modelSN_, "result.modelSN");
  field(tr2("Channel/Label", "通道/标签"), marker_, "result.channel");
  field(tr2("Calibration Date", "校准日期"), date_, "result.date");
  auto* tableBox = new QWidget(content);
  auto* tableLayout = new QVBoxLayout(tableBox);
  tableLayout->setContentsMargins(32, 16, 32, 0);
  tableLayout->addWidget(buildTable());
  rows->addWidget(tableBox);
  rows->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
}

// The units stand in the headers, so the cells hold bare numbers. Without a result the brackets
// are empty, as in "Reference ()", and the function returns before any row is made.
void CalibrationResultPage::generateTable(const Preference& preference, const CalibrationResult* result) {
  const QString refUnit = result ? qs(result->refUnit) : QString();
  const QString sensUnit = result ? qs(result->originSensitivity.unit()) : QString();
  headers_ = {tr2("Frequency", "频率") + QStringLiteral(" (Hz)"),
              tr2("Reference", "参考值") + QStringLiteral(" (") + refUnit + QLatin1Char(')'),
              tr2("Sensitivity", "灵敏度") + QStringLiteral(" (") + sensUnit + QLatin1Char(')')};
  rows_.clear();
  if (!result) return;
  // Infinite and NaN values become "--" instead of going through the preference's format.
  auto number = [&preference](double x) { return std::isfinite(x) ? qs(preference.format(x)) : QStringLiteral("--"); };
  for (size_t i = 0; i < result->items.size(); ++i) {
    const CalibrationResultItem& item = result->items[i];
    // Asked for by index, so i must be the point's position in items. Each point gets a row even
    // when it yields no sensitivity, which keeps rows_ in line with items.
    std::optional<double> sensitivity = result->getCalibratedSensitivity(i);
    // A point whose figure divides by zero or is not finite yields no sensitivity.
    QString sensitivityText =
        sensitivity && std::isfinite(*sensitivity) ? qs(preference.format(*sensitivity)) : QStringLiteral("--");
    rows_.push_back({number(item.f), number(item.rv), sensitivityText});
  }
}

// Builds a table that shows its full height, so the page's scroll area does the scrolling and not
// the table.
QWidget* CalibrationResultPage::buildTable() {
  auto* table = new QTableWidget(static_cast<int>(rows_.size()), 3, this);
  table->setObjectName(QStringLiteral("result.table"));
  table->setHorizontalHeaderLabels(headers_);
  table->verticalHeader()->hide();
  table->setShowGrid(true);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setFocusPolicy(Qt::NoFocus);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->setStyleSheet(QStringLiteral("QHeaderView::section { border: 1px solid %1; padding: 4px; }"
                                      "QTableWidget { gridline-color: %1; border: 1px solid %1; }")
                           .arg(KXTheme::css(KXTheme::tableBorder)));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(rows_[r].value(c));
      item->setTextAlignment(Qt::AlignCenter);
      table->setItem(r, c, item);
    }
  }
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Must come before the heights are added up, since it changes what rowHeight() returns.
  table->resizeRowsToContents();
  // Header, rows and the frame at top and bottom. With a header of 30, three rows of 25 and a
  // frame of 1 the height is 30 + 75 + 2 = 107. A smaller value would cut off the last row, as the
  // scroll bars are off.
  int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  table->setFixedHeight(height);
  return table;
}

void CalibrationResultPage::clickDelete() {
  showConfirmDialog(this, tr2("Notification", "注意"), tr2("Delete this calibration result?", "确认删除当前校准数据?"),
                    tr2("OK", "确定"), tr2("Cancel", "取消"), guard([this](bool yes) {
                      // Cancel leaves the page open and unchanged. Here nothing is deleted; true
                      // only tells the opener that the user agreed.
                      if (yes) finish(QVariant(true));
                    }));
}

}  // namespace quorvane
