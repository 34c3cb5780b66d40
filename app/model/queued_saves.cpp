#include "app/model/queued_saves.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace quorvane {
namespace {

struct Counts {
  std::uint64_t queued = 0;
  std::uint64_t written = 0;
  std::shared_ptr<const std::string> text;  // what the save numbered `queued` writes
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, Counts> byPath;  // only paths with a save not yet written
  std::uint64_t next = 0;                          // numbers grow over all paths, so a path's entry may come and go
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

std::uint64_t QueuedSaves::queued(const std::string& path, std::shared_ptr<const std::string> text) {
  Registry& r = registry();
  std::shared_ptr<const std::string> older;  // let go once the lock is
  std::lock_guard lock(r.mutex);
  Counts& counts = r.byPath[path];
  counts.queued = ++r.next;
  older = std::exchange(counts.text, std::move(text));
  return counts.queued;
}

void QueuedSaves::written(const std::string& path, std::uint64_t number) {
  Registry& r = registry();
  std::shared_ptr<const std::string> done;  // the last holder of a large text may be this
  std::lock_guard lock(r.mutex);
  auto it = r.byPath.find(path);
  if (it == r.byPath.end()) return;
  if (number > it->second.written) it->second.written = number;
  if (it->second.written >= it->second.queued) {
    done = std::move(it->second.text);
    r.byPath.erase(it);
  }
}

std::shared_ptr<const std::string> QueuedSaves::pending(const std::string& path) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byPath.find(path);
  return it == r.byPath.end() ? nullptr : it->second.text;
}

}  // namespace quorvane
