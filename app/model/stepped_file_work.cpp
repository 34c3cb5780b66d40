#include "app/model/stepped_file_work.h"

#include <exception>

namespace quorvane {

namespace {

// Steps kept queued: the writer finds the next one waiting when it finishes one.
constexpr int kStepsAhead = 2;

}  // namespace

struct SteppedFileWork::State {
  Scheduler* scheduler = nullptr;
  FileWriter* writer = nullptr;
  std::atomic<bool> cancelled{false};
  // Set on the writer once end and failure hold their last values; read with acquire before them.
  std::atomic<bool> ended{false};

  // Writer thread (the UI thread without a writer).
  std::unique_ptr<Steps> steps;
  End end = End::complete;
  FileWriteResult failure;

  // UI thread.
  Done done;
  bool told = false;

  // Writer thread: one step, or nothing once the operation has ended.
  void advance() {
    if (ended.load(std::memory_order_relaxed)) return;
    if (cancelled.load()) return stopWith(End::cancelled, {});
    FileWriteResult result;
    try {
      result = steps->step();
    } catch (const std::exception& e) {
      result = FileWriteResult::failure(e.what());
    }
    if (!result) return stopWith(End::failed, std::move(result));
    if (steps->complete()) {
      end = End::complete;
      ended.store(true, std::memory_order_release);
    }
  }

  void stopWith(End how, FileWriteResult why) {
    try {
      steps->stop(how == End::cancelled);
    } catch (const std::exception&) {
      // What could not be taken away is taken away by the destructor, as after a crash.
    }
    end = how;
    failure = std::move(why);
    ended.store(true, std::memory_order_release);
  }
};

SteppedFileWork::SteppedFileWork(Scheduler& scheduler, FileWriter* writer, std::unique_ptr<Steps> steps, Done done)
    : state_(std::make_shared<State>()) {
  state_->scheduler = &scheduler;
  state_->writer = writer;
  state_->steps = std::move(steps);
  state_->done = std::move(done);
  for (int i = 0; i < kStepsAhead; ++i) queueStep(state_);
}

SteppedFileWork::~SteppedFileWork() {
  state_->done = nullptr;
  state_->cancelled.store(true);
}

void SteppedFileWork::cancel() { state_->cancelled.store(true); }

bool SteppedFileWork::running() const { return !state_->told && !state_->cancelled.load(); }

bool SteppedFileWork::ended() const { return state_->told; }

void SteppedFileWork::queueStep(const std::shared_ptr<State>& state) {
  if (state->writer) {
    state->writer->queue(
        "",
        [state] {
          state->advance();
          return FileWriteResult{};
        },
        [state](const FileWriteResult&) { heard(state); });
    return;
  }
  state->scheduler->post([state] {
    state->advance();
    heard(state);
  });
}

void SteppedFileWork::heard(const std::shared_ptr<State>& state) {
  if (state->told) return;
  if (!state->ended.load(std::memory_order_acquire)) return queueStep(state);
  state->told = true;
  // The steps go on the writer, after the step still queued: closing what they hold may take long
  // (a large file's last descriptor), and nobody waits for it.
  if (state->writer) {
    state->writer->queue(
        "",
        [state] {
          state->steps.reset();
          return FileWriteResult{};
        },
        nullptr);
  } else {
    state->scheduler->post([state] { state->steps.reset(); });
  }
  if (Done done = std::move(state->done)) {
    state->done = nullptr;
    done(state->end, state->failure);
  }
}

}  // namespace quorvane
