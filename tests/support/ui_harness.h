#pragma once
// A program window for screen tests: a navigator over a manual scheduler, presses by object
// name, the notices shown, dialogs found by name, and screenshots for a look by eye.

#include <QDialog>
#include <QString>
#include <QWidget>

#include <memory>

#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "tests/support/manual_scheduler.h"

class QMainWindow;
class QStackedWidget;

namespace quorvane::testing {

class UiHarness {
 public:
  UiHarness();
  ~UiHarness();

  ManualScheduler& scheduler() { return scheduler_; }
  QWidget* window() const { return window_.get(); }
  Navigator& navigator() const { return *navigator_; }
  NotificationBar& notices() const { return *navigator_->notifications(); }

  // Posted work and Qt's queued calls, until both are idle.
  void settle();
  // Moves the scheduler's time on, settling on the way.
  void advance(Scheduler::Duration d);

  // The visible widget with this object name inside the window or an open dialog; null when none.
  QWidget* find(const QString& objectName) const;
  // Presses the visible, enabled button with this name; false when there is none.
  bool click(const QString& objectName);
  // The open dialog on top, or one with this object name.
  QDialog* dialog(const QString& objectName = {}) const;
  void pressEscape();

  // Saves window (or widget) as <name>.png in QUORVANE_SCREENSHOT_DIR, by default the build
  // folder's screenshots/.
  void screenshot(const QString& name, QWidget* widget = nullptr) const;
  static QString screenshotDir();

 private:
  ManualScheduler scheduler_;
  std::unique_ptr<QWidget> window_;
  QStackedWidget* stack_;
  Navigator* navigator_;
};

}  // namespace quorvane::testing
