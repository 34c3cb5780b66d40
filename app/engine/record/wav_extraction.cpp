#include "app/engine/record/wav_extraction.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>

#include "app/engine/record/record_file_note.h"

namespace quorvane {

FileWriteResult WavExtractCopy::begin(const std::string& sourcePath, const std::string& targetPath, int64_t fromFrame,
                                      int64_t toFrame) {
  std::error_code ec;
  if (sourcePath == targetPath || std::filesystem::equivalent(sourcePath, targetPath, ec)) {
    return FileWriteResult::failure("Cannot extract " + sourcePath + " onto itself");
  }
  if (!reader_.open(sourcePath)) {
    return FileWriteResult::failure(reader_.error(), fillText({"its file %1", "其文件%1"}, {reader_.reason()}));
  }
  fromFrame = std::max<int64_t>(fromFrame, 0);
  toFrame = std::min(toFrame, reader_.frames());
  if (fromFrame >= toFrame) {
    reader_.close();
    return FileWriteResult::failure("No frames to extract between " + std::to_string(fromFrame) + " and " +
                                    std::to_string(toFrame) + " of " + sourcePath);
  }
  out_.channels = reader_.channels;
  out_.sampleRate = static_cast<int>(reader_.sampleRate);
  out_.bitsPerSample = reader_.bitsPerSample;
  out_.model = reader_.model;
  out_.descriptor = reader_.descriptor;
  out_.calibrations = reader_.calibrations;
  if (FileWriteResult opened = out_.open(targetPath); !opened) {
    reader_.close();
    return opened;
  }
  sourcePath_ = sourcePath;
  buffer_.resize(static_cast<size_t>(reader_.channels) * kBlockFrames);
  first_ = next_ = fromFrame;
  end_ = toFrame;
  return {};
}

FileWriteResult WavExtractCopy::copyBlock() {
  if (complete()) return {};
  const int64_t block = std::min(kBlockFrames, end_ - next_);
  const int64_t read = reader_.readAsInts(buffer_, next_, block);
  if (read <= 0) {
    return FileWriteResult::failure("Cannot read " + sourcePath_ + " at frame " + std::to_string(next_),
                                    {"its file cannot be read to the end", "其文件无法读到结尾"});
  }
  FileWriteResult written =
      out_.writeData(std::span<const int32_t>(buffer_.data(), static_cast<size_t>(read * reader_.channels)));
  if (written) next_ += read;
  return written;
}

FileWriteResult WavExtractCopy::finish() {
  FileWriteResult closed = out_.isOpen() ? out_.close() : FileWriteResult{};
  reader_.close();
  return closed;
}

double WavExtractCopy::progress() const {
  return end_ > first_ ? static_cast<double>(next_ - first_) / static_cast<double>(end_ - first_) : 0.0;
}

// The extraction's state, on the writer thread: each step copies a block (the first opens both
// files before it), the last closes the target (its header's last rewrite and the sync).
class WavExtraction::Steps : public SteppedFileWork::Steps {
 public:
  Steps(std::string source, std::string target, int64_t from, int64_t to, std::shared_ptr<std::atomic<double>> progress,
        Json entry)
      : source_(std::move(source)),
        target_(std::move(target)),
        from_(from),
        to_(to),
        progress_(std::move(progress)),
        entry_(std::move(entry)) {}
  // A stopped copy keeps what it copied: its header was rewritten with every block, and the close
  // here completes and syncs it.
  ~Steps() override { copy_.finish(); }

  FileWriteResult step() override {
    if (!begun_) {
      // The first step opens both files and copies the first block.
      begun_ = true;
      FileWriteResult opened = copy_.begin(source_, target_, from_, to_);
      created_ = opened.ok;
      if (!opened) return opened;
      if (entry_.is_object()) {
        // Before the first frame: a whole extract is never left without what its entry needs.
        const std::filesystem::path target(target_);
        note_ = (target.parent_path() / extractNoteName(target.filename().string())).string();
        if (FileWriteResult noted = writeExtractNote(note_, {entry_, copy_.rangeFrames()}); !noted) {
          note_.clear();
          return noted;
        }
      }
    }
    if (!copy_.complete()) {
      FileWriteResult copied = copy_.copyBlock();
      if (copied) progress_->store(copy_.progress(), std::memory_order_relaxed);
      return copied;
    }
    FileWriteResult closed = copy_.finish();
    if (closed) {
      complete_ = true;
      progress_->store(1.0, std::memory_order_relaxed);
    }
    return closed;
  }

  bool complete() const override { return complete_; }

  // A header without a frame is no record anyone can read, so it goes.
  void stop(bool) override {
    // What a stop leaves of the extract is not listed: its note goes.
    if (!note_.empty()) ::unlink(note_.c_str());
    if (!created_ || copy_.copiedFrames() > 0) return;
    copy_.finish();
    std::error_code ec;
    std::filesystem::remove(target_, ec);
  }

 private:
  WavExtractCopy copy_;
  const std::string source_;
  const std::string target_;
  const int64_t from_;
  const int64_t to_;
  std::shared_ptr<std::atomic<double>> progress_;
  const Json entry_;
  std::string note_;
  bool begun_ = false;
  bool created_ = false;  // the target was created by this copy
  bool complete_ = false;
};

WavExtraction::~WavExtraction() = default;

void WavExtraction::start(const std::string& sourcePath, const std::string& targetPath, int64_t fromFrame,
                          int64_t toFrame, Completion done, Json entry) {
  if (work_ && !work_->ended()) {
    // The running extraction (or one cancelled that has not stopped yet) goes on; only this call
    // fails.
    scheduler_.post([done = std::move(done)] {
      if (done) done({false, false, "An extraction is already running", {}});
    });
    return;
  }
  progress_ = std::make_shared<std::atomic<double>>(0.0);
  work_ = std::make_unique<SteppedFileWork>(
      scheduler_, writer_,
      std::make_unique<Steps>(sourcePath, targetPath, fromFrame, toFrame, progress_, std::move(entry)),
      [done = std::move(done)](SteppedFileWork::End end, const FileWriteResult& failure) {
        if (!done) return;
        switch (end) {
          case SteppedFileWork::End::complete: return done({true, false, "", {}});
          case SteppedFileWork::End::cancelled: return done({false, true, "", {}});
          case SteppedFileWork::End::failed: return done({false, false, failure.error, failure.reason});
        }
      });
}

void WavExtraction::removeExtractNote(const std::string& targetPath) {
  const std::filesystem::path target(targetPath);
  const std::string note = (target.parent_path() / extractNoteName(target.filename().string())).string();
  runFileWork(
      std::string(),
      [note] {
        ::unlink(note.c_str());
        return FileWriteResult{};
      },
      [](const FileWriteResult&) {});
}

void WavExtraction::cancel() {
  if (work_) work_->cancel();
}

bool WavExtraction::running() const { return work_ && work_->running(); }

double WavExtraction::progress() const { return progress_->load(std::memory_order_relaxed); }

}  // namespace quorvane
