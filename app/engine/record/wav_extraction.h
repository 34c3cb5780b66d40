#pragma once
// The A-B extract of a record: frames [from, to) copied into a new record file with the source's
// format, CAL1 and CALS chunks and an empty RMET chunk, in blocks of 65536 frames.
//
// WavExtractCopy is the copy itself, a block per call. WavExtraction runs it one block per work
// on the program's writer thread (SteppedFileWork), so the reads, the writes and the last sync
// never hold the UI thread, which can show the progress and cancel between two blocks. A cancelled or failed extraction
// keeps the frames it copied: the target is a valid, shorter record file whose header declares them, and only a target
// that holds no frame at all is removed. A complete one leaves the new record file.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/record/wav_file.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/atomic_file.h"
#include "app/model/file_writer.h"
#include "app/model/scheduler.h"
#include "app/model/stepped_file_work.h"

namespace quorvane {

class WavExtractCopy {
 public:
  static constexpr int64_t kBlockFrames = 65536;

  // Opens the source, cuts the range to the frames it holds (fails when none are left) and
  // creates the target, which must be another path than the source and not exist yet.
  FileWriteResult begin(const std::string& sourcePath, const std::string& targetPath, int64_t fromFrame,
                        int64_t toFrame);
  // Every frame of the range has been copied.
  bool complete() const { return next_ >= end_; }
  // Copies the next block (at most kBlockFrames frames).
  FileWriteResult copyBlock();
  // Closes both files; the target's header then describes the frames copied so far.
  FileWriteResult finish();
  // The part of the range copied, 0 to 1.
  double progress() const;
  // The frames written to the target so far.
  int64_t copiedFrames() const { return next_ - first_; }
  // The frames a whole copy holds: the range as begin() cut it.
  int64_t rangeFrames() const { return end_ - first_; }

 private:
  WavReader reader_;
  WavFile out_;
  std::string sourcePath_;
  std::vector<int32_t> buffer_;
  int64_t first_ = 0;
  int64_t next_ = 0;
  int64_t end_ = 0;
};

class WavExtraction {
 public:
  struct Outcome {
    bool ok = false;         // the whole range is in the target
    bool cancelled = false;  // stopped by cancel(); the frames copied so far stay in the target
    std::string error;       // why it failed; "" when complete or cancelled
    UserText reason;         // the cause without paths, in both languages, where it is known
    // The cause for the user.
    UserText told() const { return toldCause(error, reason); }
  };
  using Completion = std::function<void(const Outcome&)>;

  // Without a writer the blocks run as scheduler tasks on the UI thread.
  explicit WavExtraction(Scheduler& scheduler, FileWriter* writer = FileWriter::current())
      : scheduler_(scheduler), writer_(writer) {}
  WavExtraction(const WavExtraction&) = delete;
  WavExtraction& operator=(const WavExtraction&) = delete;
  // An extraction still running is abandoned as if cancelled, and no completion runs.
  ~WavExtraction();

  // Starts the copy; the completion runs once, on the UI thread, never inside this call.
  // One extraction at a time: a second call while one runs fails. With an entry (the list's form
  // of the record the extract becomes), its note (record_file_note.h) is written beside the target
  // before the first frame, so a whole extract whose entry never reached the list is listed by the
  // next load; a cancelled or failed extraction removes it, and a listed one leaves it for the
  // caller to remove once the list naming the extract is saved (removeExtractNote).
  void start(const std::string& sourcePath, const std::string& targetPath, int64_t fromFrame, int64_t toFrame,
             Completion done, Json entry = {});
  // The note of the extract at targetPath goes, on the writer thread.
  static void removeExtractNote(const std::string& targetPath);
  // The copy stops before its next block.
  void cancel();

  bool running() const;
  // 0 to 1, raised after every block. Any thread.
  double progress() const;

 private:
  class Steps;
  Scheduler& scheduler_;
  FileWriter* writer_;
  std::shared_ptr<std::atomic<double>> progress_ = std::make_shared<std::atomic<double>>(0.0);
  std::unique_ptr<SteppedFileWork> work_;
};

}  // namespace quorvane
