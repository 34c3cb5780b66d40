#include "app/engine/export/wav_exporter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include "app/engine/record/temporary_files.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/posix_io.h"
#include "app/model/system_error_text.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// A failure the exporter words itself, in both languages.
class ExportFailure : public ExportError {
 public:
  explicit ExportFailure(UserText reason) : ExportError(reason.en), reason_(std::move(reason)) {}
  const UserText& reason() const { return reason_; }

 private:
  UserText reason_;
};

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

// The user knows the export by its target's name: a reason naming the temporary file names the
// target instead.
std::string namingTarget(std::string text, const std::string& temporary, const std::string& target) {
  if (temporary.empty()) return text;
  for (size_t at = text.find(temporary); at != std::string::npos; at = text.find(temporary, at + target.size())) {
    text.replace(at, temporary.size(), target);
  }
  return text;
}

}  // namespace

// The export's state, on the writer thread: opened by its first step, a block a step after it.
class WavExporter::Steps : public SteppedFileWork::Steps {
 public:
  Steps(std::string source, std::string target, DbRecord record, std::unique_ptr<WavExportFormat> format,
        bool signalWise, std::shared_ptr<std::atomic<double>> progress)
      : signalWise_(signalWise),
        record_(std::move(record)),
        format_(std::move(format)),
        source_(std::move(source)),
        target_(std::move(target)),
        progress_(std::move(progress)) {}

  // Closing the large file's descriptors is the slow part of a stop: it happens here, after the
  // end was told. A temporary file still there (the program closed mid-export) goes too.
  ~Steps() override {
    closeFormat();
    reader_.close();
    removeTemporary();
    temporaryLock_.release();
  }

  FileWriteResult step() override {
    try {
      if (!opened_) return open();
      advance();
      return {};
    } catch (const ExportFailure& e) {
      return FileWriteResult::failure(e.reason().en, e.reason());
    } catch (const std::exception& e) {
      std::string error = namingTarget(e.what(), temporary_, target_);
      return FileWriteResult::failure(error.empty() ? "The export failed" : error);
    }
  }

  bool complete() const override { return complete_; }

  // The temporary file's name goes at once, so nothing half-written is seen beside the target.
  void stop(bool) override { removeTemporary(); }

 private:
  FileWriteResult open();
  void advance();
  bool writeBlock();
  void storeUnderTarget();
  void setProgress(double p) { progress_->store(p, std::memory_order_relaxed); }
  void closeFormat() {
    if (!formatOpen_ || !format_) return;
    formatOpen_ = false;
    try {
      format_->close();
    } catch (const std::exception&) {
    }
  }
  void removeTemporary() {
    if (temporary_.empty()) return;
    std::remove(temporary_.c_str());
    temporary_.clear();
  }

  const bool signalWise_;
  DbRecord record_;
  std::unique_ptr<WavExportFormat> format_;
  WavReader reader_;
  const std::string source_;
  const std::string target_;
  std::shared_ptr<std::atomic<double>> progress_;
  std::string temporary_;
  RecordFileLock temporaryLock_;  // held while the temporary file is written
  bool opened_ = false;
  bool formatOpen_ = false;
  bool complete_ = false;

  int64_t frames_ = 0;
  int64_t block_ = 0;
  int channels_ = 0;
  int channel_ = 0;     // channel by channel: the channel being written
  bool begun_ = false;  // channel by channel: begin answered true for it
  int64_t next_ = 0;    // the next frame to write
  std::vector<std::vector<double>> lists_;
  std::vector<std::span<double>> targets_;
  std::vector<std::span<const double>> spans_;
};

FileWriteResult WavExporter::Steps::open() {
  opened_ = true;
  if (!format_) return FileWriteResult::failure("No export format");
  if (target_.empty()) return FileWriteResult::failure("No target file");
  if (sameFile(source_, target_)) {
    return FileWriteResult::failure("The export cannot replace its own record file " + source_);
  }
  const std::string targetName = fileName(target_);
  if (!reader_.open(source_)) {
    return FileWriteResult::failure(reader_.error(),
                                    fillText({"Cannot export %1: the record file %2 %3", "无法导出 %1：记录文件 %2 %3"},
                                             {targetName, fileName(source_), reader_.reason()}));
  }
  if (record_.chs != reader_.channels) {
    reader_.close();
    return FileWriteResult::failure("The record lists " + std::to_string(record_.chs) + " channels but its file " +
                                    source_ + " holds " + std::to_string(reader_.channels));
  }
  std::string error;
  auto temporary = createTemporaryBeside(target_, error);
  if (!temporary) {
    reader_.close();
    return FileWriteResult::failure(
        "Cannot create a file in " + fs::path(target_).parent_path().string() + ": " + error,
        fillText({"Cannot export %1: no file can be created in the record folder: %2",
                  "无法导出 %1：无法在记录文件夹中创建文件：%2"},
                 {targetName, systemErrorTextOf(error)}));
  }
  temporary_ = temporary->path;
  temporaryLock_ = std::move(temporary->lock);
  try {
    formatOpen_ = format_->open(temporary_);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!formatOpen_) {
    reader_.close();
    std::string told = namingTarget(error.empty() ? format_->error() : error, temporary_, target_);
    removeTemporary();
    return FileWriteResult::failure(std::move(told));
  }
  frames_ = reader_.frames();
  block_ = std::min(signalWise_ ? kChannelBlockFrames : kBlockFrames, frames_);
  channels_ = reader_.channels;
  format_->record = &record_;
  return {};
}

