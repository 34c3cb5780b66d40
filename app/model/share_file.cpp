/*
 * A path without a folder part has an empty parent, so "." is opened; an opener that answers false
 * gives PlatformUnsupport.
 */
#include "app/model/share_file.h"

#include <filesystem>

namespace quorvane {

ShareFileResult ShareFile::shareFile(const std::string& path, const std::string&) {
  auto parent = std::filesystem::path(path).parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  if (opener_.openFolder(folder)) return {ShareFileRFlag::Success, ""};
  return {ShareFileRFlag::PlatformUnsupport, ""};
}

}  // namespace quorvane
