#include "app/ui/shell/main_window.h"

namespace quorvane {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Quorvane"));
  resize(1280, 800);
}

}  // namespace quorvane
