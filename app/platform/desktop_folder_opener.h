#pragma once
#include "app/model/platform_services.h"

namespace quorvane {

// Opens a folder in the desktop's file browser.
class DesktopFolderOpener : public FolderOpener {
 public:
  bool openFolder(const std::string& folder) override;
};

}  // namespace quorvane
