/*
 * Records blocks of samples into a WAV file between a start and a stop point, both counted in
 * frames since start() ran. The conditions are chosen first, start() creates and locks the file,
 * onReceive() asks the conditions block by block and writes the frames in between, and stop()
 * closes, renames and lists the result. startFrame and stopFrame are -1 until known; writeFrame is
 * the next frame to write, which joins the blocks held before a trigger to the current one without
 * gap or overlap. A failed write is remembered and reported at the stop.
 */
#include "app/engine/record/sensor_source_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/record/db_record.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/record/record_file_names.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/file_being_created.h"
#include "app/model/file_writer.h"
#include "app/model/local_date_time.h"
#include "app/model/preference.h"
#include "app/model/system_error_text.h"

namespace quorvane {
namespace {

int bitsOf(SampleFormat format) {
  switch (format) {
    case SampleFormat::PCM8: return 8;
    case SampleFormat::PCM16: return 16;
    case SampleFormat::PCM24: return 24;
    default: return 32;
  }
}

// Makes a fresh working trigger for a trigger condition; other conditions have none.
template <typename Condition>
void startWorkingTrigger(const std::shared_ptr<Condition>& condition) {
  if (auto* watch = dynamic_cast<RecordTriggerWatch*>(condition.get())) watch->startWorking();
}

}  // namespace

// Without a clock of the caller's, times come from the system clock. Each time the recorder takes
// is read through clock_, so a given clock controls them all.
SensorSourceRecorder::SensorSourceRecorder(RecordAppMode appMode, Clock clock)
    : appMode(appMode),
      startCondition(std::make_shared<RecordStartByUser>()),
      stopCondition(std::make_shared<RecordStopByUser>()),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

SensorSourceRecorder::~SensorSourceRecorder() = default;

// Neither condition is null afterwards: one the profile leaves out becomes start or stop by the
// user. It has to run before start(), which readies the triggers of whichever conditions are set
// at that moment.
void SensorSourceRecorder::perpare(const AnalysisProfile& profile) {
  if (appMode == RecordAppMode::Acoustic) {
    startCondition = profile.recStartAc;
    stopCondition = profile.recStopAc;
  } else {
    startCondition = profile.recStartVib;
    stopCondition = profile.recStopVib;
  }
  if (!startCondition) startCondition = std::make_shared<RecordStartByUser>();
  if (!stopCondition) stopCondition = std::make_shared<RecordStopByUser>();
}

bool SensorSourceRecorder::start(const SensorSource& source, const SampleParameter& parameter, int64_t channels,
                                 DbRecordFile& records) {
  // A second start leaves the running file and its counters as they are.
  if (isRecording) return true;
  // Both numbers are divisors later, for the frames of a block and the time of a frame, so zero is
  // turned away before any state changes.
  if (channels < 1 || parameter.frequency < 1) {
    throw RecordError(
        "Cannot record " + std::to_string(channels) + " channels at " + std::to_string(parameter.frequency) + " Hz",
        {"the sensor gives no channel or no sample rate", "传感器没有提供通道或采样率"});
  }
  // Everything that can fail without touching the disk comes first.
  std::vector<CalibrationTransducer> calibrations;
  std::vector<CalibrationDigitalInput> velumets;
  for (const auto& input : source.inputs) {
    calibrations.push_back(input.sensitivity.getAsRecordTransducer());
    // An input whose sensitivity cannot be converted gives its plain digital input instead, so it
    // does not stop the recording and the list keeps one item per input.
    try {
      velumets.push_back(input.sensitivity.getAsVelumet());
    } catch (const SensitivityError&) {
      velumets.push_back(input.sensitivity.digitalInput);
    }
  }

  receivedFrames = 0;
  writtenSamples = 0;
  queuedSamples = 0;
  stopFrame = -1;
  startFrame = -1;
  writeFrame = -1;
  preTriggerBlocks.clear();
  writeError_.clear();
  writeErrorText_ = {};
  listSaveError_ = {};
  sampleParameter = parameter;
  channelCount = channels;
  startWorkingTrigger(startCondition);
  startWorkingTrigger(stopCondition);

  recordDirectory = Preference::getRecordDirectory();
  std::error_code ec;
  std::filesystem::create_directories(recordDirectory, ec);
  if (ec) {
    throw RecordError(
        "Cannot create the record folder " + recordDirectory + ": " + ec.message(),
        fillText({"the record folder cannot be created: %1", "无法创建记录文件夹：%1"}, {systemErrorText(ec.value())}));
  }

  // One clock reading goes into both the creating and the unfinished name. Recovery recognises a
  // half-done rename by the equal start in the two names, so they must not be read separately.
  const auto now = clock_();
  startTime = now;
  stopTime.reset();
  tempPath = recordDirectory + "/" + unfinishedRecordFileName(recordEpochMillis(now));

  records.makesureLoaded();
  recordName_ = "Record " + std::to_string(records.nextId);
  sensorName_ = source.readableName();
  sensorId_ = source.identifier();
  velumets_ = std::move(velumets);
  // Copied, because the same list is moved into the WAV file below; the list entry built at the
  // stop needs its own.
  recordTransducers_ = calibrations;

  auto file = std::make_unique<WavFile>();
  file->name = recordName_;
  file->sensorName = sensorName_;
  file->identifier = sensorId_;
  file->channels = static_cast<int>(channels);
  file->sampleRate = static_cast<int>(parameter.frequency);
  file->bitsPerSample = bitsOf(parameter.format);
  file->model = source.velumetModel();
  file->descriptor = source.velumetSerialNumberDescriptor();
  file->calibrations = std::move(calibrations);
  // Created under a name no list load looks at, and given its recorder's name only once locked:
  // a load meanwhile (here or in another program) never takes it for a crash's leftover, nor the
  // created file for one before its lock.
  const std::string creatingName = creatingRecordFileName(recordEpochMillis(now));
  const std::string creating = recordDirectory + "/" + creatingName;
  FileBeingCreated beingCreated(creatingName);
  const auto opened = file->open(creating);
  if (!opened) throw RecordError(opened.error, opened.told());
  if (fileLock_.lock(creating) != RecordFileLock::Outcome::locked) {
    const std::string why = fileLock_.error().empty() ? "another program holds it" : fileLock_.error();
    const UserText told =
        fileLock_.reason().empty()
            ? UserText{"another program holds the new record file", "另一个程序占用了新的记录文件"}
            : fillText({"the new record file cannot be locked: %1", "无法锁定新的记录文件：%1"}, {fileLock_.reason()});
    fileLock_.release();
    ::unlink(creating.c_str());
    throw RecordError("Cannot lock the record file " + creating + ": " + why, told);
  }
  if (std::string error; !renameWithoutReplacing(creating, tempPath, error)) {
    // Taken at once, since the release and the unlink below may overwrite errno.
    const UserText told = systemErrorText(errno);
    fileLock_.release();
    ::unlink(creating.c_str());
    throw RecordError(error, told);
  }
  file->renamedTo(tempPath);
  wavFile = std::move(file);
  // Set last, so an exception from any step above leaves the recorder idle and onReceive()
  // ignoring blocks.
  isRecording = true;
  return isRecording;
}

// Answers the frame at which to start, or a negative number for not yet. The frame may lie before
// this block, in the blocks still held, or after it. Without a condition it is the block's first
// frame.
int64_t SensorSourceRecorder::checkStartTrigger(int64_t frames, int64_t rate, const ChannelValues& values,
                                                int64_t valueRate) {
  return startCondition ? startCondition->check(frames, receivedFrames, receivedFrames, rate, values, valueRate)
                        : receivedFrames;
}

// Without a condition the answer is -1, no stop point, and the recording goes on until it is
// stopped from outside or a write fails.
int64_t SensorSourceRecorder::checkStopTrigger(int64_t frames, int64_t rate, const ChannelValues& values,
                                               int64_t valueRate) {
  return stopCondition ? stopCondition->check(frames, receivedFrames, startFrame, rate, values, valueRate) : -1;
}

// Drops the oldest blocks beyond the limit, which bounds the memory of a long wait; a start point
// can then reach back no further than the oldest block left.
void SensorSourceRecorder::AddRecordBufferBeforeTrigger(const RawBlock& block) {
  preTriggerBlocks.push_back(block);
  while (preTriggerBlocks.size() > kMaxPreTriggerBlocks) preTriggerBlocks.pop_front();
}

// Takes the clock reading at the block's arrival as the time of its end and counts from there. At
// 48000 Hz, a frame 24000 before blockEnd lies 500 ms before that reading.
SensorSourceRecorder::TimePoint SensorSourceRecorder::frameTime(int64_t frame, int64_t blockEnd, int64_t rate) const {
  return blockNow_ + std::chrono::milliseconds((frame - blockEnd) * 1000 / rate);
}

void SensorSourceRecorder::write(std::span<const int32_t> samples, int64_t channels, int64_t frames) {
  if (samples.empty()) return;
  // Counted even when a write has failed, so this total may run ahead of writtenSamples, which
  // counts only what the file took.
  queuedSamples += channels * frames;
  // Nothing is appended after a failure: a later block would follow the gap directly and shift in
  // time.
  if (!writeError_.empty()) return;
  // The first block carries the real start (a triggered recording was named when it was armed).
  if (writtenSamples == 0 && startTime) wavFile->startTime = LocalDateTime::fromTimePoint(*startTime);
  const auto written = wavFile->writeData(samples);
  if (written) {
    writtenSamples += static_cast<int64_t>(samples.size());
    return;
  }
  // The file keeps what was appended before; the recording ends there.
  writeError_ = written.error;
  writeErrorText_ = written.told();
  // The stop moves to the first frame the file lacks. With startFrame 1000, two channels and 9600
  // samples written, 4800 frames are held and stopFrame becomes 5800. Later blocks begin at or
  // after that frame, so onReceive() writes none of them.
  const int64_t heldFrames = writtenSamples / channelCount;
  stopFrame = startFrame + heldFrames;
  if (auto end = endOfWrittenFrames()) stopTime = end;
}

// Dates the end by the frames in the file, not by the clock: 96000 samples in two channels at
// 48000 Hz are 48000 frames, one second after the start. Multiplying before dividing keeps the
// fraction of a second. Gives nothing when the start, rate or channel count is unusable.
std::optional<SensorSourceRecorder::TimePoint> SensorSourceRecorder::endOfWrittenFrames() const {
  const int64_t rate = sampleParameter ? sampleParameter->frequency : 0;
  if (!startTime || rate <= 0 || channelCount < 1) return std::nullopt;
  return *startTime + std::chrono::microseconds(writtenSamples / channelCount * 1'000'000 / rate);
}

void SensorSourceRecorder::onReceive(const RawBlock& block, int64_t channels, int64_t frames,
                                     const ChannelValues& channelValues, int64_t valueRate) {
  if (!isRecording || !wavFile) return;
  // A block of another shape would shift every later frame of the file.
  if (!block || channels != channelCount || frames < 1 || static_cast<int64_t>(block->size()) / channels != frames ||
      static_cast<int64_t>(block->size()) % channels != 0) {
    return;
  }
  const int64_t rate = sampleParameter ? sampleParameter->frequency : 0;
  if (rate <= 0) return;
  // Read once per block, so a start and a stop found in the same block are dated from the same
  // instant.
  blockNow_ = clock_();

  if (startFrame < 0) {
    int64_t s = checkStartTrigger(frames, rate, channelValues, valueRate);
    if (s >= 0) {
      // A start before the oldest frame the ring still holds moves to that frame.
      int64_t held = 0;
      for (const auto& b : preTriggerBlocks) held += static_cast<int64_t>(b->size()) / channels;
      // receivedFrames is still this block's first frame here. With 10000 received and three
      // blocks of 1000 held, the oldest frame is 7000, so a start asked for at 6500 becomes 7000.
      s = std::max(s, receivedFrames - held);
      startFrame = s;
      writeFrame = s;
      startTime = frameTime(s, receivedFrames + frames, rate);
    }
  }
  // The block that gave the start is asked for a stop too, so a recording may begin and end within
  // one block. Once the stop is known it is not asked again.
  if (startFrame >= 0 && stopFrame < 0) {
    const int64_t e = checkStopTrigger(frames, rate, channelValues, valueRate);
    // A stop at or before the start would leave nothing to record and is ignored, as is the
    // negative answer for no stop. A stop beyond this block is kept, and writing goes on until a
    // later block reaches it.
    if (e > startFrame) {
      stopFrame = e;
      stopTime = frameTime(e, receivedFrames + frames, rate);
    }
  }
  const int64_t first = receivedFrames;
  const int64_t end = first + frames;
  // Moved on only after both checks, which take the old value as the first frame of this block.
  receivedFrames = end;

  if (startFrame < 0) {
    AddRecordBufferBeforeTrigger(block);
    return;
  }
  if ((stopFrame < 0 || first < stopFrame) && startFrame < end) {
    // One past the last frame this block may give: for a block from 5000 to 6000 and a stop at
    // 5800, it is 5800.
    const int64_t last = (stopFrame >= 0 && stopFrame < end) ? stopFrame : end;
    // Writes the part of a block that lies in [writeFrame, last).
    auto writePart = [&](const std::vector<int32_t>& samples, int64_t blockFirst) {
      const int64_t n = static_cast<int64_t>(samples.size()) / channels;
      const int64_t from = std::max(writeFrame, blockFirst);
      const int64_t to = std::min(last, blockFirst + n);
      if (to <= from) return;
      // Frames become sample offsets through the channel count, as the channels are interleaved:
      // starting 300 frames into a two-channel block skips 600 samples.
      write(std::span<const int32_t>(samples).subspan(static_cast<size_t>((from - blockFirst) * channels),
                                                      static_cast<size_t>((to - from) * channels)),
            channels, to - from);
      writeFrame = to;
    };
    if (writeFrame < first) {
      // The start lies in the ring: its blocks end at `first`, the newest last.
      int64_t blockFirst = first;
      // Counts back from the current block to the oldest held one: three blocks of 1000 before
      // frame 10000 begin at 7000, 8000 and 9000. Those wholly before writeFrame are passed over
      // by writePart.
      for (const auto& b : preTriggerBlocks) blockFirst -= static_cast<int64_t>(b->size()) / channels;
      for (const auto& b : preTriggerBlocks) {
        writePart(*b, blockFirst);
        blockFirst += static_cast<int64_t>(b->size()) / channels;
      }
      writeFrame = std::max(writeFrame, first);
    }
    writePart(*block, first);
    writeFrame = std::max(writeFrame, last);
  }
  // With the start known, held frames are either written or lie before it, so none is needed
  // again.
  if (startFrame >= 0) preTriggerBlocks.clear();
}

// Closes the file before removing it. A failed removal is not reported, so an empty recording can
// still be stopped.
void SensorSourceRecorder::discardFile() {
  if (!wavFile) return;
  wavFile->close();
  std::error_code ec;
  std::filesystem::remove(tempPath, ec);
}

FileWriteResult SensorSourceRecorder::stop(DbRecordFile& records, const SensorSource& source, Stopped stopped) {
  if (!isRecording) {
    if (stopped) stopped({});
    return {};
  }
  // Cleared before the rest, so a block that comes later is ignored and the recorder can be
  // started again while the file is still being finished.
  isRecording = false;
  listSaveError_ = {};
  RecordStopOutcome result;
  // The outcome is a failure from here on, yet the frames that did reach the file are still
  // finished and listed below.
  if (!writeError_.empty()) {
    static_cast<FileWriteResult&>(result) =
        FileWriteResult::failure("The recording ended early: " + writeError_,
                                 fillText({"the recording ended early: %1", "记录提前结束：%1"}, {writeErrorText_}));
    result.writeError = writeError_;
    result.writeErrorText = writeErrorText_;
  }
  // Reached, for example, when the recording is stopped while it waits for its trigger. The file
  // is removed before its lock is released, so a list load in between does not take it for a
  // leftover.
  if (!wavFile || writtenSamples < 1) {
    discardFile();
    wavFile.reset();
    fileLock_.release();
    preTriggerBlocks.clear();
    if (stopped) stopped(result);
    return result;
  }
  // The record ends where its frames end, not when the stop runs: a window busy with a long
  // list, a lost sensor noticed late or a stop point not reached yet would each date it
  // elsewhere, and start and stop are the time base of its viewer, marks and extracts.
  if (auto end = endOfWrittenFrames()) {
    stopTime = end;
  } else if (!stopTime) {
    stopTime = clock_();
  }
  if (!startTime) startTime = stopTime;
  wavFile->startTime = LocalDateTime::fromTimePoint(*startTime);
  wavFile->stopTime = LocalDateTime::fromTimePoint(*stopTime);
  // Moves the number on only now that there is a file to list; an empty recording uses none up.
  records.addNextRecordId();
  preTriggerBlocks.clear();

  // What the rest of the stop needs, handed over: the recorder may record again meanwhile.
  struct Finishing {
    std::unique_ptr<WavFile> file;
    RecordFileLock lock;
    RecordStopOutcome result;
    std::string tempPath;
    std::string directory;
    std::string finishedBase;
    std::shared_ptr<DbRecord> entry;
  };
  // Shared by the callbacks below, which keeps the file data, the lock and the entry alive until
  // the last of them is done.
  auto f = std::make_shared<Finishing>();
  f->file = std::move(wavFile);
  f->lock = std::move(fileLock_);
  f->result = std::move(result);
  f->tempPath = tempPath;
  f->directory = recordDirectory;
  f->finishedBase = std::to_string(recordEpochMillis(*startTime)) + "-" + std::to_string(recordEpochMillis(*stopTime));
  // The file name stays empty here, as it is known only after the rename, and is filled in before
  // the entry is added.
  f->entry = std::make_shared<DbRecord>(recordName_, LocalDateTime::fromTimePoint(*startTime),
                                        LocalDateTime::fromTimePoint(*stopTime), std::string(), source.readableName(),
                                        source.identifier(), sampleParameter ? sampleParameter->frequency : 0,
                                        channelCount, sampleParameter ? sampleParameter->format : SampleFormat::PCM16,
                                        velumets_, recordTransducers_, std::vector<DbRecord::Segment>{});
  // Lets a callback find out whether the recorder still exists before it touches a member.
  std::weak_ptr<int> alive = alive_;
  return answeredAtOnce<RecordStopOutcome>(
      [&](Stopped heard) {
        // The lock is held until the list has answered, so a load meanwhile finds the file busy
        // and does not list it a second time. It is released before the caller hears the outcome.
        auto finish = [f, heard](const RecordStopOutcome& outcome) {
          f->lock.release();
          heard(outcome);
        };
        // The order is close, rename, list: the file gets its finished name only after the close
        // has answered, and the entry is added under the name the file really has.
        runFileWork(
            std::string(), [f] { return f->file->close(); },
            [this, alive, f, &records, finish](const FileWriteResult& closed) {
              f->file.reset();
              // The first failure is the one told, so a close error does not replace an earlier
              // write error. Only the base part is assigned, which keeps the write error fields.
              if (!closed && f->result.ok) static_cast<FileWriteResult&>(f->result) = closed;
              // Stays the unfinished name when the rename fails, so the entry still points to the
              // file that exists.
              std::string dataFile = std::filesystem::path(f->tempPath).filename().string();
              std::string renameError;
              const auto moved =
                  moveRecordFileWithoutReplacing(f->tempPath, f->directory, f->finishedBase, renameError,
                                                 systemRecordFileMoveCalls(), records.listedFileNames(f->finishedBase));
              if (moved) {
                dataFile = *moved;
              } else if (f->result.ok) {
                static_cast<FileWriteResult&>(f->result) = FileWriteResult::failure(
                    renameError, fillText({"the record file cannot be given its name: %1", "无法为记录文件命名：%1"},
                                          {systemErrorText(errno)}));
              }
              f->entry->dataFile = dataFile;
              records.addRecord(f->entry, [this, alive, f, dataFile, finish](const FileWriteResult& added) {
                RecordStopOutcome outcome = f->result;
                // A recorder that is gone or recording again is not given this error, which would
                // belong to the wrong recording; the caller still gets it in the outcome.
                if (!added) {
                  // The finished file is kept under its name; the list's next load lists it again.
                  if (!alive.expired() && !isRecording) listSaveError_ = added.told();
                  outcome.listSaveError = added.told();
                  const std::string kept = "The record list could not be saved: " + added.error + "; the record " +
                                           dataFile + " is kept and listed again at the next start";
                  // After an earlier failure the two messages are joined and the first reason is
                  // kept.
                  static_cast<FileWriteResult&>(outcome) =
                      outcome.ok
                          ? FileWriteResult::failure(
                                kept, fillText({"the record list could not be saved: %1", "无法保存记录列表：%1"},
                                               {added.told()}))
                          : FileWriteResult::failure(outcome.error + ". " + kept, outcome.reason);
                }
                finish(outcome);
              });
            });
      },
      std::move(stopped));
}

// Stopped is tested before recording, because the received frames are past the start in both. A
// start that is known but still ahead counts as waiting, as with startFrame 12000 and 10000 frames
// received.
RecordState SensorSourceRecorder::recordState() const {
  if (!isRecording) return RecordState::ready;
  if (startFrame < 0) return RecordState::waitingStartTrigger;
  if (isStopped()) return RecordState::stopped;
  if (receivedFrames >= startFrame) return RecordState::recording;
  return RecordState::waitingStartTrigger;
}

}  // namespace quorvane
