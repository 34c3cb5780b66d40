#pragma once
// records.json as it was at one moment, written on the writer thread while the UI thread goes on
// changing the list: the entries are encoded a few at a time and handed on in large writes, so no
// document or text of the whole list is ever held beside the entries. The bytes are those of the
// whole document's dump, followed by a newline.
//
// A snapshot holds the entries themselves, not copies (70,000 entries are 85 MB). An entry is
// changed only through its guard, which keeps the stored form of an entry as it was before the
// change for as long as a snapshot taken earlier is still to be written; such a snapshot writes
// that form. So a save always writes its own moment whole, and never has to give up.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "app/engine/record/db_record.h"
#include "app/model/atomic_file.h"
#include "app/model/json.h"

namespace quorvane {

class RecordEntryGuard {
 public:
  // UI thread: applies a change to an entry that a snapshot may be reading (apply answers whether
  // it changed anything, and changes nothing when it answers false). Answers what apply answers.
  template <typename Apply>
  bool change(const DbRecord& entry, Apply&& apply) {
    std::lock_guard lock(mutex_);
    if (open_.empty()) {
      if (!apply()) return false;
      ++generation_;
      return true;
    }
    Json before = entry.toMap();
    if (!apply()) return false;
    keep(entry, std::move(before));
    return true;
  }

 private:
  friend class RecordListSnapshot;
  // Under the lock: the form an entry had before the generation that follows now.
  void keep(const DbRecord& entry, Json before);
  // Under the lock: the entry's form at generation, when it changed since; else null.
  const Json* formAt(const DbRecord& entry, uint64_t generation) const;
  uint64_t open();
  void close(uint64_t generation);

  std::mutex mutex_;
  uint64_t generation_ = 0;
  std::multiset<uint64_t> open_;  // the generations of the snapshots not yet gone
  // Per changed entry, its stored forms before each change, by the generation the change made.
  std::unordered_map<const DbRecord*, std::map<uint64_t, Json>> before_;
};

class RecordListSnapshot {
 public:
  // UI thread: the list as it is now (a copy of the list of pointers, not of the entries).
  RecordListSnapshot(int64_t nextId, std::vector<std::shared_ptr<DbRecord>> entries,
                     std::shared_ptr<const std::vector<Json>> kept, std::shared_ptr<RecordEntryGuard> guard);
  ~RecordListSnapshot();
  RecordListSnapshot(const RecordListSnapshot&) = delete;
  RecordListSnapshot& operator=(const RecordListSnapshot&) = delete;

  // Writes {"nextId", "records"} to the sink as the list was when the snapshot was taken. A
  // failure when a value cannot be written as JSON or the sink refused the bytes.
  FileWriteResult write(FileSink& sink) const;

 private:
  int64_t nextId_;
  std::vector<std::shared_ptr<DbRecord>> entries_;
  std::shared_ptr<const std::vector<Json>> kept_;
  std::shared_ptr<RecordEntryGuard> guard_;
  uint64_t generation_;
};

}  // namespace quorvane
