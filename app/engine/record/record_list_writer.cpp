/*
 * Turns a list of record pointers into one JSON object and passes it to the sink batch by batch.
 * The constructor notes the guard's generation, and write compares it before each batch, so a list
 * changed in between ends the save. Kept elements follow the entries in the same array.
 */
#include "app/engine/record/record_list_writer.h"

#include <string>

#include "app/model/file_writer.h"

namespace quorvane {

namespace {
// Entries encoded under one hold of the lock: a few hundred microseconds of the writer's time.
constexpr size_t kEntriesPerHold = 64;
}  // namespace

RecordListSnapshot::RecordListSnapshot(int64_t nextId, std::vector<std::shared_ptr<DbRecord>> entries,
                                       std::shared_ptr<const std::vector<Json>> kept,
                                       std::shared_ptr<RecordEntryGuard> guard)
    : nextId_(nextId),
      entries_(std::move(entries)),
      kept_(std::move(kept)),
      guard_(std::move(guard)),
      generation_(guard_ ? guard_->generation() : 0) {}

FileWriteResult RecordListSnapshot::write(FileSink& sink) const {
  const FileWriteResult notJson = FileWriteResult::failure(
      "A record cannot be written as JSON", {"a value cannot be written as JSON", "有一个值无法写成 JSON"});
  std::string text = "{\"nextId\":" + std::to_string(nextId_) + ",\"records\":[";
  bool first = true;
  // The comma state outlives the batches, so an entry that opens a new batch or a first kept
  // element is still set off from the one before.
  auto add = [&](const Json& element) {
    if (!first) text += ',';
    first = false;
    text += dumpJson(element, -1);
  };
  try {
    for (size_t at = 0; at < entries_.size();) {
      {
        std::unique_lock<std::mutex> lock;
        if (guard_) {
          lock = std::unique_lock(guard_->mutex_);
          // Compared under the lock that a change must hold, so a match stays true for the whole
          // batch. With 130 entries the check runs at 0, 64 and 128.
          if (guard_->generation() != generation_) return FileWriter::superseded();
        }
        for (const size_t end = std::min(entries_.size(), at + kEntriesPerHold); at < end; ++at) {
          add(entries_[at]->toMap());
        }
      }
      // The lock is dropped by now, so a slow sink keeps no change waiting.
      if (!sink.write(text)) return FileWriteResult::failure("");
      text.clear();
    }
    if (kept_) {
      for (const Json& element : *kept_) add(element);
    }
  } catch (const JsonError& e) {
    return FileWriteResult::failure(std::string("A record cannot be written as JSON: ") + e.what(), notJson.reason);
  }
  text += "]}\n";
  if (!sink.write(text)) return FileWriteResult::failure("");
  return {};
}

}  // namespace quorvane
