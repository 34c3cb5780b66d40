#include "app/engine/record/wav_extraction.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>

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

struct WavExtraction::Job {
  Scheduler* scheduler = nullptr;
  Completion done;
  bool running = false;
  bool abandoned = false;
  double progress = 0.0;
  WavExtractCopy copy;
  std::string target;  // the file being written; "" once it is complete or dealt with

  void step(const std::shared_ptr<Job>& self) {
    if (running && !copy.complete()) {
      if (FileWriteResult copied = copy.copyBlock(); !copied) {
        return finish({false, false, copied.error, copied.reason});
      }
      progress = copy.progress();
      scheduler->post([self] { self->step(self); });
      return;
    }
    if (!running) return finish({false, !abandoned, "", {}});
    if (FileWriteResult closed = copy.finish(); !closed) return finish({false, false, closed.error, closed.reason});
    target.clear();
    progress = 1.0;
    finish({true, false, "", {}});
  }

  void finish(const Outcome& outcome) {
    running = false;
    copy.finish();
    // A stopped copy keeps what it copied (its header was rewritten with every block); a header
    // without a frame is no record anyone can read, so it goes.
    if (!target.empty() && copy.copiedFrames() == 0) {
      std::error_code ec;
      std::filesystem::remove(target, ec);
    }
    target.clear();
    if (done && !abandoned) {
      Completion callback = std::move(done);
      done = nullptr;
      callback(outcome);
    }
  }
};

WavExtraction::~WavExtraction() {
  if (!job_ || !job_->running) return;
  job_->abandoned = true;
  job_->running = false;
  // The task still queued finds the job stopped and closes the file; without a queue left (a
  // scheduler that is gone with its tasks), this closes it.
  job_->finish({});
}

void WavExtraction::start(const std::string& sourcePath, const std::string& targetPath, int64_t fromFrame,
                          int64_t toFrame, Completion done) {
  auto job = std::make_shared<Job>();
  job->scheduler = &scheduler_;
  job->done = std::move(done);
  if (job_ && job_->running) {
    // The running extraction goes on; only this call fails.
    scheduler_.post([job] { job->finish({false, false, "An extraction is already running", {}}); });
    return;
  }
  job_ = job;
  if (FileWriteResult begun = job->copy.begin(sourcePath, targetPath, fromFrame, toFrame); !begun) {
    scheduler_.post([job, begun] { job->finish({false, false, begun.error, begun.reason}); });
    return;
  }
  job->target = targetPath;
  job->running = true;
  scheduler_.post([job] { job->step(job); });
}

void WavExtraction::cancel() {
  if (job_) job_->running = false;
}

bool WavExtraction::running() const { return job_ && job_->running; }

double WavExtraction::progress() const { return job_ ? job_->progress : 0.0; }

}  // namespace quorvane
