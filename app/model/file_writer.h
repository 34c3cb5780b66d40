#pragma once
// The one thread that waits for the disk: syncs, whole-file saves and the pieces of long copies
// run there, one after another in the order they were queued, so the UI thread never waits for a
// write to reach the disk. Only the input and output run there; what to write and what to do with
// the outcome stays with the caller, on the UI thread, where each result is handed back through
// the scheduler's post.
//
// A save queued under a key (the file's path) supersedes one of the same key that has not started
// yet: the older one is dropped, and the one who asked for it hears the newer one's result, which
// holds its change too. Every work queued is heard exactly once.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/model/atomic_file.h"
#include "app/model/scheduler.h"

namespace quorvane {

class FileWriter {
 public:
  // What runs on the writer thread: only input and output, never the program's state.
  using Work = std::function<FileWriteResult()>;
  // What hears the outcome, on the UI thread.
  using Done = std::function<void(const FileWriteResult&)>;

  explicit FileWriter(Scheduler& scheduler);
  // Runs what is queued to its end, then stops the thread; results not yet delivered are dropped.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // UI thread. Runs work after everything queued before it; done gets its result (may be null).
  // With a key, a queued work of the same key that has not started is dropped, and its done
  // hears this one's result.
  void queue(std::string key, Work work, Done done);
  // UI thread. Blocks until every queued work has run; their results are posted, not yet heard.
  void waitIdle();
  // UI thread. Nothing is queued or running, and every result has been heard: what quits the
  // program waits for this.
  bool settled() const;

  // The program's writer, or null: without one, work runs at once on the caller's thread.
  static FileWriter* current();
  static void setCurrent(FileWriter* writer);

 private:
  struct Job {
    std::string key;
    Work work;
    std::vector<Done> done;
  };
  void run();

  Scheduler& scheduler_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  bool running_ = false;  // a job is out of the queue, on the thread
  bool stopping_ = false;
  // Works queued whose result has not been heard; shared with the posted deliveries, so one that
  // comes after the writer is gone finds it still there. UI thread only.
  std::shared_ptr<int64_t> unheard_ = std::make_shared<int64_t>(0);
  std::thread thread_;
};

// Runs work on the program's writer when there is one (done then hears it later, on the UI
// thread), otherwise at once (done hears it before this returns).
void runFileWork(std::string key, FileWriter::Work work, FileWriter::Done done);

// What an operation whose outcome may come later answers at once: start is handed a done that
// notes what it hears; when that is heard before start returns (no writer: the work ran at once),
// this answers it, otherwise success (the work is queued, and done hears it later).
template <typename Result = FileWriteResult>
Result answeredAtOnce(const std::type_identity_t<std::function<void(std::function<void(const Result&)>)>>& start,
                      std::type_identity_t<std::function<void(const Result&)>> done) {
  auto heard = std::make_shared<std::optional<Result>>();
  start([heard, done = std::move(done)](const Result& result) {
    *heard = result;
    if (done) done(result);
  });
  return heard->has_value() ? **heard : Result{};
}

}  // namespace quorvane
