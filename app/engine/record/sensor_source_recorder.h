#pragma once
// Records the raw sample stream of one sensor source into a WAV record file between a start and
// a stop point decided by the profile's record conditions, and lists the finished recording in
// the record list. A ring of the last 64 blocks lets a trigger start the file before the block in
// which it was recognised.
//
// Frame indices count frames of the raw stream since the last start; -1 means not set. The file
// is valid on disk after every block (the writer patches its sizes), so a crash loses at most
// the block being written.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/engine/analysis/record_condition.h"
#include "app/engine/record/record_file_lock.h"
#include "app/engine/record/wav_file.h"
#include "app/model/atomic_file.h"
#include "app/model/calibration_digital_input.h"
#include "app/model/calibration_transducer.h"
#include "app/model/enum_info.h"
#include "app/model/failure_text.h"
#include "app/model/sample_parameter.h"

namespace quorvane {

class AnalysisProfile;
class DbRecordFile;
class SensorSource;

enum class RecordAppMode { Vibration, Acoustic };
enum class RecordState { ready, waitingStartTrigger, recording, stopped };
QUORVANE_ENUM_INFO(RecordAppMode, "Vibration", "Acoustic");
QUORVANE_ENUM_INFO(RecordState, "ready", "waitingStartTrigger", "recording", "stopped");

// The interleaved samples of one block as the plug-in delivered them; shared, never changed.
using RawBlock = std::shared_ptr<const std::vector<int32_t>>;

// The record folder or the file could not be created: what() for the log, text() for the user.
class RecordError : public UserTextError {
 public:
  using UserTextError::UserTextError;
};

// How a stop ended, with everything the user is told about it: it comes once the file is synced
// and listed, when the recorder may be recording again, so nothing is read from the recorder then.
struct RecordStopOutcome : FileWriteResult {
  std::string writeError;   // the stopped recording's first write error, "" when none
  UserText writeErrorText;  // its cause for the user
  UserText listSaveError;   // why the list could not be saved with its entry, empty when it was
};

class SensorSourceRecorder {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using TimePoint = std::chrono::system_clock::time_point;

  static constexpr size_t kMaxPreTriggerBlocks = 64;

  // The clock gives "now" (the wall clock unless a test sets its own).
  explicit SensorSourceRecorder(RecordAppMode appMode, Clock clock = nullptr);
  ~SensorSourceRecorder();
  SensorSourceRecorder(const SensorSourceRecorder&) = delete;
  SensorSourceRecorder& operator=(const SensorSourceRecorder&) = delete;

  // Takes the mode's start and stop conditions of the profile (the objects themselves).
  void perpare(const AnalysisProfile& profile);
  // Arms a recording into a new file in the record folder; answers isRecording. Throws
  // RecordError when the folder or the file cannot be created, and the sensitivity chain's own
  // errors when an input's chain has no count figure.
  bool start(const SensorSource& source, const SampleParameter& parameter, int64_t channelCount, DbRecordFile& records);
  // Consumes one block: frames per channel, each input's values (empty for a disabled input)
  // at the value rate.
  void onReceive(const RawBlock& block, int64_t channels, int64_t frames, const ChannelValues& channelValues,
                 int64_t valueRate);
  // Hears how a stop ended, on the UI thread, exactly once.
  using Stopped = std::function<void(const RecordStopOutcome&)>;
  // Finishes the recording: a file that holds samples is renamed to its start and stop times and
  // listed; one without is deleted. The stop time is the start plus the written frames at the
  // rate, however late the stop runs or the blocks came. The outcome carries a write error met while recording or a
  // failure of the final write or the list's save; the record is listed either way.
  // The file's last write and sync run on the program's writer (app/model/file_writer); its
  // rename and its entry follow once they are done, and the list's save after that, the file
  // locked until the list is saved. stopped hears the outcome then. Without a writer all of it
  // runs at once and the outcome is answered too; with one, the answer is success.
  FileWriteResult stop(DbRecordFile& records, const SensorSource& source, Stopped stopped = {});

  RecordState recordState() const;
  bool isStopped() const { return stopFrame >= 0 && receivedFrames >= stopFrame; }
  // The first write error of the current recording, "" while none.
  const std::string& writeError() const { return writeError_; }
  // Its cause for the user, in both languages (no path: the user never chose this file's name).
  const UserText& writeErrorText() const { return writeErrorText_; }
  // Why the record list could not be saved when the last stop listed its record (the cause, in
  // both languages), empty when it was saved. The record's file is finished and kept; the list's
  // next load lists it again.
  const UserText& listSaveError() const { return listSaveError_; }

  const RecordAppMode appMode;
  bool isRecording = false;
  std::string tempPath;
  std::string recordDirectory;
  std::unique_ptr<WavFile> wavFile;
  std::optional<TimePoint> startTime;
  std::optional<TimePoint> stopTime;
  std::optional<SampleParameter> sampleParameter;
  int64_t queuedSamples = 0;
  int64_t writtenSamples = 0;
  int64_t channelCount = 0;
  int64_t receivedFrames = 0;
  std::deque<RawBlock> preTriggerBlocks;
  int64_t startFrame = -1;
  int64_t stopFrame = -1;
  int64_t writeFrame = -1;
  std::shared_ptr<RecordStartCondition> startCondition;
  std::shared_ptr<RecordStopCondition> stopCondition;

 private:
  int64_t checkStartTrigger(int64_t frames, int64_t rate, const ChannelValues& values, int64_t valueRate);
  int64_t checkStopTrigger(int64_t frames, int64_t rate, const ChannelValues& values, int64_t valueRate);
  void AddRecordBufferBeforeTrigger(const RawBlock& block);
  void write(std::span<const int32_t> samples, int64_t channels, int64_t frames);
  TimePoint frameTime(int64_t frame, int64_t blockEnd, int64_t rate) const;
  // The start plus the frames written so far at the rate; nothing without a start or a rate.
  std::optional<TimePoint> endOfWrittenFrames() const;
  void discardFile();

  Clock clock_;
  std::string recordName_;
  std::string sensorName_;
  std::string sensorId_;
  std::vector<CalibrationDigitalInput> velumets_;
  std::vector<CalibrationTransducer> recordTransducers_;
  std::string writeError_;
  UserText writeErrorText_;
  UserText listSaveError_;
  TimePoint blockNow_{};                                   // the time of the current block's last frame
  RecordFileLock fileLock_;                                // held on the file being written
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for a stop that ends after the recorder
};

}  // namespace quorvane
