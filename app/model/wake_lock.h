#pragma once
// Keeps the display awake during a measurement. A system without the service leaves the lock
// off; that never stops a measurement.

#include "app/model/platform_services.h"

namespace quorvane {

class Preference;

class KXWakeLock {
 public:
  explicit KXWakeLock(WakeLockService& service) : service_(service) {}
  ~KXWakeLock() { unlock(); }
  KXWakeLock(const KXWakeLock&) = delete;
  KXWakeLock& operator=(const KXWakeLock&) = delete;

  // True when the lock is held afterwards.
  bool lock();
  void unlock();
  bool isLocked() const { return locked_; }
  // Locks only when the settings ask for it.
  bool lockWithPreference(const Preference& preference);
  // Unlocks when held.
  void unlockWithPreference();

 private:
  WakeLockService& service_;
  bool locked_ = false;
};

}  // namespace quorvane
