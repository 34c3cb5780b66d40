#pragma once
// What the home, about and debug screens ask of the system: the sampling permissions, opening a
// link with the system's handler and a description of the computer. Tests put a double in.

#include <QString>

#include <functional>

#include "app/model/device_info.h"

class QWidget;

namespace quorvane {

class PermissionService;

class ShellPlatform {
 public:
  virtual ~ShellPlatform() = default;
  // Storage and microphone, explained first in a dialog over context where needed; answers
  // whether both are granted.
  virtual void requestSensorSamplePermissions(QWidget* context, std::function<void(bool granted)> done) = 0;
  // A "tel:", "mailto:" or web address, handed to the system; not awaited, failures not told.
  virtual void openLink(const QString& url) = 0;
  virtual DeviceInfo deviceInfo() = 0;
};

// The desktop's answers: its permission service, its link handler, the host's description.
class DesktopShellPlatform : public ShellPlatform {
 public:
  explicit DesktopShellPlatform(PermissionService& permissions) : permissions_(permissions) {}
  void requestSensorSamplePermissions(QWidget* context, std::function<void(bool)> done) override;
  void openLink(const QString& url) override;
  DeviceInfo deviceInfo() override;

 private:
  PermissionService& permissions_;
};

}  // namespace quorvane
