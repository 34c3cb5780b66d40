#pragma once
// The live controller: samples one connected sensor source through the plug-in, checks and
// queues each block, converts it channel by channel into calibrated values (optionally
// resampled or integrated natively, then in the unit the user wants to see), feeds the channel's
// analyzer group and hands the raw block to the recorder.
//
// Everything runs on the UI thread. onReceive only checks and queues; the conversion runs later,
// one block per posted task, in arrival order. Blocks still queued when sampling stops are
// dropped: nothing released at the stop is touched again.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/control/source_controller.h"
#include "app/engine/record/sensor_source_recorder.h"
#include "app/model/failure_text.h"
#include "app/model/native_resample_context.h"
#include "app/model/sample_parameter.h"
#include "app/model/scheduler.h"
#include "app/model/unit_converter.h"

namespace quorvane {

class DbRecordFile;
class SensorSource;

// An input whose sensitivity cannot turn counts into values.
class SourceStartError : public UserTextError {
 public:
  using UserTextError::UserTextError;
};

class SensorSourceController : public SourceController {
 public:
  // One group of the factory's kind per input of the source. The recorder and the record list
  // may be null; the source is not owned but kept alive.
  SensorSourceController(Scheduler& scheduler, std::shared_ptr<SensorSource> source,
                         std::shared_ptr<SensorSourceRecorder> recorder, const AnalyzerGroupFactory& factory,
                         std::shared_ptr<DbRecordFile> dbRecords);
  // Stops sampling (and the recording) when it still runs.
  ~SensorSourceController() override;

  // Settles rate and format against the device, copies the shared profile, prepares every
  // channel and asks the plug-in to start. Throws SourceStartError for an enabled input whose
  // sensitivity is 0 or not a finite number, and what preparing a channel throws (a native
  // library that cannot be bound); nothing is left started then.
  void startSample(StartCallback done) override;
  // A recording under way ends as stopRecord(recordStopped) ends it: with recordStopped set (it
  // is used once), its outcome goes there and the answer is success.
  FileWriteResult stopSample() override;
  SensorSourceRecorder::Stopped recordStopped;
  std::vector<AnalyzerGroup*> enabledAnalyzers() const override;
  std::vector<std::shared_ptr<Transducer>> transducers() const override;
  std::string getFFTSampleInformation(const AppLocalizations& l10n) const override;
  std::string getAcousticInformation(const AppLocalizations& l10n) const override;

  // Starts a recording while sampling with a record list; false otherwise. Throws what the
  // recorder's start throws.
  bool startRecord();
  // Finishes a recording, if any: stopped hears its outcome once its file is synced and listed
  // (SensorSourceRecorder::stop), and the answer is what that stop answers.
  FileWriteResult stopRecord(SensorSourceRecorder::Stopped stopped = {});

  // The data callback given to the plug-in.
  void onReceive(const std::vector<int32_t>& samples, int64_t chs, int64_t countPerCh);
  // Converts and analyses one accepted block.
  void calculate(const RawBlock& block, int64_t chs, int64_t countPerCh);

  std::string getFFTAverage(const AppLocalizations& l10n) const;
  std::string getFftWindowName(const AppLocalizations& l10n) const;
  std::string sampleFormatBitsName() const;
  std::string getCPBSpecName(const AppLocalizations& l10n) const;
  std::string getCPBAcousticWightingName() const;

  std::shared_ptr<SensorSourceRecorder> recorder;
  std::shared_ptr<SensorSource> sensorSource;
  std::shared_ptr<DbRecordFile> dbRecords;
  int64_t sampleFrequency = 48000;
  SampleFormat sampleFormat = SampleFormat::PCM16;
  std::vector<std::unique_ptr<NativeResampleContext>> resamplers;
  bool sampleParameterAdjusted = false;
  bool sampling = false;
  std::vector<std::optional<UnitConverter>> unitConverters;
  AnalysisProfile analysisProfile;

 protected:
  // The acoustic and calibration controllers analyse at the sample rate with spectra of the
  // largest power-of-two line count not above it, and never integrate.
  virtual bool analysesAtSampleRate() const { return false; }

 private:
  void checkSensitivities() const;
  void prepareChannels();
  void releaseChannels();
  bool isSensor() const;

  Scheduler& scheduler_;
  bool queueOpen_ = false;
  uint64_t queueGeneration_ = 0;  // blocks posted for an older queue are dropped
  bool starting_ = false;
  bool stopWhileStarting_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>();  // posted work holds it weakly
};

class SensorSourceControllerAcoustic : public SensorSourceController {
 public:
  using SensorSourceController::SensorSourceController;

 protected:
  bool analysesAtSampleRate() const override { return true; }
};

}  // namespace quorvane
