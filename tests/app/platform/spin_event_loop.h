#pragma once
// The platform layer's tests run the real Qt event loop: timers, other threads' posts and D-Bus
// answers arrive only while it turns.

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quorvane::testing {

// Runs the event loop until done() or the limit passes; answers done().
template <typename Pred>
bool spin(Pred done, int limitMs = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

}  // namespace quorvane::testing
