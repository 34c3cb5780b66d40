#pragma once
#include <QMainWindow>

namespace quorvane {

// The program's one window; its pages are stacked inside it.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace quorvane
