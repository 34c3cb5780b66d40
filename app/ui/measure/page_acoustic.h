#pragma once
// The acoustic screens: the time signal or the octave-band spectrum of each channel, the overall
// level and the band levels at the band cursors; live over a connected sensor, offline over a
// stored record.

#include <memory>

#include "app/engine/record/db_record.h"
#include "app/ui/measure/page_measure.h"

namespace quorvane {

namespace ui {
class WidgetCPBGraph;
}

class AcousticPageBase : public MeasurePage {
  Q_OBJECT
 public:
  QString title() const override;
  QString secondViewName() const override { return QStringLiteral("CPB"); }
  bool hasTriggerButton() const override { return false; }
  bool startShowsErrors() const override { return false; }
  bool optionsAwaitsStop() const override { return false; }
  bool optionsRestartsOffline() const override { return true; }
  bool itemErrorsShown() const override { return true; }

  std::string getAcousticInformation() const;
  ui::WidgetCPBGraph* cpbGraph() const { return cpb_; }

 protected:
  AcousticPageBase(MeasureContext context, std::unique_ptr<MeasureSide> side);
  ui::ValueItems buildItems(AnalysisProfile& profile, const Preference& settings) override;
  std::string sampleInformation() const override { return getAcousticInformation(); }
  QWidget* secondGraph() override;
  void setSecondGraphInputs(const std::vector<AnalyzerGroup*>& groups) override;
  std::vector<Cursor>& cursorList(AnalysisProfile& profile) const override;

 private:
  ui::WidgetCPBGraph* cpb_ = nullptr;
};

using AcousticPageBaseState = MeasurePageState;

// The unit of the band values for a weighting: "dB", "dB(A)" ... "dB(D)".
std::string bandUnitText(AcousticWeightingMode weighting);

class AcousticPage : public AcousticPageBase {
  Q_OBJECT
 public:
  AcousticPage(MeasureContext context, std::shared_ptr<DbRecordFile> dbRecords, SensorManager* sensorManager,
               std::shared_ptr<SensorSource> source);
  LiveMeasureSide& live() const { return static_cast<LiveMeasureSide&>(side()); }
};

class AcousticOfflinePage : public AcousticPageBase {
  Q_OBJECT
 public:
  AcousticOfflinePage(MeasureContext context, DbRecord record, int64_t startFrame, int64_t endFrame);
};

}  // namespace quorvane
