#pragma once
// Folder syncs that fail as a failing disk or an odd file system answers them. The test binary
// that links failing_folder_sync.cpp has its own fsync, which every fsync of the program's code in
// it reaches in place of the C library's: while a FailingFolderSyncs lives, an fsync of that
// folder (or of any folder) answers -1 with its errno and syncs nothing; every other fsync is the
// system's own. Not for binaries run under ThreadSanitizer, which has an fsync of its own.

#include <string>

namespace quorvane::testing {

class FailingFolderSyncs {
 public:
  // folder empty (or naming nothing): every folder's sync fails.
  explicit FailingFolderSyncs(int error, const std::string& folder = {});
  FailingFolderSyncs(const FailingFolderSyncs&) = delete;
  FailingFolderSyncs& operator=(const FailingFolderSyncs&) = delete;
  ~FailingFolderSyncs();

  // How many syncs were answered with the error so far.
  int refused() const;
};

}  // namespace quorvane::testing
