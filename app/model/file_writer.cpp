#include "app/model/file_writer.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace quorvane {

namespace {

constexpr std::string_view kSuperseded = "superseded by a newer save";

std::atomic<FileWriter*>& currentWriter() {
  static std::atomic<FileWriter*> writer{nullptr};
  return writer;
}

FileWriteResult guarded(const FileWriter::Work& work) {
  try {
    return work ? work() : FileWriteResult{};
  } catch (const std::exception& e) {
    return FileWriteResult::failure(e.what());
  }
}

}  // namespace

FileWriteResult FileWriter::superseded() { return FileWriteResult::failure(std::string(kSuperseded)); }

bool FileWriter::isSuperseded(const FileWriteResult& result) { return !result.ok && result.error == kSuperseded; }

FileWriter::FileWriter(Scheduler& scheduler) : scheduler_(scheduler) {
  thread_ = std::thread([this] { run(); });
}

FileWriter::~FileWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (current() == this) setCurrent(nullptr);
}

FileWriter* FileWriter::current() { return currentWriter().load(); }

void FileWriter::setCurrent(FileWriter* writer) { currentWriter().store(writer); }

void FileWriter::queue(std::string key, Work work, Done done) {
  Job job{std::move(key), std::move(work), {}};
  if (done) job.done.push_back(std::move(done));
  ++askers_->undelivered;
  {
    std::lock_guard lock(mutex_);
    if (!job.key.empty()) {
      // The older save's askers hear this one; it goes where the newest belongs, at the end, so
      // whatever was queued between the two still runs first.
      auto older = std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) { return j.key == job.key; });
      if (older != queue_.end()) {
        job.done.insert(job.done.begin(), std::make_move_iterator(older->done.begin()),
                        std::make_move_iterator(older->done.end()));
        queue_.erase(older);
        --askers_->undelivered;
      }
    }
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void FileWriter::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !running_; });
}

bool FileWriter::settled() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && !running_ && askers_->undelivered == 0;
}

void FileWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping, and everything ran
    Job job = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    FileWriteResult result = guarded(job.work);
    job.work = nullptr;  // what it held goes here, on this thread, not with the result
    scheduler_.post(
        [askers = askers_, key = std::move(job.key), result = std::move(result), done = std::move(job.done)]() mutable {
          deliver(*askers, std::move(key), std::move(result), std::move(done));
        });
    lock.lock();
    running_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  running_ = false;
  idle_.notify_all();
}

void FileWriter::deliver(Askers& askers, std::string key, FileWriteResult result, std::vector<Done> done) {
  --askers.undelivered;
  auto& waiting_ = askers.waiting;
  auto waiting = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& w) { return w.first == key; });
  if (isSuperseded(result)) {
    // A later save of the key follows (the change that made this one give up queued it); its
    // result is theirs.
    if (waiting == waiting_.end()) waiting = waiting_.insert(waiting_.end(), {key, {}});
    for (auto& d : done) waiting->second.push_back(std::move(d));
    return;
  }
  std::vector<Done> heard;
  if (waiting != waiting_.end()) {
    heard = std::move(waiting->second);
    waiting_.erase(waiting);
  }
  for (auto& d : done) heard.push_back(std::move(d));
  for (const auto& d : heard) {
    if (d) d(result);
  }
}

void runFileWork(std::string key, FileWriter::Work work, FileWriter::Done done) {
  if (FileWriter* writer = FileWriter::current()) {
    writer->queue(std::move(key), std::move(work), std::move(done));
    return;
  }
  const FileWriteResult result = guarded(work);
  if (done) done(result);
}

}  // namespace quorvane
