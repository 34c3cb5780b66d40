#pragma once
// What the home, about and debug screens ask of the system: the sampling permissions, opening a
// link with the system's handler, a description of the computer, and the permission service and
// display wake lock the measurement screens are handed. Tests put a double in.

#include <QString>

#include <functional>

#include "app/model/device_info.h"

class QWidget;

namespace quorvane {

class PermissionService;
class WakeLockService;

class ShellPlatform {
 public:
  virtual ~ShellPlatform() = default;
  // Storage and microphone, explained first in a dialog over context where needed; answers
  // whether both are granted.
  virtual void requestSensorSamplePermissions(QWidget* context, std::function<void(bool granted)> done) = 0;
  // A "tel:", "mailto:" or web address, handed to the system; not awaited, failures not told.
  virtual void openLink(const QString& url) = 0;
  virtual DeviceInfo deviceInfo() = 0;
  // The services the measurement screens use; they live as long as the platform. A null
  // permission service means everything is granted, a null wake lock that the display is not
  // kept awake.
  virtual PermissionService* permissions() = 0;
  virtual WakeLockService* wakeLock() = 0;
};

// The desktop's answers: its permission service, its link handler, the host's description and
// its display wake lock (none: the display is not kept awake).
class DesktopShellPlatform : public ShellPlatform {
 public:
  explicit DesktopShellPlatform(PermissionService& permissions, WakeLockService* wakeLock = nullptr)
      : permissions_(permissions), wakeLock_(wakeLock) {}
  void requestSensorSamplePermissions(QWidget* context, std::function<void(bool)> done) override;
  void openLink(const QString& url) override;
  DeviceInfo deviceInfo() override;
  PermissionService* permissions() override { return &permissions_; }
  WakeLockService* wakeLock() override { return wakeLock_; }

 private:
  PermissionService& permissions_;
  WakeLockService* wakeLock_;
};

}  // namespace quorvane
