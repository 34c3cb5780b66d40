#pragma once
#include <QMainWindow>
#include <QMargins>
#include <QRect>

#include "app/model/scheduler.h"

class QStackedWidget;

namespace quorvane {

class Navigator;

// The program's one window; its pages are stacked inside it. It opens portrait, kWidth by
// kHeight, or less tall (and then no wider than tall) where the screen offers less, so that the
// whole window with its frame lies inside the screen's available area; closing it asks the top
// page first, lets every page finish its work and stays until the saves asked by then have been
// heard and what they told has been shown.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kWidth = 540;
  static constexpr int kHeight = 960;

  explicit MainWindow(Scheduler& scheduler, QWidget* parent = nullptr);
  Navigator* navigator() const { return navigator_; }
  // Ends the program as closing the window does, without any leave question: every page stops
  // what must be finished (a recording is stopped and kept), an editor's unsaved edits are
  // dropped, and once the saves are heard and told the window goes and the event loop ends.
  void quitWithoutQuestions();

  // The window's own area (without the frame) for a screen's available area and a frame of
  // these margins: portrait, at most kWidth by kHeight, the framed window centred in the area.
  static QRect openingGeometry(const QRect& available, const QMargins& frame);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QMargins frameMargins() const;
  // Every page is gone: the window closes and the event loop ends.
  void endProgram();
  // Places the window for the screen it is on and the frame known now.
  void fitToScreen();

  QStackedWidget* stack_;
  Navigator* navigator_;
  bool mayClose_ = false;
  bool shown_ = false;
  // Shown before the window system told the frame: fitted again once when it does.
  bool awaitingFrame_ = false;
};

}  // namespace quorvane
