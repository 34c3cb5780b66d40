/*
 * Keeps one process-wide list of names behind a mutex: an object adds its name when built and
 * takes it out when destroyed, and creating() searches the list in between.
 */
#include "app/model/file_being_created.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quorvane {

namespace {

struct NamesBeingCreated {
  std::mutex mutex;
  std::vector<std::string> names;  // a few at a time: one per writer creating a file
};

NamesBeingCreated& namesBeingCreated() {
  static NamesBeingCreated names;
  return names;
}

}  // namespace

FileBeingCreated::FileBeingCreated(std::string fileName) : fileName_(std::move(fileName)) {
  NamesBeingCreated& all = namesBeingCreated();
  std::lock_guard lock(all.mutex);
  all.names.push_back(fileName_);
}

FileBeingCreated::~FileBeingCreated() {
  NamesBeingCreated& all = namesBeingCreated();
  std::lock_guard lock(all.mutex);
  // Takes out one match only, so a name listed by two objects stays listed until the second one
  // goes too.
  const auto at = std::find(all.names.begin(), all.names.end(), fileName_);
  if (at != all.names.end()) all.names.erase(at);
}

bool FileBeingCreated::creating(std::string_view fileName) {
  NamesBeingCreated& all = namesBeingCreated();
  std::lock_guard lock(all.mutex);
  return std::find(all.names.begin(), all.names.end(), fileName) != all.names.end();
}

}  // namespace quorvane
