#include "app/engine/export/wav_exporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include "app/engine/record/temporary_files.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/system_error_text.h"

namespace quorvane {

namespace fs = std::filesystem;

struct WavExporter::Job {
  Scheduler* scheduler = nullptr;
  Completion done;
  bool running = false;
  bool abandoned = false;
  double progress = 0.0;
  bool signalWise = false;

  DbRecord record;
  std::unique_ptr<WavExportFormat> format;
  WavReader reader;
  std::string source;
  std::string target;
  std::string temporary;
  RecordFileLock temporaryLock;  // held while the temporary file is written
  bool formatOpen = false;

  int64_t frames = 0;
  int64_t block = 0;
  int channels = 0;
  int channel = 0;     // channel by channel: the channel being written
  bool begun = false;  // channel by channel: begin answered true for it
  int64_t next = 0;    // the next frame to write
  std::vector<std::vector<double>> lists;
  std::vector<std::span<double>> targets;
  std::vector<std::span<const double>> spans;

  // The last task holding the job can be dropped unrun (its scheduler goes first, as when the
  // program closes mid-export): the temporary file goes with it, and no completion runs.
  ~Job() {
    if (temporary.empty()) return;
    abandoned = true;
    finish({"", "", true, {}});
  }

  void step(const std::shared_ptr<Job>& self);
  bool writeBlock();
  void storeUnderTarget();
  void finish(Outcome outcome);
  void schedule(const std::shared_ptr<Job>& self) {
    scheduler->post([self] { self->step(self); });
  }
};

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

WavExporter::~WavExporter() {
  if (job_ && job_->running) {
    job_->abandoned = true;
    job_->running = false;
  }
}

bool WavExporter::running() const { return job_ && job_->running; }
double WavExporter::progress() const { return job_ ? job_->progress : 0.0; }

void WavExporter::cancel() {
  if (job_) job_->running = false;
}

void WavExporter::exportFile(const std::string& sourcePath, const std::string& targetPath, const DbRecord& record,
                             std::unique_ptr<WavExportFormat> format, Completion done) {
  auto job = std::make_shared<Job>();
  job->scheduler = &scheduler_;
  job->done = std::move(done);
  job->signalWise = signalWise;
  job->record = record;
  job->format = std::move(format);
  job->source = sourcePath;
  job->target = targetPath;
  job->running = true;
  job->progress = 0.0;
  auto fail = [&](std::string error, UserText reason = {}) {
    job->running = false;
    scheduler_.post([job, error = std::move(error), reason = std::move(reason)] {
      job->finish({"", error, false, reason});
    });
  };
  if (job_ && job_->running) {
    // The running export keeps its state; only this call fails.
    auto refused = std::make_shared<Job>();
    refused->done = std::move(job->done);
    scheduler_.post([refused] { refused->finish({"", "An export is already running", false, {}}); });
    return;
  }
  job_ = job;
  if (!job->format) return fail("No export format");
  if (targetPath.empty()) return fail("No target file");
  if (sameFile(sourcePath, targetPath)) return fail("The export cannot replace its own record file " + sourcePath);
  const std::string targetName = fs::path(targetPath).filename().string();
  if (!job->reader.open(sourcePath)) {
    return fail(job->reader.error(),
                fillText({"Cannot export %1: the record file %2 %3", "无法导出 %1：记录文件 %2 %3"},
                         {targetName, fs::path(sourcePath).filename().string(), job->reader.reason()}));
  }
  if (job->record.chs != job->reader.channels) {
    job->reader.close();
    return fail("The record lists " + std::to_string(job->record.chs) + " channels but its file " + sourcePath +
                " holds " + std::to_string(job->reader.channels));
  }
  std::string error;
  auto temporary = createTemporaryBeside(targetPath, error);
  if (!temporary) {
    job->reader.close();
    return fail("Cannot create a file in " + fs::path(targetPath).parent_path().string() + ": " + error,
                fillText({"Cannot export %1: no file can be created in the record folder: %2",
                          "无法导出 %1：无法在记录文件夹中创建文件：%2"},
                         {targetName, systemErrorTextOf(error)}));
  }
  job->temporary = temporary->path;
  job->temporaryLock = std::move(temporary->lock);
  try {
    job->formatOpen = job->format->open(job->temporary);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!job->formatOpen) {
    job->reader.close();
    std::remove(job->temporary.c_str());
    return fail(namingTarget(error.empty() ? job->format->error() : error, job->temporary, targetPath));
  }
  job->frames = job->reader.frames();
  job->block = std::min(job->signalWise ? kChannelBlockFrames : kBlockFrames, job->frames);
  job->channels = job->reader.channels;
  job->format->record = &job->record;
  job->schedule(job);
}

bool WavExporter::Job::writeBlock() {
  const int64_t count = std::min(block, frames - next);
  const int first = signalWise ? channel : 0;
  const int last = signalWise ? channel + 1 : channels;
  lists.resize(static_cast<size_t>(last - first));
  targets.clear();
  for (std::vector<double>& list : lists) {
    list.resize(static_cast<size_t>(count));
    targets.emplace_back(list);
  }
  // Side by side, the block is read once for all channels.
  int64_t read = 0;
  if (signalWise) {
    read = reader.readAsValue(channel, targets[0], next, count, record.transducers);
  } else {
    read = reader.readAsValues(targets, next, count, record.transducers);
  }
  // The frames were in the file when the export began: a shorter read is a failing disk or a
  // file cut meanwhile, and the rows would miss their values.
  if (read < count) {
    if (reader.readFailed()) {
      throw ExportFailure(fillText({"Cannot export %1: the record file %2 %3", "无法导出 %1：记录文件 %2 %3"},
                                   {fileName(target), fileName(source), reader.reason()}));
    }
    throw ExportFailure(fillText({"Cannot export %1: the record file %2 became shorter while it was read (%3 of "
                                  "its %4 frames are left)",
                                  "无法导出 %1：记录文件 %2 在读取期间变短了（%4 帧中只剩 %3 帧）"},
                                 {fileName(target), fileName(source), next + std::max<int64_t>(read, 0), frames}));
  }
  spans.clear();
  for (std::vector<double>& list : lists) spans.emplace_back(list);
  if (!format->writeDatas(spans, next)) return false;
  next += count;
  return true;
}

void WavExporter::Job::step(const std::shared_ptr<Job>& self) {
  std::string error;
  try {
    if (!running) {
      finish({"", "", !abandoned, {}});
      return;
    }
    if (!signalWise) {
      if (!begun) {
        if (!format->begin(-1, frames)) throw ExportError(format->error());
        begun = true;
      }
      if (next < frames) {
        if (!writeBlock()) throw ExportError(format->error());
        progress = static_cast<double>(next) / static_cast<double>(frames);
        schedule(self);
        return;
      }
      if (!format->end(-1)) throw ExportError(format->error());
    } else {
      while (channel < channels) {
        if (!begun) {
          next = 0;
          begun = format->begin(channel, frames);
          if (!begun) {
            // A channel the format refuses is left out; one it failed to write fails the export.
            if (!format->error().empty()) throw ExportError(format->error());
            ++channel;
            continue;
          }
        }
        if (next < frames) {
          if (!writeBlock()) throw ExportError(format->error());
          progress = static_cast<double>(static_cast<int64_t>(channel) * frames + next) /
                     static_cast<double>(frames * channels);
          schedule(self);
          return;
        }
        if (!format->end(channel)) throw ExportError(format->error());
        begun = false;
        ++channel;
        if (frames == 0) progress = static_cast<double>(channel) / channels;
      }
    }
    formatOpen = false;
    if (!format->close()) throw ExportError(format->error());
    reader.close();
    storeUnderTarget();
    progress = 1.0;
    running = false;
    finish({target, "", false, {}});
    return;
  } catch (const ExportFailure& e) {
    running = false;
    finish({"", e.reason().en, false, e.reason()});
    return;
  } catch (const std::exception& e) {
    error = namingTarget(e.what(), temporary, target);
    if (error.empty()) error = "The export failed";
  }
  running = false;
  finish({"", error, false, {}});
}

// The whole file goes to the disk before it takes the target's name, so the name never shows a
// file a power cut left short; the folder then, so the name itself lasts.
void WavExporter::Job::storeUnderTarget() {
  if (::fsync(temporaryLock.fd()) != 0) {
    throw ExportFailure(
        fillText({"Cannot export %1: it cannot be stored on the disk: %2", "无法导出 %1：无法写入磁盘：%2"},
                 {fileName(target), systemErrorText(errno)}));
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) throw ExportError("Cannot replace " + target + ": " + ec.message());
  temporary.clear();
  temporaryLock.release();
  const fs::path folder = fs::path(target).has_parent_path() ? fs::path(target).parent_path() : fs::path(".");
  if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

void WavExporter::Job::finish(Outcome outcome) {
  running = false;
  if (formatOpen && format) {
    formatOpen = false;
    try {
      format->close();
    } catch (const std::exception&) {
    }
  }
  reader.close();
  if (!temporary.empty()) {
    std::remove(temporary.c_str());
    temporary.clear();
  }
  temporaryLock.release();
  if (done && !abandoned) {
    Completion callback = std::move(done);
    done = nullptr;
    callback(outcome);
  }
}

}  // namespace quorvane
