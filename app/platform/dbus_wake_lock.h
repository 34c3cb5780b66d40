#pragma once
// The display wake lock through the desktop's org.freedesktop.ScreenSaver inhibit call. Without
// that service the lock stays off and a warning is logged.

#include <QDBusConnection>
#include <QString>

#include <cstdint>

#include "app/model/platform_services.h"

namespace quorvane {

class DbusWakeLock : public WakeLockService {
 public:
  explicit DbusWakeLock(QDBusConnection connection = QDBusConnection::sessionBus());
  ~DbusWakeLock() override;

  bool acquire() override;
  void release() override;

  static inline const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
  static inline const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

 private:
  QDBusConnection connection_;
  uint32_t cookie_ = 0;
  bool held_ = false;
};

}  // namespace quorvane
