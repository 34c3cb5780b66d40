#pragma once
// The vibration screens: the time signal or the FFT spectrum of each channel, the vibration
// level, RMS, peak, average, main frequency and the values at the FFT cursors; live over a
// connected sensor, offline over a stored record.

#include <memory>

#include "app/engine/record/db_record.h"
#include "app/ui/measure/page_measure.h"

namespace quorvane {

namespace ui {
class WidgetFFTGraph;
}

class VibrationPageBase : public MeasurePage {
  Q_OBJECT
 public:
  QString title() const override;
  QString secondViewName() const override { return QStringLiteral("FFT"); }
  bool hasTriggerButton() const override { return true; }
  bool startShowsErrors() const override { return true; }
  bool optionsAwaitsStop() const override { return true; }
  bool optionsRestartsOffline() const override { return false; }
  bool itemErrorsShown() const override { return false; }

  // The FFT analyzer's sample rate over its line count in the first group; 1 without groups.
  double fftFreqResolution() const;
  std::string getFFTSampleInformation() const;
  ui::WidgetFFTGraph* fftGraph() const { return fft_; }

 protected:
  VibrationPageBase(MeasureContext context, std::unique_ptr<MeasureSide> side);
  ui::ValueItems buildItems(AnalysisProfile& profile, const Preference& settings) override;
  std::string sampleInformation() const override { return getFFTSampleInformation(); }
  QWidget* secondGraph() override;
  void setSecondGraphInputs(const std::vector<AnalyzerGroup*>& groups) override;
  std::vector<Cursor>& cursorList(AnalysisProfile& profile) const override;

 private:
  ui::WidgetFFTGraph* fft_ = nullptr;
};

using VibrationPageBaseState = MeasurePageState;

class VibrationPage : public VibrationPageBase {
  Q_OBJECT
 public:
  // The source has an enabled input and is not lost; the manager outlives the page.
  VibrationPage(MeasureContext context, std::shared_ptr<DbRecordFile> dbRecords, SensorManager* sensorManager,
                std::shared_ptr<SensorSource> source);
  LiveMeasureSide& live() const { return static_cast<LiveMeasureSide&>(side()); }
};

class VibrationOfflinePage : public VibrationPageBase {
  Q_OBJECT
 public:
  // endFrame -1: to the end of the record.
  VibrationOfflinePage(MeasureContext context, DbRecord record, int64_t startFrame, int64_t endFrame);
};

}  // namespace quorvane
