#include "app/ui/shell/main_window.h"

#include <QCloseEvent>
#include <QPointer>
#include <QStackedWidget>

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
  resize(kWidth, kHeight);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (mayClose_ || navigator_->depth() == 0) {
    event->accept();
    return;
  }
  event->ignore();
  QPointer<MainWindow> self(this);
  navigator_->closeAll([self](bool ok) {
    if (!self || !ok) return;
    self->mayClose_ = true;
    self->close();
  });
}

}  // namespace quorvane
