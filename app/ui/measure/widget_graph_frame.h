#pragma once
// The layout every measurement graph shares: a title row with its buttons, the chart inset below
// it, the unit text under the chart.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

namespace quorvane::ui {

// Title row (title text 68 from the left, buttons at its right end), the chart inset 8 from the
// left and 16 from the right taking the remaining height, and the unit text 68 from the left.
class GraphFrame : public QWidget {
  Q_OBJECT
 public:
  GraphFrame(const QString& name, QWidget* parent);
  void setChart(QWidget* chart);
  QLabel* titleLabel() const { return title_; }
  QLabel* unitLabel() const { return unit_; }
  // An icon button (20 px icon) at the end of the title row.
  QPushButton* addButton(const QString& icon, const QString& objectName, const QString& tooltip,
                         std::function<void()> onPressed);
  // The invisible stand-in of a button, so that rows without buttons are as tall.
  void addButtonPlaceholder();

 private:
  QLabel* title_;
  QLabel* unit_;
  QHBoxLayout* buttons_;
  QHBoxLayout* chartRow_;
};

}  // namespace quorvane::ui
