#pragma once
// Continuations run from the event loop end here: an exception is written to the debug output
// instead of leaving through Qt, which cannot carry it.

#include <QDebug>

#include <exception>
#include <utility>

namespace quorvane {

template <typename F>
void safeCall(const char* where, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
  } catch (const std::exception& e) {
    qWarning("%s: %s", where, e.what());
  } catch (...) {
    qWarning("%s: unknown exception", where);
  }
}

}  // namespace quorvane
