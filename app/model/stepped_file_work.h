#pragma once
// A long file operation (an export, an extract) run one step at a time on the program's writer
// thread, each step a work of its own: a cancel is heard before the next step, the saves queued
// meanwhile run between two steps instead of after the whole operation, and the UI thread never
// waits for a read, a write or a sync of it. Its end is heard once, on the UI thread, from a
// posted task. Without a writer the steps run as scheduler tasks on the UI thread.
//
// Two steps are kept queued, so the writer goes on with the next one while the UI thread hears
// the last; a step queued after the end does nothing.

#include <atomic>
#include <functional>
#include <memory>

#include "app/model/atomic_file.h"
#include "app/model/file_writer.h"
#include "app/model/scheduler.h"

namespace quorvane {

class SteppedFileWork {
 public:
  // What the operation does, on the writer thread: its calls come one after another, never two
  // at once, and it is destroyed there too once its end has been heard.
  class Steps {
   public:
    virtual ~Steps() = default;
    // One step (the first one opens what the operation needs); a failure is answered or thrown.
    virtual FileWriteResult step() = 0;
    // The last step has run.
    virtual bool complete() const = 0;
    // After a cancel or a failure, before the end is heard: takes away what must not outlast the
    // operation. What takes long (closing a large file) belongs to the destructor, which runs
    // after the end has been heard, so a cancel does not wait for it.
    virtual void stop(bool cancelled) = 0;
  };
  enum class End { complete, cancelled, failed };
  // failure: why it failed; empty otherwise.
  using Done = std::function<void(End end, const FileWriteResult& failure)>;

  // UI thread. Starts the steps; done hears the end once, never inside this call.
  SteppedFileWork(Scheduler& scheduler, FileWriter* writer, std::unique_ptr<Steps> steps, Done done);
  // An operation still running is cancelled and no end is heard.
  ~SteppedFileWork();
  SteppedFileWork(const SteppedFileWork&) = delete;
  SteppedFileWork& operator=(const SteppedFileWork&) = delete;

  // Any thread. The operation stops before its next step.
  void cancel();
  // UI thread. Neither cancelled nor ended.
  bool running() const;
  // UI thread. The end has been heard (a cancelled operation runs on until then).
  bool ended() const;

 private:
  struct State;
  static void queueStep(const std::shared_ptr<State>& state);
  static void heard(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace quorvane
