#pragma once
// Short messages at the foot of the window: each shows for 3 seconds, one at a time; a message
// given while another shows waits its turn.

#include <QLabel>
#include <QString>
#include <QStringList>

#include <deque>

#include "app/model/scheduler.h"

namespace quorvane {

class NotificationBar : public QLabel {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kShowTime{3000};

  NotificationBar(QWidget* window, Scheduler& scheduler);

  void enqueue(const QString& message);
  // The message on screen, empty when none.
  QString current() const { return showing_ ? text() : QString(); }
  // Every message that has been put on screen, in order.
  const QStringList& history() const { return history_; }
  int waiting() const { return static_cast<int>(queue_.size()); }
  // Nothing on screen and nothing waiting.
  bool idle() const { return !showing_ && queue_.empty(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showNext();
  void place();

  Scheduler& scheduler_;
  std::deque<QString> queue_;
  QStringList history_;
  ScopedTimer timer_;
  bool showing_ = false;
};

class WidgetNotification {
 public:
  // Shows message on the window that holds context.
  static void show(const QWidget* context, const QString& message);
};

}  // namespace quorvane
