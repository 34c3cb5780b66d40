/*
 * Replays a range of a recorded file through the analyzer groups at the pace of a steady clock.
 * startSample opens and checks the file, starts the groups and arms a timer; each tick runs step,
 * which decides how many blocks are due and lets playStep read, convert and deliver them.
 * Position, the clock anchor and the sampling flag tie these together. Listeners and callbacks may
 * stop or even destroy the controller while a step runs, so the code holds a weak reference to
 * alive_ and tests it before touching members again.
 */
#include "app/engine/control/wav_source_controller.h"

#include <algorithm>
#include <exception>
#include <span>
#include <stdexcept>
#include <utility>

#include "app/engine/record/record_path.h"
#include "app/model/enum_info.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"

namespace quorvane {
namespace {

// The fields shifted by ms milliseconds, as calendar arithmetic without a time zone.
LocalDateTime addMilliseconds(const LocalDateTime& t, int64_t ms) {
  using namespace std::chrono;
  const year_month_day date{year(static_cast<int>(t.year)), month(static_cast<unsigned>(t.month)),
                            day(static_cast<unsigned>(t.day))};
  // An impossible date, such as month 0, cannot be shifted and comes back unchanged.
  if (!date.ok()) return t;
  const auto at = local_days(date) + hours(t.hour) + minutes(t.minute) + seconds(t.second) +
                  microseconds(t.microsecond) + milliseconds(ms);
  // Flooring to the day carries midnight correctly: 23:59:59.900 plus 200 ms gives 00:00:00.100 on
  // the next day. It also keeps the clock part from going negative.
  const auto days = floor<std::chrono::days>(at);
  const year_month_day shifted{days};
  const hh_mm_ss<microseconds> clock{floor<microseconds>(at - days)};
  LocalDateTime out;
  out.year = static_cast<int>(shifted.year());
  out.month = static_cast<unsigned>(shifted.month());
  out.day = static_cast<unsigned>(shifted.day());
  out.hour = clock.hours().count();
  out.minute = clock.minutes().count();
  out.second = clock.seconds().count();
  out.microsecond = clock.subseconds().count();
  return out;
}

}  // namespace

// The parameters share their names with members, so this-> matters: the record parameter has been
// moved from, and the startFrame parameter may still be negative where the member is clamped to 0.
// Position also depends on startFrame being declared before it.
WavSourceController::WavSourceController(Scheduler& scheduler, DbRecord record, int64_t startFrame, int64_t endFrame,
                                         const AnalyzerGroupFactory& factory)
    : record(std::move(record)),
      startFrame(std::max<int64_t>(startFrame, 0)),
      endFrame(endFrame < 0 ? -1 : endFrame),
      position(this->startFrame),
      scheduler_(scheduler),
      anchorTime_(scheduler.steadyNow()) {
  for (int64_t i = 0; i < this->record.chs; ++i) analyzerGroups.push_back(factory.create());
}

WavSourceController::~WavSourceController() {
  // Expiring the token first turns a tick that still arrives into a no-op.
  alive_.reset();
  timer_.cancel();
  if (reader_) reader_->close();
  try {
    stopGroups();
  } catch (...) {
    // A destructor reports nothing.
  }
}

void WavSourceController::startGroups(bool withConverters) {
  analysisProfile = &AnalysisProfile::instance();
  const Preference& preference = Preference::instance();
  if (withConverters) unitConverters.clear();
  for (size_t i = 0; i < analyzerGroups.size(); ++i) {
    const std::string stored = i < record.transducers.size() ? record.transducers[i].unit() : std::string();
    ShownUnit shown = shownUnitFor(stored, preference);
    if (withConverters) unitConverters.push_back(std::move(shown.converter));
    // Set before onStart, so that if a group throws halfway, stopGroups still runs and releases
    // those already started. It then calls onStop on every group, including ones whose onStart was
    // not reached.
    groupsStarted_ = true;
    analyzerGroups[i]->onStart(SignalProfile{record.freq, shown.unit}, *analysisProfile, preference);
  }
}

void WavSourceController::stopGroups() {
  if (!groupsStarted_) return;
  // Cleared before the loop, so a second stop does nothing even if an onStop threw.
  groupsStarted_ = false;
  for (auto& group : analyzerGroups) group->onStop();
}

void WavSourceController::initAnalyzers() {
  if (sampling) return;
  // A later startSample calls onStart again without an onStop in between, so groups have to accept
  // a repeated start.
  startGroups(false);
}

// Checks everything on a local reader and stores it in reader_ only on success. Each refusal
// leaves the reason in startError_ and keeps the range and position as they were.
bool WavSourceController::openReader() {
  const RecordFilePath file = resolveRecordFile(record.dataFile);
  if (!file.ok()) {
    startError_ = file.error;
    return false;
  }
  const std::string& path = file.path;
  auto reader = std::make_unique<WavReader>();
  if (!reader->open(path)) {
    startError_ = reader->error().empty() ? "Cannot open " + path : reader->error();
    return false;
  }
  auto refuse = [&](std::string reason) {
    reader->close();
    startError_ = path + " cannot be replayed: " + std::move(reason);
    return false;
  };
  if (record.freq <= 0) return refuse("the record has the sample rate " + std::to_string(record.freq) + " Hz");
  if (reader->channels != record.chs) {
    return refuse("the file has " + std::to_string(reader->channels) + " channels, the record " +
                  std::to_string(record.chs));
  }
  if (reader->sampleRate != record.freq) {
    return refuse("the file is sampled at " + std::to_string(reader->sampleRate) + " Hz, the record at " +
                  std::to_string(record.freq) + " Hz");
  }
  const int64_t frames = reader->frames();
  // A range reaching past the file is cut: endFrame 96000 in a file of 48000 frames becomes 48000.
  // The settled value is stored below and replaces -1 for later starts.
  int64_t end = endFrame < 0 ? frames : std::min(endFrame, frames);
  if (startFrame >= end) {
    return refuse("it holds " + std::to_string(frames) + " frames, none from frame " + std::to_string(startFrame) +
                  (endFrame < 0 ? std::string() : " to " + std::to_string(endFrame)));
  }
  endFrame = end;
  // A position inside the range is kept, which is how a paused replay resumes where it stopped.
  if (position < startFrame || position >= endFrame) position = startFrame;
  // Only digital sensors carry a descriptor; a microphone's values are not corrected for the rate.
  reader->frequencyCorrected = !reader->descriptor.empty();
  reader_ = std::move(reader);
  return true;
}

void WavSourceController::startSample(StartCallback done) {
  if (sampling) {
    if (done) done(false);
    return;
  }
  startError_.clear();
  if (!openReader()) {
    if (done) done(false);
    return;
  }
  try {
    startGroups(true);
  } catch (...) {
    // Undoes the partial start before passing the error on, so the controller is idle and can be
    // started again.
    reader_->close();
    reader_.reset();
    stopGroups();
    throw;
  }
  // Anchoring anew at each start keeps the time spent paused from counting as lag.
  anchorTime_ = scheduler_.steadyNow();
  anchorFrame_ = position;
  std::weak_ptr<char> alive = alive_;
  timer_ = ScopedTimer(scheduler_, scheduler_.periodic(kStepPeriod, [this, alive] {
    if (alive.lock()) step();
  }));
  // Set before the callback, so a stopSample called from inside it takes effect.
  sampling = true;
  if (done) done(true);
}

void WavSourceController::step() {
  // The stepping flag keeps a tick that arrives during delivery from starting a nested step.
  if (stepping || !sampling || !reader_) return;
  stepping = true;
  std::weak_ptr<char> alive = alive_;
  const auto now = scheduler_.steadyNow();
  const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - anchorTime_).count();
  // Frames the clock has played since the anchor; a step is due once its last frame lies within
  // half a step of that, so a tick a little early still plays.
  const int64_t due = std::max<int64_t>(elapsedMs, 0) * record.freq / 1000;
  // At 48000 Hz a step is 6000 frames. Below 8 Hz the division gives 0, and the minimum of 1 keeps
  // the replay moving.
  const int64_t stepFrames = std::max<int64_t>(record.freq * kStepPeriod.count() / 1000, 1);
  // At most one step to catch up per tick: a late tick is made up without a burst.
  for (int k = 0; k < 2 && sampling && position < endFrame; ++k) {
    const int64_t count = std::min(stepFrames, endFrame - position);
    // Only the first step of a tick gets slack. At 48000 Hz it plays from 63 ms on (3024 due +
    // 3000 slack covers 6000), while a second step needs the full 12000 frames due, at 250 ms.
    const int64_t slack = k == 0 ? stepFrames / 2 : 0;
    if (position - anchorFrame_ + count > due + slack) break;
    try {
      playStep(count);
    } catch (const std::exception&) {
      // A failed step is tried again on the next tick.
      if (alive.expired()) return;
      break;
    }
    if (alive.expired()) return;
    if (position >= endFrame) {
      finish();
      if (alive.expired()) return;
      break;
    }
  }
  // At 48000 Hz this means more than 48000 frames behind. Repeated read failures also end up here,
  // since the clock runs on while position stands still.
  if (sampling && due - (position - anchorFrame_) > kMaxLag.count() * record.freq / 1000) {
    // Too far behind: go on from here rather than rush through the missed signal.
    anchorTime_ = now;
    anchorFrame_ = position;
  }
  stepping = false;
}

