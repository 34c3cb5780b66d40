#pragma once
// SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, Ctrl+C, a service manager's stop) heard on
// the UI thread's event loop, so the program can end as a quit does instead of dying on the
// spot. The handler only writes the signal's number into a pipe (the self-pipe pattern: nothing
// but async-signal-safe work runs in it); the loop reads it and calls the listener. One at a
// time in a process; its end gives the signals their default action back, unless the program's
// quit asked it to keep them caught to the process's end.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace quorvane {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // heard gets the signal's number on the UI thread, once for each signal caught.
  explicit QuitSignals(std::function<void(int)> heard, QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Whether the handlers are in place (the pipe could be made).
  bool installed() const { return notifier_ != nullptr; }
  // For a program whose end is under way: from this object's end until the process ends, the
  // three signals stay caught and are passed over (the handler stays, writing nowhere), instead
  // of taking their default action back; what runs after it (the writer's last saves and its
  // join, the teardown) runs to its end whatever comes.
  void keepCaughtAfterEnd() { keepCaught_ = true; }

 private:
  void drain();

  std::function<void(int)> heard_;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  bool keepCaught_ = false;
};

}  // namespace quorvane
