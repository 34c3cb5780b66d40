#pragma once
// A full disk under screens. onSmallDisk runs its body in a forked child, which has none of the
// threads Qt's global pool made in the parent while the pool still counts them idle: the child's
// first large fill (a paint, an icon drawn) would hand its pieces to them and wait for ever. Those
// threads are let end first, so the child's pool starts threads of its own.

#include <QThreadPool>

#include <functional>
#include <string>

#include "tests/support/small_disk.h"

namespace quorvane::testing {

inline int onSmallDiskWithScreens(const std::string& folder, const std::string& size,
                                  const std::function<void(ChildChecks&)>& body) {
  QThreadPool::globalInstance()->waitForDone();
  return onSmallDisk(folder, size, body);
}

}  // namespace quorvane::testing