int64_t WavSourceController::playStep(int64_t count) {
  const auto chs = static_cast<size_t>(record.chs);
  std::vector<std::vector<double>> lists(chs, std::vector<double>(static_cast<size_t>(count), 0.0));
  std::vector<std::span<double>> destinations(lists.begin(), lists.end());
  reading = true;
  int64_t read = 0;
  try {
    read = reader_->readAsValues(destinations, position, count, record.transducers);
  } catch (...) {
    reading = false;
    throw;
  }
  reading = false;
  // Throwing leaves position unchanged, so step asks for the same frames again.
  if (read <= 0) throw std::runtime_error("No frames read at " + std::to_string(position));
  std::vector<SharedSamples> values;
  values.reserve(chs);
  for (size_t c = 0; c < chs; ++c) {
    // After a short read, the zero-filled tail is cut off so that it is not analysed as signal.
    lists[c].resize(static_cast<size_t>(read));
    // An empty converter means the channel stays in its stored unit.
    if (c < unitConverters.size() && unitConverters[c]) {
      for (double& v : lists[c]) v = unitConverters[c]->convert(v);
    }
    values.push_back(makeSamples(std::move(lists[c])));
  }
  // Taken before position advances, so the time stamps the block's first frame.
  const BlockTime time = curPosGlobal().toTimePoint();
  std::weak_ptr<char> alive = alive_;
  onReceive(values, read, time);
  if (alive.expired()) return read;
  // Advances by the frames requested, not those read, so a short read cannot keep the replay from
  // reaching endFrame.
  position += count;
  // Stopped by an analyzer's listener during the step: rewind as a stop at the end would.
  if (!sampling && position >= endFrame) position = startFrame;
  return read;
}

