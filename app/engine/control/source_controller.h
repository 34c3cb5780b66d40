#pragma once
// A source controller runs one acquisition and feeds each input channel's value blocks to that
// channel's analyzer group. The live controller samples a connected sensor; a replay controller
// plays a record file through the same groups.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/engine/analysis/analyzer_group.h"
#include "app/model/analysis_enums.h"
#include "app/model/atomic_file.h"
#include "app/model/sensitivity.h"
#include "app/model/unit_converter.h"

namespace quorvane {

class AppLocalizations;
class Preference;
class Transducer;

class SourceController {
 public:
  using StartCallback = std::function<void(bool sampling)>;

  virtual ~SourceController() = default;
  SourceController(const SourceController&) = delete;
  SourceController& operator=(const SourceController&) = delete;

  // Starts the acquisition; the callback hears whether it runs. Errors preparing the channels
  // are thrown to the caller before anything is started.
  virtual void startSample(StartCallback done) = 0;
  // Ends the acquisition and releases what the start acquired, always. A failure finishing the
  // recording is answered afterwards.
  virtual FileWriteResult stopSample() = 0;
  // The groups whose input is enabled, in channel order.
  virtual std::vector<AnalyzerGroup*> enabledAnalyzers() const = 0;
  // One entry per input for sources whose inputs carry database transducers; else empty.
  virtual std::vector<std::shared_ptr<Transducer>> transducers() const { return {}; }
  virtual std::string getFFTSampleInformation(const AppLocalizations& l10n) const = 0;
  virtual std::string getAcousticInformation(const AppLocalizations& l10n) const = 0;

  // The channel of the first group holding the analyzer, else -1.
  int64_t analyzerChannelIndex(const Analyzer* analyzer) const;

  // One per input channel of the source, in channel order.
  std::vector<std::unique_ptr<AnalyzerGroup>> analyzerGroups;

 protected:
  SourceController() = default;
};

// The unit a channel's values are shown in, with the converter to it; no converter when they
// stay in their own unit. Decibels are for levels and spectra only: the time signal stays linear.
struct ShownUnit {
  std::string unit;
  std::optional<UnitConverter> converter;
};
ShownUnit shownUnitFor(const std::string& unit, const Preference& preference);

// Turns one channel of an interleaved raw block into calibrated values.
class WaveToValue {
 public:
  WaveToValue(bool isSensor, int64_t sampleFrequency, SampleFormat sampleFormat, const Sensitivity& sensitivity)
      : isSensor(isSensor), sampleFrequency(sampleFrequency), sampleFormat(sampleFormat), sensitivity(sensitivity) {}

  bool isSensor;
  int64_t sampleFrequency;
  SampleFormat sampleFormat;
  const Sensitivity& sensitivity;

  // Sample i of the result is block[channel + channelCount * i]. Throws std::invalid_argument
  // when the block does not hold that many frames or the channel is outside it.
  std::vector<double> convert(std::span<const int32_t> block, int64_t channelCount, int64_t countPerCh,
                              int64_t channel) const;

  // The sample on a 24-bit scale: 8 bits x 65536, 16 bits x 256, 32 bits / 256 toward zero.
  static int64_t scaleTo24Bits(int32_t sample, SampleFormat format);
};

}  // namespace quorvane