bool WavExporter::Steps::writeBlock() {
  const int64_t count = std::min(block_, frames_ - next_);
  const int first = signalWise_ ? channel_ : 0;
  const int last = signalWise_ ? channel_ + 1 : channels_;
  lists_.resize(static_cast<size_t>(last - first));
  targets_.clear();
  for (std::vector<double>& list : lists_) {
    list.resize(static_cast<size_t>(count));
    targets_.emplace_back(list);
  }
  // Side by side, the block is read once for all channels.
  int64_t read = 0;
  if (signalWise_) {
    read = reader_.readAsValue(channel_, targets_[0], next_, count, record_.transducers);
  } else {
    read = reader_.readAsValues(targets_, next_, count, record_.transducers);
  }
  // The frames were in the file when the export began: a shorter read is a failing disk or a
  // file cut meanwhile, and the rows would miss their values.
  if (read < count) {
    if (reader_.readFailed()) {
      throw ExportFailure(fillText({"Cannot export %1: the record file %2 %3", "无法导出 %1：记录文件 %2 %3"},
                                   {fileName(target_), fileName(source_), reader_.reason()}));
    }
    throw ExportFailure(fillText({"Cannot export %1: the record file %2 became shorter while it was read (%3 of "
                                  "its %4 frames are left)",
                                  "无法导出 %1：记录文件 %2 在读取期间变短了（%4 帧中只剩 %3 帧）"},
                                 {fileName(target_), fileName(source_), next_ + std::max<int64_t>(read, 0), frames_}));
  }
  spans_.clear();
  for (std::vector<double>& list : lists_) spans_.emplace_back(list);
  if (!format_->writeDatas(spans_, next_)) return false;
  next_ += count;
  return true;
}

// One block, or the end: the format's close, the sync and the rename.
void WavExporter::Steps::advance() {
  if (!signalWise_) {
    if (!begun_) {
      if (!format_->begin(-1, frames_)) throw ExportError(format_->error());
      begun_ = true;
    }
    if (next_ < frames_) {
      if (!writeBlock()) throw ExportError(format_->error());
      setProgress(static_cast<double>(next_) / static_cast<double>(frames_));
      return;
    }
    if (!format_->end(-1)) throw ExportError(format_->error());
  } else {
    while (channel_ < channels_) {
      if (!begun_) {
        next_ = 0;
        begun_ = format_->begin(channel_, frames_);
        if (!begun_) {
          // A channel the format refuses is left out; one it failed to write fails the export.
          if (!format_->error().empty()) throw ExportError(format_->error());
          ++channel_;
          continue;
        }
      }
      if (next_ < frames_) {
        if (!writeBlock()) throw ExportError(format_->error());
        setProgress(static_cast<double>(static_cast<int64_t>(channel_) * frames_ + next_) /
                    static_cast<double>(frames_ * channels_));
        return;
      }
      if (!format_->end(channel_)) throw ExportError(format_->error());
      begun_ = false;
      ++channel_;
      if (frames_ == 0) setProgress(static_cast<double>(channel_) / channels_);
    }
  }
  formatOpen_ = false;
  if (!format_->close()) throw ExportError(format_->error());
  reader_.close();
  storeUnderTarget();
  setProgress(1.0);
  complete_ = true;
}

// The whole file goes to the disk before it takes the target's name, so the name never shows a
// file a power cut left short; the folder then, so the name itself lasts.
void WavExporter::Steps::storeUnderTarget() {
  if (::fsync(temporaryLock_.fd()) != 0) {
    throw ExportFailure(
        fillText({"Cannot export %1: it cannot be stored on the disk: %2", "无法导出 %1：无法写入磁盘：%2"},
                 {fileName(target_), systemErrorText(errno)}));
  }
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) throw ExportError("Cannot replace " + target_ + ": " + ec.message());
  temporary_.clear();
  temporaryLock_.release();
  // A name the disk may not keep is no export the user can count on: told as a failure, the file
  // left as it is.
  const fs::path folder = fs::path(target_).has_parent_path() ? fs::path(target_).parent_path() : fs::path(".");
  if (const int error = syncFolder(folder.string()); error != 0) {
    throw ExportFailure(
        fillText({"Cannot export %1: it cannot be stored on the disk: %2", "无法导出 %1：无法写入磁盘：%2"},
                 {fileName(target_), systemErrorText(error)}));
  }
}

WavExporter::~WavExporter() = default;

bool WavExporter::running() const { return work_ && work_->running(); }

double WavExporter::progress() const { return progress_->load(std::memory_order_relaxed); }

void WavExporter::cancel() {
  if (work_) work_->cancel();
}

void WavExporter::exportFile(const std::string& sourcePath, const std::string& targetPath, const DbRecord& record,
                             std::unique_ptr<WavExportFormat> format, Completion done) {
  if (work_ && !work_->ended()) {
    // The running export (or one cancelled that has not stopped yet) keeps its state and its
    // completion; only this call fails.
    scheduler_.post([done = std::move(done)] {
      if (done) done({"", "An export is already running", false, {}});
    });
    return;
  }
  // A new progress for each export: the writer may still be ending the last one.
  progress_ = std::make_shared<std::atomic<double>>(0.0);
  auto steps = std::make_unique<Steps>(sourcePath, targetPath, record, std::move(format), signalWise, progress_);
  work_ = std::make_unique<SteppedFileWork>(
      scheduler_, writer_, std::move(steps),
      [done = std::move(done), targetPath](SteppedFileWork::End end, const FileWriteResult& failure) {
        if (!done) return;
        switch (end) {
          case SteppedFileWork::End::complete: return done({targetPath, "", false, {}});
          case SteppedFileWork::End::cancelled: return done({"", "", true, {}});
          case SteppedFileWork::End::failed: return done({"", failure.error, false, failure.reason});
        }
      });
}

}  // namespace quorvane