void WavSourceController::finish() {
  std::weak_ptr<char> alive = alive_;
  if (onFinished) {
    // The copy keeps the callable alive if it replaces onFinished or destroys the controller while
    // running. Sampling is still true at that point, so a startSample called directly from it is
    // answered with false.
    auto callback = onFinished;
    callback();
    if (alive.expired()) return;
  }
  stopSample();
}

void WavSourceController::onReceive(const std::vector<SharedSamples>& values, int64_t count, BlockTime time) {
  if (values.size() != analyzerGroups.size()) return;
  for (size_t i = 0; i < values.size(); ++i) analyzerGroups[i]->onReceive(values[i], count, time);
}

FileWriteResult WavSourceController::stopSample() {
  // Cancelled first so that no further tick is due while the rest is released. Each part tolerates
  // being stopped already, so calling this twice does no harm.
  timer_.cancel();
  // Reads finish before the UI thread can reach a stop, so the reader is never closed under one.
  if (reader_) {
    reader_->close();
    reader_.reset();
  }
  stopGroups();
  if (endFrame >= 0 && position >= endFrame) position = startFrame;
  sampling = false;
  return {};
}

std::vector<AnalyzerGroup*> WavSourceController::enabledAnalyzers() const {
  std::vector<AnalyzerGroup*> groups;
  for (const auto& group : analyzerGroups) groups.push_back(group.get());
  return groups;
}

