#pragma once
// Shows an exported file in the system's file browser by opening its folder.

#include <string>

#include "app/model/enum_info.h"
#include "app/model/platform_services.h"

namespace quorvane {

enum class ShareFileRFlag { Success, PlatformUnsupport, Other };
QUORVANE_ENUM_INFO(ShareFileRFlag, "Success", "PlatformUnsupport", "Other");

struct ShareFileResult {
  ShareFileRFlag flag = ShareFileRFlag::Other;
  std::string message;
};

class ShareFile {
 public:
  explicit ShareFile(FolderOpener& opener) : opener_(opener) {}
  // Opens the folder holding the file; the title is not used.
  ShareFileResult shareFile(const std::string& path, const std::string& title = "");

 private:
  FolderOpener& opener_;
};

}  // namespace quorvane
