#pragma once
#include <QMainWindow>

#include "app/model/scheduler.h"

class QStackedWidget;

namespace quorvane {

class Navigator;

// The program's one window; its pages are stacked inside it. It opens portrait; closing it asks
// the top page first and lets every page finish its work.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kWidth = 540;
  static constexpr int kHeight = 960;

  explicit MainWindow(Scheduler& scheduler, QWidget* parent = nullptr);
  Navigator* navigator() const { return navigator_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QStackedWidget* stack_;
  Navigator* navigator_;
  bool mayClose_ = false;
};

}  // namespace quorvane
