#pragma once
// The body of a dialog that runs one long operation: its message, a busy circle, the share done
// in percent (polled every 100 ms) and Cancel. The caller closes the dialog from the completion,
// which hears once whether the operation ended without Cancel.

#include <QWidget>
#include <functional>

#include "app/model/scheduler.h"

class QLabel;
class QPushButton;

namespace quorvane {

class BusyCircle;

class LongTimeOperDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kPollInterval{100};
  // Starts the work; calls done once when it is over.
  using Operation = std::function<void(std::function<void()> done)>;

  LongTimeOperDialog(Scheduler& scheduler, Operation operation, std::function<void()> cancel,
                     std::function<double()> progress, std::function<void(bool)> completion, QString message,
                     QWidget* parent = nullptr);
  ~LongTimeOperDialog() override;

  // Starts the operation unless it runs already.
  void runAsync();
  // Starts polling unless a poll timer runs.
  void startTimer();
  void onCancel();

  bool running() const { return running_; }
  bool cancelled() const { return cancelled_; }
  // The whole percent shown; 0 for a progress that is not a finite number.
  static int percentOf(double progress);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void redraw();
  void ended();
  void tick();

  Scheduler& scheduler_;
  Operation operation_;
  std::function<void()> cancel_;
  std::function<double()> progress_;
  std::function<void(bool)> completion_;
  QString message_;
  bool running_ = false;
  bool started_ = false;
  bool completed_ = false;
  bool cancelled_ = false;
  double shown_ = 0;
  ScopedTimer timer_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  QLabel* messageLabel_;
  BusyCircle* circle_;
  QLabel* percent_;
  QPushButton* cancelButton_;
};

}  // namespace quorvane
