/*
 * Remembers whether the service granted the lock, so a held lock is not acquired twice, a failed
 * one can be tried again, and only a held one is released.
 */
#include "app/model/wake_lock.h"

#include "app/model/preference.h"

namespace quorvane {

bool KXWakeLock::lock() {
  if (!locked_) locked_ = service_.acquire();
  return locked_;
}

void KXWakeLock::unlock() {
  if (!locked_) return;
  service_.release();
  locked_ = false;
}

bool KXWakeLock::lockWithPreference(const Preference& preference) {
  if (!preference.wakelock) return false;
  return lock();
}

void KXWakeLock::unlockWithPreference() {
  if (locked_) unlock();
}

}  // namespace quorvane
