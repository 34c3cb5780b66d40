/*
 * Writes the record list as JSON while its entries may go on changing, giving each entry the form
 * it had when the snapshot was made. The guard numbers changes by generation: a snapshot opens the
 * current one, and later changes store the entry's earlier form under higher numbers. Writing
 * looks these forms up batch by batch under the guard's mutex and releases it while the sink
 * works. Destroying the snapshot closes its generation, which frees the forms that no open
 * snapshot needs.
 */
#include "app/engine/record/record_list_snapshot.h"

#include <algorithm>
#include <string>

namespace quorvane {

namespace {
// Entries encoded under one hold of the lock: a few hundred microseconds of the writer's time.
constexpr size_t kEntriesPerHold = 64;
}  // namespace

// Takes no lock, unlike open and close, so the caller must already hold the mutex.
void RecordEntryGuard::keep(const DbRecord& entry, Json before) {
  ++generation_;
  before_[&entry].emplace(generation_, std::move(before));
}

const Json* RecordEntryGuard::formAt(const DbRecord& entry, uint64_t generation) const {
  if (before_.empty()) return nullptr;
  const auto forms = before_.find(&entry);
  if (forms == before_.end()) return nullptr;
  // The first change after that generation holds the form the entry had then.
  const auto first = forms->second.upper_bound(generation);
  // With changes at 6 and 9, a snapshot of generation 5 gets the form stored at 6. One of
  // generation 9 gets null, meaning the entry's present form is right.
  return first == forms->second.end() ? nullptr : &first->second;
}

uint64_t RecordEntryGuard::open() {
  std::lock_guard lock(mutex_);
  open_.insert(generation_);
  return generation_;
}

void RecordEntryGuard::close(uint64_t generation) {
  std::lock_guard lock(mutex_);
  // Erases through an iterator to drop one holder only: snapshots opened with no change between
  // them share a generation.
  open_.erase(open_.find(generation));
  if (open_.empty()) {
    before_.clear();
    return;
  }
  // A form made by a change at or before the oldest open snapshot is read by none.
  const uint64_t oldest = *open_.begin();
  for (auto it = before_.begin(); it != before_.end();) {
    auto& forms = it->second;
    // With 7 as the oldest, forms at 5 and 7 go and one at 9 stays, matching the strict comparison
    // in formAt.
    forms.erase(forms.begin(), forms.upper_bound(oldest));
    it = forms.empty() ? before_.erase(it) : std::next(it);
  }
}

RecordListSnapshot::RecordListSnapshot(int64_t nextId, std::vector<std::shared_ptr<DbRecord>> entries,
                                       std::shared_ptr<const std::vector<Json>> kept,
                                       std::shared_ptr<RecordEntryGuard> guard)
    : nextId_(nextId),
      entries_(std::move(entries)),
      kept_(std::move(kept)),
      guard_(std::move(guard)),
      generation_(guard_ ? guard_->open() : 0) {}

RecordListSnapshot::~RecordListSnapshot() {
  if (guard_) guard_->close(generation_);
}

FileWriteResult RecordListSnapshot::write(FileSink& sink) const {
  const FileWriteResult notJson = FileWriteResult::failure(
      "A record cannot be written as JSON", {"a value cannot be written as JSON", "有一个值无法写成 JSON"});
  std::string text = "{\"nextId\":" + std::to_string(nextId_) + ",\"records\":[";
  // Kept apart from text, which is emptied after each batch and so cannot tell whether a comma is
  // due.
  bool first = true;
  auto add = [&](const Json& element) {
    if (!first) text += ',';
    first = false;
    text += dumpJson(element, -1);
  };
  try {
    for (size_t at = 0; at < entries_.size();) {
      {
        std::unique_lock<std::mutex> lock;
        if (guard_) lock = std::unique_lock(guard_->mutex_);
        for (const size_t end = std::min(entries_.size(), at + kEntriesPerHold); at < end; ++at) {
          const DbRecord& entry = *entries_[at];
          const Json* before = guard_ ? guard_->formAt(entry, generation_) : nullptr;
          add(before ? *before : entry.toMap());
        }
      }
      if (!sink.write(text)) return FileWriteResult::failure("");
      text.clear();
    }
    if (kept_) {
      for (const Json& element : *kept_) add(element);
    }
  } catch (const JsonError& e) {
    // Earlier batches may already be in the sink, so what it holds after a failure is incomplete.
    return FileWriteResult::failure(std::string("A record cannot be written as JSON: ") + e.what(), notJson.reason);
  }
  text += "]}\n";
  if (!sink.write(text)) return FileWriteResult::failure("");
  return {};
}

}  // namespace quorvane
