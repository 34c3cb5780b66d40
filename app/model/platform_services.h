#pragma once
// What model/ needs from the operating system, as small interfaces. The program installs the Qt
// implementations of app/platform; tests use fakes.

#include <string>
#include <vector>

namespace quorvane {

// Permissions by the platform permission service's numbering.
enum class Permission { microphone = 7, storage = 15 };
enum class PermissionStatus { granted, denied, permanentlyDenied };

class PermissionService {
 public:
  virtual ~PermissionService() = default;
  virtual PermissionStatus status(Permission permission) = 0;
  // Asks the system (and the user) for the permission; answers the outcome.
  virtual PermissionStatus request(Permission permission) = 0;
};

// A desktop has no permission model for these: everything is granted.
class GrantingPermissionService : public PermissionService {
 public:
  PermissionStatus status(Permission) override { return PermissionStatus::granted; }
  PermissionStatus request(Permission) override { return PermissionStatus::granted; }
};

// Keeps the display awake while held.
class WakeLockService {
 public:
  virtual ~WakeLockService() = default;
  // True when the system now keeps the display on.
  virtual bool acquire() = 0;
  virtual void release() = 0;
};

class FolderOpener {
 public:
  virtual ~FolderOpener() = default;
  // Shows the folder in the system's file browser; true when the system reports it did.
  virtual bool openFolder(const std::string& folder) = 0;
};

class LocaleService {
 public:
  virtual ~LocaleService() = default;
  // The user's preferred ui languages, most preferred first ("zh-TW", "en-US", ...).
  virtual std::vector<std::string> uiLanguages() const = 0;
};

}  // namespace quorvane
