#pragma once
// The replay controller: plays a stored record through the same analyzer groups the live screens
// use. Every 125 ms tick of a periodic timer reads the next 125 ms of the record file as
// calibrated values, converts them to the shown units and hands them to each channel's group.
//
// Pacing follows the scheduler's steady clock from the moment the replay (re)started, not the
// time of the previous tick: a tick that comes a little early still plays its step, a late one
// is made up by at most one extra step per tick, and after a long stall the replay goes on from
// where it is instead of rushing through the missed signal.
//
// Everything runs on the UI thread; the file reads are short and synchronous.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/control/source_controller.h"
#include "app/engine/record/db_record.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/local_date_time.h"
#include "app/model/scheduler.h"
#include "app/model/unit_converter.h"

namespace quorvane {

class WavSourceController : public SourceController {
 public:
  // The signal one step covers and the timer's period.
  static constexpr std::chrono::milliseconds kStepPeriod{125};
  // A replay further behind its clock than this forgets the missed signal.
  static constexpr std::chrono::milliseconds kMaxLag{1000};

  // One group of the factory's kind per channel of the record (its chs). endFrame -1 stands for
  // the end of the file, settled at the first start.
  WavSourceController(Scheduler& scheduler, DbRecord record, int64_t startFrame, int64_t endFrame,
                      const AnalyzerGroupFactory& factory);
  // Stops the replay and releases the groups' native contexts.
  ~WavSourceController() override;

  // Takes the shared settings and starts every group without unit conversion, so the views
  // have started analyzers before the first play. Nothing happens while replaying.
  void initAnalyzers();
  // Opens the record file and starts replaying from position. Answers false while replaying
  // (nothing changes) and when the file cannot be opened or does not fit the record: then
  // startError() tells why and nothing runs.
  void startSample(StartCallback done) override;
  // Pauses; at the end of the range the position goes back to its start. Never fails.
  FileWriteResult stopSample() override;
  // Every group: a replay has no disabled input.
  std::vector<AnalyzerGroup*> enabledAnalyzers() const override;
  std::string getFFTSampleInformation(const AppLocalizations& l10n) const override;
  std::string getAcousticInformation(const AppLocalizations& l10n) const override;

  // Hands one step to every group; nothing when the list count differs from the group count.
  void onReceive(const std::vector<SharedSamples>& values, int64_t count, BlockTime time);

  // The record's start plus position x 1000 / freq milliseconds.
  LocalDateTime curPosGlobal() const;
  // (endFrame - startFrame) / freq, truncated to whole milliseconds.
  std::chrono::milliseconds totalLength() const;
  // endFrame / freq once known, else the record's length, in seconds.
  double stopTime() const;

  std::string getFFTAverage(const AppLocalizations& l10n) const;
  std::string getFftWindowName(const AppLocalizations& l10n) const;
  std::string sampleFormatBitsName() const;
  std::string getCPBSpecName(const AppLocalizations& l10n) const;
  std::string getCPBAcousticWightingName() const;

  // Why the last start did not replay; empty after a start that did.
  const std::string& startError() const { return startError_; }

  DbRecord record;
  int64_t startFrame = 0;
  int64_t endFrame = -1;
  int64_t position = 0;
  bool sampling = false;
  // Run once when the replay reaches endFrame, before it stops.
  std::function<void()> onFinished;
  // The shared settings once taken; not a copy.
  AnalysisProfile* analysisProfile = nullptr;
  std::vector<std::optional<UnitConverter>> unitConverters;
  bool reading = false;
  bool stepping = false;

 private:
  void startGroups(bool withConverters);
  void stopGroups();
  bool openReader();
  void step();
  // Reads, converts and delivers count frames from position; the frames read.
  int64_t playStep(int64_t count);
  void finish();

  Scheduler& scheduler_;
  std::unique_ptr<WavReader> reader_;
  ScopedTimer timer_;
  bool groupsStarted_ = false;
  std::string startError_;
  // The replay's clock: position anchorFrame_ is due at anchorTime_ on the steady clock.
  std::chrono::steady_clock::time_point anchorTime_{};
  int64_t anchorFrame_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>();  // the timer's task holds it weakly
};

}  // namespace quorvane
