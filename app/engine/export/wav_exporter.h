#pragma once
// Exports a record's WAV file, calibrated, through a file format, one block of frames per work on
// the program's writer thread (SteppedFileWork): the reads, the rows, the writes and the syncs
// never hold the UI thread, which polls the progress and can cancel between two blocks.
//
// The file is written under a temporary name beside the target (".<target name>.part-XXXXXX",
// locked while it is written) and renamed over it only when complete: a failed or cancelled
// export leaves nothing under the target's name, and an earlier export there stays whole until
// the new one replaces it. The file is synced before it takes the target's name, so a power cut
// never leaves a short export under it. A record file that cannot be read, or that holds fewer
// frames than it did when the export began, fails the export: its values would be missing.
// What a crash leaves is removed by the next load of the record list.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/engine/export/wav_export_format.h"
#include "app/engine/record/db_record.h"
#include "app/l10n/user_text.h"
#include "app/model/file_writer.h"
#include "app/model/scheduler.h"
#include "app/model/stepped_file_work.h"

namespace quorvane {

class WavExporter {
 public:
  static constexpr int64_t kBlockFrames = 16384;
  // Channel after channel a block holds one channel's values only: longer blocks, fewer reads.
  static constexpr int64_t kChannelBlockFrames = 65536;

  struct Outcome {
    std::string path;   // the target when the export is complete, else ""
    std::string error;  // why it failed; "" when complete or cancelled
    bool cancelled = false;
    // Why it failed in both languages, naming the user's files, where the exporter words it so;
    // empty otherwise (the error is then the text to show).
    UserText reason = {};
    bool ok() const { return !path.empty(); }
  };
  using Completion = std::function<void(const Outcome&)>;

  // Without a writer the blocks run as scheduler tasks on the UI thread.
  explicit WavExporter(Scheduler& scheduler, FileWriter* writer = FileWriter::current())
      : scheduler_(scheduler), writer_(writer) {}
  WavExporter(const WavExporter&) = delete;
  WavExporter& operator=(const WavExporter&) = delete;
  // An export still running is abandoned: its temporary file is removed, no completion runs.
  ~WavExporter();

  // True: channel after channel (the UFF format); false: all channels side by side (CSV).
  bool signalWise = false;

  // Starts the export; the completion runs once, on the UI thread, never inside this call.
  // An exporter serves one export at a time; a second call while one runs fails.
  void exportFile(const std::string& sourcePath, const std::string& targetPath, const DbRecord& record,
                  std::unique_ptr<WavExportFormat> format, Completion done);
  // The export stops before its next block.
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
