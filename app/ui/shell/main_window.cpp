#include "app/ui/shell/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QWindow>
#include <algorithm>

#include "app/ui/shell/kit/kept_aside_notices.h"
#include "app/ui/shell/kit/navigator.h"

namespace quorvane {

MainWindow::MainWindow(Scheduler& scheduler, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Quorvane"));
  setObjectName(QStringLiteral("mainWindow"));
  stack_ = new QStackedWidget(this);
  stack_->setObjectName(QStringLiteral("pages"));
  setCentralWidget(stack_);
  navigator_ = new Navigator(this, stack_, scheduler);
  // A stored file found unusable is named on this window when it is kept aside.
  new KeptAsideNotices(navigator_);
  // The frame is not known before the window is shown; it is fitted again then.
  if (QScreen* s = screen()) {
    setGeometry(openingGeometry(s->availableGeometry(), {}));
  } else {
    resize(kWidth, kHeight);
  }
}

QRect MainWindow::openingGeometry(const QRect& available, const QMargins& frame) {
  const int frameWidth = frame.left() + frame.right();
  const int frameHeight = frame.top() + frame.bottom();
  const int height = std::clamp(available.height() - frameHeight, 1, kHeight);
  // Never wider than tall, so the screens keep their portrait layout on a short screen too.
  const int width = std::clamp(available.width() - frameWidth, 1, std::min(kWidth, height));
  const int left = available.x() + (available.width() - width - frameWidth) / 2 + frame.left();
  const int top = available.y() + (available.height() - height - frameHeight) / 2 + frame.top();
  return {left, top, width, height};
}

QMargins MainWindow::frameMargins() const {
  const QWindow* handle = windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

void MainWindow::fitToScreen() {
  QScreen* s = screen();
  if (!s) return;
  setGeometry(openingGeometry(s->availableGeometry(), frameMargins()));
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_ || event->spontaneous()) return;
  shown_ = true;
  fitToScreen();
  awaitingFrame_ = frameMargins().isNull();
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // A window manager frames the window after it is mapped and tells the frame with a move.
  if (awaitingFrame_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
      !frameMargins().isNull()) {
    awaitingFrame_ = false;
    fitToScreen();
  }
  return handled;
}

void MainWindow::quitWithoutQuestions() {
  QPointer<MainWindow> self(this);
  navigator_->shutDownAll([self] {
    if (self) {
      self->endProgram();
    } else {
      QCoreApplication::exit(0);
    }
  });
}

void MainWindow::endProgram() {
  mayClose_ = true;
  close();
  // Dialogs still open would keep the application's last window from closing.
  QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (mayClose_ || (navigator_->depth() == 0 && !navigator_->closing())) {
    event->accept();
    return;
  }
  event->ignore();
  // A quit under way ends the window once its saves are heard and told.
  if (navigator_->closing()) return;
  QPointer<MainWindow> self(this);
  navigator_->closeAll([self](bool ok) {
    if (!self || !ok) return;
    // Mostly answered within this close event (no screen asked), where a close of the window
    // would be passed over: it ends once the event is done.
    QMetaObject::invokeMethod(self.data(), &MainWindow::endProgram, Qt::QueuedConnection);
  });
}

}  // namespace quorvane
