#pragma once
// records.json written as it is encoded, from the list as it was when its save was asked for: the
// entries are encoded a few at a time on the writer thread and handed on in large writes, so no
// document or text of the whole list is ever held beside the entries. The bytes are those of the
// whole document's dump, followed by a newline.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/engine/record/db_record.h"
#include "app/model/atomic_file.h"
#include "app/model/json.h"

namespace quorvane {

// Lets the writer thread read the entries while the UI thread may change one in place: a change
// holds the lock and moves the generation on, so a save that has read part of the list gives up
// rather than writing a mix of two moments (the change queues a newer save). The writer holds the
// lock only while it encodes a few entries, so a change waits no longer than that.
class RecordEntryGuard {
 public:
  // UI thread: applies the change to entries that a save may be reading; answers what it answers.
  template <typename Change>
  auto change(Change&& apply) {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1, std::memory_order_relaxed);
    return apply();
  }
  uint64_t generation() const { return generation_.load(std::memory_order_relaxed); }

 private:
  friend class RecordListSnapshot;
  std::mutex mutex_;
  std::atomic<uint64_t> generation_{0};
};

// The list as it was at one moment: which entries, in which order, and the stored entries kept
// unread. Taken on the UI thread (a copy of the list of pointers, not of the entries).
class RecordListSnapshot {
 public:
  RecordListSnapshot(int64_t nextId, std::vector<std::shared_ptr<DbRecord>> entries,
                     std::shared_ptr<const std::vector<Json>> kept, std::shared_ptr<RecordEntryGuard> guard);

  // Writes {"nextId", "records"} to the sink. Answers FileWriter::superseded() when an entry
  // changed since the snapshot was taken, and a failure when a value cannot be written as JSON
  // or the sink refused the bytes.
  FileWriteResult write(FileSink& sink) const;

 private:
  int64_t nextId_;
  std::vector<std::shared_ptr<DbRecord>> entries_;
  std::shared_ptr<const std::vector<Json>> kept_;
  std::shared_ptr<RecordEntryGuard> guard_;
  uint64_t generation_;
};

}  // namespace quorvane
