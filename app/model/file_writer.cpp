#include "app/model/file_writer.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace quorvane {

namespace {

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
  ++*unheard_;
  Work dropped;  // what a superseded work holds goes once the lock is let go
  {
    std::lock_guard lock(mutex_);
    if (!job.key.empty()) {
      // The older save's askers hear this one; it goes where the newest belongs, at the end, so
      // whatever was queued between the two still runs first.
      auto older = std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) { return j.key == job.key; });
      if (older != queue_.end()) {
        job.done.insert(job.done.begin(), std::make_move_iterator(older->done.begin()),
                        std::make_move_iterator(older->done.end()));
        dropped = std::move(older->work);
        queue_.erase(older);
        --*unheard_;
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
  return queue_.empty() && !running_ && *unheard_ == 0;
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
    scheduler_.post([unheard = unheard_, result = std::move(result), done = std::move(job.done)] {
      --*unheard;
      for (const auto& d : done) {
        if (d) d(result);
      }
    });
    lock.lock();
    running_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  running_ = false;
  idle_.notify_all();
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
