#pragma once
// Cuts the channel's values into frames, back to back or where a slope trigger fires, has each
// frame transformed natively and publishes the latest spectrum.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer.h"
#include "app/l10n/app_localizations.h"
#include "app/model/native_fft_context.h"

namespace quorvane {

// One frame ready for display, never changed once published.
struct FrameResult {
  std::string xUnit;  // "Hz" for a spectrum, "s" for a time frame
  std::string yUnit;
  std::vector<double> x;
  std::vector<double> y;
  int64_t length = 0;  // leading entries meant to be shown
  double mainFrequency = 0;
  double mainAmplitude = 0;
};

using FrameResultPtr = std::shared_ptr<const FrameResult>;

class AnalyzerFFT : public Analyzer {
 public:
  // Frame lengths the transform takes: powers of two within these bounds.
  static constexpr int64_t kMinLines = 2;
  static constexpr int64_t kMaxLines = AnalysisProfile::kMaxLines;

  AnalyzerFFT();

  // Throws NativeLibraryError when the native library cannot be bound; the analyzer then holds
  // no context and makes time frames only.
  void onStart(const SignalProfile& signal, const AnalysisProfile& profile, const Preference& preference) override;
  void onReceive(const SharedSamples& values, int64_t count, BlockTime time) override;
  void onStop() override;

  // "Fourier Spectrum Amplitude", "Auto-Spectrum PSD", ...
  std::string spectrumTitle(const AppLocalizations& l10n) const;
  // Whether the frame length is one the transform takes; frames are made only then.
  bool hasValidLines() const { return validLines_; }
  // Frame starts whose values had left the stream before the frame was complete.
  int64_t droppedStarts() const { return droppedStarts_; }

  SignalProfile signalProfile;
  AnalysisProfile profile;  // the analyzer's own copy of the settings
  DataStream stream;
  std::deque<int64_t> pendingStarts;
  std::function<void(const FrameResultPtr&)> frameCallback;
  FrameResultPtr frameResult;
  std::optional<NativeFFTContext> nativeContext;
  std::string resultUnit;

 private:
  // Frame starts of one block by the selected trigger.
  std::vector<int64_t> startsOf(const SharedSamples& values, int64_t count, int64_t first);
  void calculateOnTriggers();
  // The frame of lines values from running index start.
  void calculate(int64_t start);

  bool validLines_ = true;
  int64_t droppedStarts_ = 0;
};

}  // namespace quorvane
