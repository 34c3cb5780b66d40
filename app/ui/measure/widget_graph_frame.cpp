/*
 * Lays out the column that a measurement graph fills in: the title row, the chart row and the unit
 * label, in that order from the top. The constructor leaves both rows open; setChart, addButton
 * and addButtonPlaceholder then append to them, so the order of calls is the order on screen.
 */
#include "app/ui/measure/widget_graph_frame.h"

#include <QVBoxLayout>

#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/widget_editable_fields.h"

namespace quorvane::ui {

GraphFrame::GraphFrame(const QString& name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(68, 0, 16, 0);
  title_ = new QLabel(this);
  title_->setObjectName(name + QStringLiteral(".title"));
  // The stretch gives the title the spare width, which keeps the buttons at the right end.
  titleRow->addWidget(title_, 1);
  buttons_ = new QHBoxLayout;
  buttons_->setSpacing(0);
  titleRow->addLayout(buttons_);
  column->addLayout(titleRow);
  chartRow_ = new QHBoxLayout;
  chartRow_->setContentsMargins(8, 0, 16, 0);
  column->addLayout(chartRow_, 1);
  unit_ = new QLabel(this);
  unit_->setObjectName(name + QStringLiteral(".unit"));
  unit_->setContentsMargins(68, 0, 0, 0);
  column->addWidget(unit_);
}

// Adding the chart to the row also makes the frame its parent, so the frame deletes it.
void GraphFrame::setChart(QWidget* chart) { chartRow_->addWidget(chart, 1); }

QPushButton* GraphFrame::addButton(const QString& icon, const QString& objectName, const QString& tooltip,
                                   std::function<void()> onPressed) {
  QPushButton* button =
      WidgetEditableFields::buildIconButtonOnGraph(this, themedIcon(icon), std::move(onPressed), tooltip);
  button->setObjectName(objectName);
  button->setIconSize(QSize(20, 20));
  buttons_->addWidget(button);
  return button;
}

void GraphFrame::addButtonPlaceholder() {
  auto* placeholder = new QWidget(this);
  placeholder->setFixedSize(32, 32);
  buttons_->addWidget(placeholder);
}

}  // namespace quorvane::ui
