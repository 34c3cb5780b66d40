#pragma once
// What the measurement views share: texts in the active language, the layout of a graph (a title
// row with its buttons, the chart inset below it, the unit text under the chart) and the view
// timer that starts when the view is first shown and ends with the view.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

#include "app/model/scheduler.h"

namespace quorvane {
class Preference;
}

namespace quorvane::ui {

// The value by the settings' number pattern; the plain number text without settings.
QString formatValue(const Preference* preference, double v);

// A periodic task on the scheduler, armed when the view is first shown; cancelled when the view
// is destroyed (or by stop()).
class ViewTimer {
 public:
  ViewTimer(Scheduler& scheduler, Scheduler::Duration period) : scheduler_(scheduler), period_(period) {}
  void start(std::function<void()> task) {
    if (!timer_.active()) timer_ = ScopedTimer(scheduler_, scheduler_.periodic(period_, std::move(task)));
  }
  // For a view's show event: the first showing arms the task, which then runs only while the
  // view is visible (a view behind another tab or screen does no work); a later showing runs it
  // at once, so the view never shows what it held when it was hidden.
  void startWhileVisible(QWidget* view, std::function<void()> task) {
    if (timer_.active()) {
      task();
      return;
    }
    timer_ = ScopedTimer(scheduler_, scheduler_.periodic(period_, [view, task = std::move(task)] {
      if (view->isVisible()) task();
    }));
  }
  void stop() { timer_.cancel(); }
  bool active() const { return timer_.active(); }
  Scheduler& scheduler() const { return scheduler_; }

 private:
  Scheduler& scheduler_;
  Scheduler::Duration period_;
  ScopedTimer timer_;
};

// Title row (title text 68 from the left, buttons at its right end), the chart inset 8 from the
// left and 16 from the right taking the remaining height, and the unit text 68 from the left.
class GraphFrame : public QWidget {
  Q_OBJECT
 public:
  GraphFrame(const QString& name, QWidget* parent);
  void setChart(QWidget* chart);
  QHBoxLayout* buttonRow() const { return buttons_; }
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
