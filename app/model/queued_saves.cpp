#include "app/model/queued_saves.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace quorvane {
namespace {

struct Counts {
  std::uint64_t queued = 0;
  std::uint64_t written = 0;
};

struct Registry {
  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<std::string, Counts> byPath;  // only paths with a save not yet written
  std::uint64_t next = 0;                          // numbers grow over all paths, so a path's entry may come and go
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

std::uint64_t QueuedSaves::queued(const std::string& path) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  Counts& counts = r.byPath[path];
  counts.queued = ++r.next;
  return counts.queued;
}

void QueuedSaves::written(const std::string& path, std::uint64_t number) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    auto it = r.byPath.find(path);
    if (it == r.byPath.end()) return;
    if (number > it->second.written) it->second.written = number;
    if (it->second.written >= it->second.queued) r.byPath.erase(it);
  }
  r.changed.notify_all();
}

void QueuedSaves::waitFor(const std::string& path) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  auto it = r.byPath.find(path);
  if (it == r.byPath.end()) return;
  const std::uint64_t last = it->second.queued;
  r.changed.wait(lock, [&] {
    auto now = r.byPath.find(path);
    return now == r.byPath.end() || now->second.written >= last;
  });
}

}  // namespace quorvane
