#pragma once
// The files this process is creating under a temporary name, known by their names from before
// each is created until it is locked. A cleanup of leftovers takes only a file nobody holds
// locked; in the moment between a file's creation and its lock it would take a live one, so it
// asks here first (after it has taken the file's lock, when no new file of that name can appear).

#include <string>
#include <string_view>

namespace quorvane {

class FileBeingCreated {
 public:
  // fileName is the last part of the path: a name is never created twice at once, in any folder.
  explicit FileBeingCreated(std::string fileName);
  ~FileBeingCreated();
  FileBeingCreated(const FileBeingCreated&) = delete;
  FileBeingCreated& operator=(const FileBeingCreated&) = delete;

  // Whether this process is creating a file of that name, in any folder. Any thread.
  static bool creating(std::string_view fileName);

 private:
  std::string fileName_;
};

}  // namespace quorvane
