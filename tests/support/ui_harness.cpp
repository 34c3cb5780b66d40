/*
 * Builds a 540 by 960 window with a navigator and drives it without a running event loop. Qt's
 * events and the manual scheduler's work move when settle pumps them, so clicks, key presses and
 * time steps settle afterwards. Lookups share one list of roots that puts visible dialogs ahead of
 * the window, so a name found in a dialog wins over the same name behind it.
 */
#include "tests/support/ui_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

namespace quorvane::testing {

UiHarness::UiHarness() : window_(std::make_unique<QWidget>()) {
  window_->setObjectName(QStringLiteral("mainWindow"));
  window_->resize(540, 960);
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(window_.get());
  layout->addWidget(stack_);
  navigator_ = new Navigator(window_.get(), stack_, scheduler_);
  window_->show();
}

UiHarness::~UiHarness() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QDialog*>(w)) delete w;
  }
  window_.reset();
  // Objects given to deleteLater go now rather than lingering into the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void UiHarness::settle() {
  // Scheduler work can post Qt events and the other way round, so both are pumped in turn until
  // the scheduler had nothing to run. The limit of 100 rounds ends the loop even when work keeps
  // posting itself again.
  for (int i = 0; i < 100; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    if (scheduler_.runPending() == 0) break;
  }
}

void UiHarness::advance(Scheduler::Duration d) {
  // Work already queued runs at the old time, so timers it starts count from before the step.
  settle();
  scheduler_.advance(d);
  settle();
}

namespace {

QList<QWidget*> roots(QWidget* window) {
  QList<QWidget*> list;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != window && w->isVisible() && qobject_cast<QDialog*>(w)) list.prepend(w);
  }
  // Catches dialogs embedded in the window, which are not top-level; contains keeps one from being
  // listed twice.
  for (QDialog* d : window->findChildren<QDialog*>()) {
    if (d->isVisible() && !list.contains(d)) list.prepend(d);
  }
  list.append(window);
  return list;
}

}  // namespace

QWidget* UiHarness::find(const QString& name) const {
  for (QWidget* root : roots(window_.get())) {
    // findChildren leaves out the root itself, so its name is compared separately.
    if (root->objectName() == name && root->isVisible()) return root;
    for (QWidget* w : root->findChildren<QWidget*>(name)) {
      if (w->isVisible()) return w;
    }
  }
  return nullptr;
}

bool UiHarness::click(const QString& name) {
  // A button that queued work is about to show or enable can then be found.
  settle();
  auto* button = qobject_cast<QAbstractButton*>(find(name));
  if (!button || !button->isEnabled()) return false;
  button->click();
  settle();
  return true;
}

QDialog* UiHarness::dialog(const QString& name) const {
  for (QWidget* root : roots(window_.get())) {
    auto* d = qobject_cast<QDialog*>(root);
    if (d && (name.isEmpty() || d->objectName() == name)) return d;
  }
  return nullptr;
}

void UiHarness::pressEscape() {
  QWidget* target = dialog();
  if (!target) target = window_.get();
  QTest::keyClick(target, Qt::Key_Escape);
  settle();
}

QString UiHarness::screenshotDir() {
  QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) dir = QStringLiteral(QUORVANE_TEST_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  return dir;
}

void UiHarness::screenshot(const QString& name, QWidget* widget) const {
  QCoreApplication::processEvents();
  QWidget* w = widget ? widget : window_.get();
  w->grab().save(screenshotDir() + "/" + name + ".png");
  // An open dialog is its own window: saved beside the window.
  if (!widget) {
    if (QDialog* d = dialog()) d->grab().save(screenshotDir() + "/" + name + "-dialog.png");
  }
}

}  // namespace quorvane::testing
