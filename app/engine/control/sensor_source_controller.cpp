/*
 * Runs one measurement from a multi-channel source: it opens the device, turns raw blocks into
 * values in the shown unit and hands them to one analyzer group per input and to the recorder.
 * Starting fixes rate, format and profile, prepares the channels and then waits for the device's
 * answer. Each received block is copied and posted to the scheduler, where it is converted.
 * Inputs, analyzer groups, resamplers and unit converters are matched by index. A generation
 * number and an open flag make blocks and answers from an ended run fall away.
 */
#include "app/engine/control/sensor_source_controller.h"

#include <cmath>
#include <exception>
#include <utility>

#include "app/engine/record/db_record_file.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/brelix.h"
#include "app/model/bx_frequency_corrections.h"
#include "app/model/enum_info.h"
#include "app/model/failure_text.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "app/model/transducer.h"

namespace quorvane {
namespace {

// Rejects zero, infinities and NaN.
bool usable(double x) { return std::isfinite(x) && x != 0.0; }

// The largest power of two not above the rate, halving from 65536.
int64_t linesForRate(int64_t rate) {
  // A rate of 48000 gives 32768 and 65536 gives 65536; a rate below 1 ends at 1, where the second
  // loop condition stops the halving.
  int64_t lines = 65536;
  while (lines > rate && lines > 1) lines /= 2;
  return lines;
}

}  // namespace

SensorSourceController::SensorSourceController(Scheduler& scheduler, std::shared_ptr<SensorSource> source,
                                               std::shared_ptr<SensorSourceRecorder> recorder,
                                               const AnalyzerGroupFactory& factory,
                                               std::shared_ptr<DbRecordFile> dbRecords)
    : recorder(std::move(recorder)),
      sensorSource(std::move(source)),
      dbRecords(std::move(dbRecords)),
      scheduler_(scheduler) {
  if (sensorSource) {
    // The number of groups is fixed here and later decides which channel count onReceive accepts.
    // The resampler slots start empty and are filled by prepareChannels.
    for (size_t i = 0; i < sensorSource->inputs.size(); ++i) {
      analyzerGroups.push_back(factory.create());
      resamplers.emplace_back();
    }
  }
}

SensorSourceController::~SensorSourceController() {
  // stopSample would only leave a note for the pending answer, but that answer does nothing once
  // this object is gone, so the device is stopped here directly.
  if (starting_) {
    // The start's answer will find nobody: stop what it may have started now.
    Brelix().stopSample();
    starting_ = false;
    releaseChannels();
    return;
  }
  try {
    stopSample();
  } catch (...) {
    // A destructor reports nothing; the plug-in was asked to stop before anything could throw.
  }
}

bool SensorSourceController::isSensor() const {
  // A conditioner counts as a sensor too; calculate passes this answer to the wave conversion.
  return sensorSource &&
         (sensorSource->deviceType == DeviceType::Sensor || sensorSource->deviceType == DeviceType::Conditioner);
}

// Throws for the first enabled input whose sensitivity cannot be used. It runs before channels are
// prepared or the device is opened, so a refusal leaves nothing to undo. The source must not be
// null.
void SensorSourceController::checkSensitivities() const {
  for (size_t i = 0; i < sensorSource->inputs.size(); ++i) {
    const auto& input = sensorSource->inputs[i];
    if (!input.enabled) continue;
    const auto& s = input.sensitivity;
    UserText reason;
    if (s.digitalInput.count == 0) {
      reason = {"its digital sensitivity has a count of 0", "其数字灵敏度的计数为 0"};
    } else if (!usable(s.digitalInput.value)) {
      reason = fillText({"its digital sensitivity has the value %1", "其数字灵敏度的值为 %1"},
                        {Sensitivity::format(s.digitalInput.value)});
    } else if (s.isTransducerValid() && !usable(s.transducer->sensitivity())) {
      reason = fillText({"its transducer has the sensitivity %1", "其传感器的灵敏度为 %1"},
                        {Sensitivity::format(s.transducer->sensitivity())});
    }
    if (!reason.empty()) {
      // Inputs are numbered from 1 in the message, so index 0 is reported as input 1.
      throw SourceStartError(fillText({"Input %1 cannot be measured: %2. Correct or calibrate its sensitivity, or "
                                       "disable the input.",
                                       "输入 %1 无法测量：%2。请修正或校准其灵敏度，或停用该输入。"},
                                      {static_cast<int64_t>(i + 1), reason}));
    }
  }
}

// Chooses rate and format, prepares the channels and asks the device to start. The callback may
// run before this returns, when there is no device or a run already exists; otherwise it runs with
// the device's answer. An exception leaves through the caller and done is then not called.
void SensorSourceController::startSample(StartCallback done) {
  sampleParameterAdjusted = false;
  if (!sensorSource || !sensorSource->device) {
    if (done) done(sampling);
    return;
  }
  const BrelixDevice& device = *sensorSource->device;
  const Preference& preference = Preference::instance();
  SampleParameter parameter{SampleFormat::PCM24, 48000};
  sampleFormat = preference.defSampleFormat;
  sampleFrequency = preference.defSampleFreq;

  // The preferred rate is kept only if the device lists it. With 96000 preferred and {44100,
  // 48000} offered, 44100 is used and sampleParameterAdjusted tells that the preference was not
  // met.
  if (std::find(device.freqs.begin(), device.freqs.end(), sampleFrequency) != device.freqs.end()) {
    parameter.frequency = sampleFrequency;
  } else if (!device.freqs.empty() && device.freqs.front() > 0) {
    sampleFrequency = parameter.frequency = device.freqs.front();
    sampleParameterAdjusted = true;
  } else {
    // No usable rate offered: ask for the common default.
    sampleFrequency = parameter.frequency = 48000;
    sampleParameterAdjusted = true;
  }
  // The device lists formats as enum positions, so the preferred format is converted before the
  // search.
  const int64_t formatPosition = enumPosition(sampleFormat);
  if (std::find(device.formats.begin(), device.formats.end(), formatPosition) != device.formats.end()) {
    parameter.format = sampleFormat;
  } else {
    // A first entry that is missing or matches no SampleFormat falls back to PCM16.
    const auto offered = device.formats.empty() ? std::nullopt : enumFromPosition<SampleFormat>(device.formats.front());
    sampleFormat = parameter.format = offered.value_or(SampleFormat::PCM16);
    sampleParameterAdjusted = true;
  }

  // Works on the controller's own profile because prepareChannels rewrites its rate, and sometimes
  // its lines and calculus, to suit this run.
  analysisProfile.copy(AnalysisProfile::instance());
  if (recorder) recorder->perpare(analysisProfile);
  // A second start opens nothing and reports true at once, even while the first one still waits
  // for its answer.
  if (sampling || starting_) {
    if (done) done(true);
    return;
  }

  checkSensitivities();
  try {
    prepareChannels();
  } catch (...) {
    // Some groups may already have been started when a later input throws, so all are stopped
    // before the error goes on.
    releaseChannels();
    throw;
  }

  // Opened before the device is asked to start, so blocks that arrive ahead of its answer are
  // accepted although sampling is still false.
  queueOpen_ = true;
  // Blocks and answers carry this number; once it has moved on, those of the earlier run are
  // ignored.
  const uint64_t generation = ++queueGeneration_;
  starting_ = true;
  stopWhileStarting_ = false;
  // The callbacks hold a plain this pointer, so they test this weak pointer before touching a
  // member.
  std::weak_ptr<char> alive = alive_;
  Brelix().startSample(
      device, parameter,
      [this, alive](const std::vector<int32_t>& samples, int64_t chs, int64_t countPerCh) {
        if (alive.lock()) onReceive(samples, chs, countPerCh);
      },
      [this, alive, generation, done = std::move(done)](bool started) {
        if (!alive.lock()) return;
        if (generation != queueGeneration_ || !starting_) return;
        starting_ = false;
        // The run counts as sampling only if no stop came while the answer was due. Otherwise a
        // device that did start is stopped again, and the queue and channels are closed as after a
        // failed start.
        if (started && !stopWhileStarting_) {
          sampling = true;
        } else {
          if (started) Brelix().stopSample();
          queueOpen_ = false;
          ++queueGeneration_;
          releaseChannels();
        }
        if (done) done(sampling);
      });
}

// Settles the analysis rate, then follows each input's unit and rate through the chain:
// sensitivity, optional resampler, shown unit. The analyzer group is started with what comes out
// at the end, so calculate must apply the same steps in the same order.
void SensorSourceController::prepareChannels() {
  unitConverters.clear();
  int64_t analysisRate = sampleFrequency;
  if (analysesAtSampleRate()) {
    analysisProfile.calcu = CalculusType::none;
    analysisProfile.lines = linesForRate(analysisRate);
  } else if (analysisProfile.freq != 0 &&
             BXFrequencyCorrections::isFrequencyResampleAvailable(sampleFrequency, analysisProfile.freq)) {
    analysisRate = analysisProfile.freq;
  }
  // Written back so that the analyzers, and later the recorder, get the rate really in use.
  analysisProfile.freq = analysisRate;

  const Preference& preference = Preference::instance();
  for (size_t i = 0; i < sensorSource->inputs.size(); ++i) {
    Sensitivity& sensitivity = sensorSource->inputs[i].sensitivity;
    sensitivity.perpareStart();
    std::string unit = sensitivity.isTransducerValid() ? sensitivity.outputUnit() : sensitivity.digitalInput.unit;
    int64_t rate = analysisRate;
    resamplers[i].reset();
    // A calculus needs the context even when both rates are equal, because the context performs it
    // as well as the rate change.
    if (analysisRate != sampleFrequency || analysisProfile.calcu != CalculusType::none) {
      auto context = std::make_unique<NativeResampleContext>(
          NativeResampleContext::byAnalysis(unit, analysisProfile.calcu, analysisProfile.fftCalHp,
                                            static_cast<double>(sampleFrequency), static_cast<double>(analysisRate)));
      // Unit and rate are read back from the context, since they describe its output and no longer
      // the sensor's signal.
      unit = context->outputUnit();
      rate = static_cast<int64_t>(context->outputRate());
      resamplers[i] = std::move(context);
    }
    ShownUnit shown = shownUnitFor(unit, preference);
    unit = std::move(shown.unit);
    // An entry is added for every input, even without a converter, to keep the indexes aligned.
    unitConverters.push_back(std::move(shown.converter));
    analyzerGroups[i]->onStart(SignalProfile{rate, unit}, analysisProfile, preference);
  }
}

void SensorSourceController::releaseChannels() {
  for (auto& group : analyzerGroups) group->onStop();
  // The slots are emptied but not removed, so they still line up with the inputs at the next
  // start.
  for (auto& slot : resamplers) {
    if (slot) slot->release();
    slot.reset();
  }
}

// Checks the block's shape, copies it and posts the work to the scheduler. Blocks with another
// channel count than the source's inputs are dropped whole.
void SensorSourceController::onReceive(const std::vector<int32_t>& samples, int64_t chs, int64_t countPerCh) {
  const auto groups = static_cast<int64_t>(analyzerGroups.size());
  if (chs != groups || countPerCh <= 0 || chs <= 0) return;
  // The division comes first so that chs * countPerCh is computed only when it cannot overflow.
  // Two channels of 512 samples must come as exactly 1024 values.
  if (countPerCh > static_cast<int64_t>(samples.size()) / chs ||
      static_cast<int64_t>(samples.size()) != chs * countPerCh) {
    return;
  }
  if (!queueOpen_) return;
  // The caller's vector is only borrowed for this call while the task runs later, so the task owns
  // a copy.
  auto block = std::make_shared<const std::vector<int32_t>>(samples);
  std::weak_ptr<char> alive = alive_;
  const uint64_t generation = queueGeneration_;
  scheduler_.post([this, alive, generation, block = std::move(block)] {
    // Tested again because a stop, a new start or the destructor may have come between posting and
    // running. The alive test must come first, as the others read members.
    if (!alive.lock() || generation != queueGeneration_ || !queueOpen_) return;
    const auto groups = static_cast<int64_t>(analyzerGroups.size());
    calculate(block, groups, static_cast<int64_t>(block->size()) / groups);
  });
}

void SensorSourceController::calculate(const RawBlock& block, int64_t chs, int64_t countPerCh) {
  // Taken once, so all channels of the block carry the same time.
  const BlockTime time = scheduler_.wallNow();
  const bool sensor = isSensor();
  const auto channels = std::min<int64_t>(chs, static_cast<int64_t>(analyzerGroups.size()));
  ChannelValues channelValues(static_cast<size_t>(chs));
  for (int64_t i = 0; i < channels; ++i) {
    const auto c = static_cast<size_t>(i);
    // A disabled input keeps its empty place in channelValues, so the later channels do not shift.
    if (c >= sensorSource->inputs.size() || !sensorSource->inputs[c].enabled) continue;
    AnalyzerGroup& group = *analyzerGroups[c];
    const std::optional<UnitConverter>* converter = c < unitConverters.size() ? &unitConverters[c] : nullptr;
    auto toShown = [&](std::vector<double>& values) {
      if (converter && *converter) {
        for (auto& v : values) v = (*converter)->convert(v);
      }
    };
    std::vector<double> values = WaveToValue(sensor, sampleFrequency, sampleFormat, sensorSource->inputs[c].sensitivity)
                                     .convert(*block, chs, countPerCh, i);
    NativeResampleContext* resampler = resamplers[c].get();
    if (!resampler) {
      toShown(values);
      const auto count = static_cast<int64_t>(values.size());
      auto shared = makeSamples(std::move(values));
      // The group and the recorder share the same samples instead of each getting a copy.
      group.onReceive(shared, count, time);
      channelValues[c] = std::move(shared);
      continue;
    }
    resampler->calculate(values);
    std::vector<SharedSamples> finished;
    // One input block may yield no output block, one or several, so the queue is drained
    // completely each time.
    while (!resampler->outputBlocks.empty()) {
      std::vector<double> out = std::move(resampler->outputBlocks.front());
      resampler->outputBlocks.pop_front();
      toShown(out);
      const auto count = static_cast<int64_t>(out.size());
      auto shared = makeSamples(std::move(out));
      group.onReceive(shared, count, time);
      finished.push_back(std::move(shared));
    }
    // The recorder takes one sequence per channel: a single block is passed on as it is, several
    // are joined in order, and none leaves the place empty.
    if (finished.size() == 1) {
      channelValues[c] = std::move(finished.front());
    } else if (!finished.empty()) {
      std::vector<double> joined;
      for (const auto& part : finished) joined.insert(joined.end(), part->begin(), part->end());
      channelValues[c] = makeSamples(std::move(joined));
    }
  }
  // The raw block is at the sampling rate while the channel values are at the analysis rate, which
  // is why that rate goes along.
  if (recorder) recorder->onReceive(block, chs, countPerCh, channelValues, analysisProfile.freq);
}

bool SensorSourceController::startRecord() {
  if (!sampling || !dbRecords || !recorder) return false;
  // The recorder gets the format and rate in use, which may differ from the preferred ones.
  return recorder->start(*sensorSource, SampleParameter{sampleFormat, sampleFrequency},
                         static_cast<int64_t>(sensorSource->inputs.size()), *dbRecords);
}

FileWriteResult SensorSourceController::stopRecord(SensorSourceRecorder::Stopped stopped) {
  if (!recorder || !dbRecords || !sensorSource) {
    // Nothing can be stopped, but the callback is still answered so that its owner does not wait.
    if (stopped) stopped({});
    return {};
  }
  return recorder->stop(*dbRecords, *sensorSource, std::move(stopped));
}

FileWriteResult SensorSourceController::stopSample() {
  // Taken out of the member, so the callback serves one stop and is not called again by the next.
  SensorSourceRecorder::Stopped stopped = std::exchange(recordStopped, nullptr);
  if (starting_) {
    // The plug-in's answer is still due; it stops the sampling it started.
    stopWhileStarting_ = true;
    // The generation stays unchanged on purpose: the start's answer must still pass its check to
    // stop the device and release the channels. Closing the queue already discards blocks in the
    // meantime.
    queueOpen_ = false;
    if (stopped) stopped({});
    return {};
  }
  if (!sampling) {
    if (stopped) stopped({});
    return {};
  }
  FileWriteResult result;
  // Noted before the callback is moved away. With a callback the outcome of the recording goes
  // there, and the returned result is left empty.
  const bool told = static_cast<bool>(stopped);
  try {
    result = stopRecord(std::move(stopped));
    if (told) result = {};
  } catch (const std::exception& e) {
    // The error becomes the result instead of leaving the function, so the device is stopped and
    // the channels released even when ending the recording fails.
    result = FileWriteResult::failure(e.what(), failureText(e));
  }
  Brelix().stopSample();
  queueOpen_ = false;
  // Blocks already posted belong to the old number and are dropped, even if a new start opens the
  // queue before they run.
  ++queueGeneration_;
  sampling = false;
  releaseChannels();
  return result;
}

std::vector<AnalyzerGroup*> SensorSourceController::enabledAnalyzers() const {
  std::vector<AnalyzerGroup*> groups;
  // Pairing by index needs equal counts; if they differ the answer is empty.
  if (!sensorSource || sensorSource->inputs.size() != analyzerGroups.size()) return groups;
  for (size_t i = 0; i < analyzerGroups.size(); ++i) {
    if (sensorSource->inputs[i].enabled) groups.push_back(analyzerGroups[i].get());
  }
  return groups;
}

std::vector<std::shared_ptr<Transducer>> SensorSourceController::transducers() const {
  std::vector<std::shared_ptr<Transducer>> list;
  if (!sensorSource || sensorSource->deviceType != DeviceType::Conditioner) return list;
  for (const auto& input : sensorSource->inputs) {
    const auto& t = input.sensitivity.transducer;
    // An input without a transducer adds a null, so positions in the list match the inputs.
    list.push_back(t ? t->transducer : nullptr);
  }
  return list;
}

std::string SensorSourceController::sampleFormatBitsName() const {
  switch (sampleFormat) {
    case SampleFormat::PCM8: return "8bits";
    case SampleFormat::PCM16: return "16bits";
    case SampleFormat::PCM24: return "24bits";
    case SampleFormat::PCM32: return "32bits";
  }
  // Reached only for a value outside the four formats.
  return "";
}

std::string SensorSourceController::getFFTAverage(const AppLocalizations& l10n) const {
  return std::string(Formatter::getFFTAverageModeName(l10n, analysisProfile.avgMode)) + ": " +
         std::to_string(analysisProfile.avgNum);
}

std::string SensorSourceController::getFftWindowName(const AppLocalizations& l10n) const {
  return std::string(Formatter::getFFTWindowName(l10n, analysisProfile.fftwin));
}

std::string SensorSourceController::getCPBSpecName(const AppLocalizations& l10n) const {
  return std::string(Formatter::getSpectrumUnitName(l10n, analysisProfile.cpbSpec));
}

std::string SensorSourceController::getCPBAcousticWightingName() const {
  return std::string(enumName(analysisProfile.cpbWeight));
}

std::string SensorSourceController::getFFTSampleInformation(const AppLocalizations& l10n) const {
  // The shown line count is the profile's lines divided by 2.56 and cut to a whole number: 32768
  // gives 12800.
  std::string text = std::to_string(sampleFrequency) + " Hz, " + sampleFormatBitsName() + ", " +
                     std::to_string(static_cast<int64_t>(static_cast<double>(analysisProfile.lines) / 2.56)) +
                     " lines, " + getFftWindowName(l10n) + ", " + getFFTAverage(l10n);
  if (analysisProfile.calcu != CalculusType::none) {
    text += ", " + std::string(Formatter::getFFTCalculusName(l10n, analysisProfile.calcu));
  }
  return text;
}

std::string SensorSourceController::getAcousticInformation(const AppLocalizations& l10n) const {
  return std::to_string(sampleFrequency) + " Hz, " + sampleFormatBitsName() + ", " + getCPBSpecName(l10n) + ", " +
         getCPBAcousticWightingName();
}

}  // namespace quorvane
