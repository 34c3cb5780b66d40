#pragma once
// The fixed, ordered set of analyzers that one input channel's blocks go through. Each analyzer
// that reads another comes after it, so it sees that analyzer's result of the same block.

#include <memory>
#include <vector>

#include "app/engine/analysis/analyzer_cpb.h"
#include "app/engine/analysis/analyzer_fft.h"
#include "app/engine/analysis/analyzer_freq.h"
#include "app/engine/analysis/analyzer_group_type.h"
#include "app/engine/analysis/analyzer_peak.h"
#include "app/engine/analysis/analyzer_rms.h"
#include "app/engine/analysis/analyzer_sound_level_meter.h"
#include "app/engine/analysis/analyzer_time.h"
#include "app/engine/analysis/analyzer_vibration_level.h"

namespace quorvane {

class Scheduler;

class AnalyzerGroup {
 public:
  virtual ~AnalyzerGroup() = default;
  AnalyzerGroup(const AnalyzerGroup&) = delete;
  AnalyzerGroup& operator=(const AnalyzerGroup&) = delete;

  // Starts every member in order with the same arguments.
  virtual void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference);
  // Hands one block to every member in order.
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time);
  virtual void onStop();

  // The members in the order blocks reach them; owned by the group.
  std::vector<Analyzer*> analyzers;

 protected:
  AnalyzerGroup() = default;
};

class AnalyzerGroupVibration : public AnalyzerGroup {
 public:
  AnalyzerGroupVibration();

  AnalyzerTime timeAnalyzer;
  AnalyzerRms rmsAnalyzer;
  AnalyzerVibrationLevel levelAnalyzer{rmsAnalyzer};
  AnalyzerPeak peakAnalyzer;
  AnalyzerAverage averageAnalyzer;
  AnalyzerFFT fftAnalyzer;
  AnalyzerFreq freqReco{fftAnalyzer};
};

class AnalyzerGroupAcoustic : public AnalyzerGroup {
 public:
  AnalyzerGroupAcoustic();

  AnalyzerTime timeAnalyzer;
  AnalyzerCPB cpbAnalyzer;
  AnalyzerSoundLevelMeter levelAnalyzer{cpbAnalyzer};
};

class AnalyzerGroupFactory {
 public:
  virtual ~AnalyzerGroupFactory() = default;
  // A new group of the factory's kind with fresh members.
  virtual std::unique_ptr<AnalyzerGroup> create() const = 0;
};

class AnalyzerGroupVibrationFactory : public AnalyzerGroupFactory {
 public:
  std::unique_ptr<AnalyzerGroup> create() const override { return std::make_unique<AnalyzerGroupVibration>(); }
};

class AnalyzerGroupAcousticFactory : public AnalyzerGroupFactory {
 public:
  std::unique_ptr<AnalyzerGroup> create() const override { return std::make_unique<AnalyzerGroupAcoustic>(); }
};

// Calibration groups: their recorders time the stability window on the clock.
class AnalyzerGroupCalibrationFactory : public AnalyzerGroupFactory {
 public:
  explicit AnalyzerGroupCalibrationFactory(const Scheduler& clock) : clock_(clock) {}
  std::unique_ptr<AnalyzerGroup> create() const override;

 private:
  const Scheduler& clock_;
};

}  // namespace quorvane