LocalDateTime WavSourceController::curPosGlobal() const {
  if (record.freq <= 0) return record.start;
  // Position 72000 at 48000 Hz is 1500 ms after the start.
  return addMilliseconds(record.start, position * 1000 / record.freq);
}

std::chrono::milliseconds WavSourceController::totalLength() const {
  if (record.freq <= 0) return std::chrono::milliseconds(0);
  if (endFrame < 0) {
    // Before the file was opened: the record's length from the start frame on.
    const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(record.recordLength()) -
                        std::chrono::milliseconds(startFrame * 1000 / record.freq);
    // A start frame beyond the record's end gives 0, not a negative length.
    return std::max(length, std::chrono::milliseconds(0));
  }
  return std::chrono::milliseconds(std::max<int64_t>(endFrame - startFrame, 0) * 1000 / record.freq);
}

double WavSourceController::stopTime() const {
  // Counted from the start of the file, unlike totalLength, which leaves out the part before
  // startFrame.
  if (endFrame >= 0 && record.freq > 0) return static_cast<double>(endFrame) / static_cast<double>(record.freq);
  return std::chrono::duration<double>(record.recordLength()).count();
}

std::string WavSourceController::sampleFormatBitsName() const {
  switch (record.format) {
    case SampleFormat::PCM8: return "8bits";
    case SampleFormat::PCM16: return "16bits";
    case SampleFormat::PCM24: return "24bits";
    case SampleFormat::PCM32: return "32bits";
  }
  return "";
}

std::string WavSourceController::getFFTAverage(const AppLocalizations& l10n) const {
  // The profile is null until the groups are first started, so the text is empty until then.
  if (!analysisProfile) return "";
  return std::string(Formatter::getFFTAverageModeName(l10n, analysisProfile->avgMode)) + ": " +
         std::to_string(analysisProfile->avgNum);
}

std::string WavSourceController::getFftWindowName(const AppLocalizations& l10n) const {
  if (!analysisProfile) return "";
  return std::string(Formatter::getFFTWindowName(l10n, analysisProfile->fftwin));
}

std::string WavSourceController::getCPBSpecName(const AppLocalizations& l10n) const {
  if (!analysisProfile) return "";
  return std::string(Formatter::getSpectrumUnitName(l10n, analysisProfile->cpbSpec));
}

std::string WavSourceController::getCPBAcousticWightingName() const {
  if (!analysisProfile) return "";
  return std::string(enumName(analysisProfile->cpbWeight));
}

std::string WavSourceController::getFFTSampleInformation(const AppLocalizations& l10n) const {
  // The result is truncated to a whole number: 1024 gives 400, and 1000 gives 390. Without a
  // profile it shows 0.
  const int64_t lines = analysisProfile ? static_cast<int64_t>(static_cast<double>(analysisProfile->lines) / 2.56) : 0;
  std::string text = std::to_string(record.freq) + " Hz, " + sampleFormatBitsName() + ", " + std::to_string(lines) +
                     " lines, " + getFftWindowName(l10n) + ", " + getFFTAverage(l10n);
  if (analysisProfile && analysisProfile->calcu != CalculusType::none) {
    text += ", " + std::string(Formatter::getFFTCalculusName(l10n, analysisProfile->calcu));
  }
  return text;
}

std::string WavSourceController::getAcousticInformation(const AppLocalizations& l10n) const {
  return std::to_string(record.freq) + " Hz, " + sampleFormatBitsName() + ", " + getCPBSpecName(l10n) + ", " +
         getCPBAcousticWightingName();
}

}  // namespace quorvane
