/*
 * Builds the acoustic measuring pages, live from a sensor or offline from a stretch of a record,
 * on one shared base. The two page classes differ in the side they hand to it, whose controller is
 * made with the same analyzer factory. The base supplies the band graph, feeds it the CPB
 * analyzers of the acoustic groups, and lists the sound level and the cursors as value items. An
 * item holds a reader that is given a group later, so buildItems() fixes what is read, not the
 * values.
 */
#include "app/ui/measure/page_acoustic.h"

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/control/wav_source_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "app/ui/measure/widget_cpb_graph.h"

namespace quorvane {

namespace {

// Null for a group of another kind; callers test for it and skip the group or show "--".
const AnalyzerGroupAcoustic* acousticGroup(const AnalyzerGroup& group) {
  return dynamic_cast<const AnalyzerGroupAcoustic*>(&group);
}

// One factory serves every controller; being static, it outlives them, so a reference to it stays
// valid.
const AnalyzerGroupFactory& acousticFactory() {
  static const AnalyzerGroupAcousticFactory factory;
  return factory;
}

std::unique_ptr<MeasureSide> liveSide(const MeasureContext& context, std::shared_ptr<DbRecordFile> dbRecords,
                                      SensorManager* manager, std::shared_ptr<SensorSource> source) {
  auto recorder = std::make_shared<SensorSourceRecorder>(RecordAppMode::Acoustic);
  // The source is copied here and moved only below, as the controller and the side share it.
  auto controller = std::make_shared<SensorSourceControllerAcoustic>(*context.scheduler, source, std::move(recorder),
                                                                     acousticFactory(), std::move(dbRecords));
  return std::make_unique<LiveMeasureSide>(std::move(controller), manager, std::move(source), RecordAppMode::Acoustic);
}

std::unique_ptr<MeasureSide> offlineSide(const MeasureContext& context, DbRecord record, int64_t startFrame,
                                         int64_t endFrame) {
  // Name and channel count are taken out first, because the record is moved into the controller.
  std::string name = record.name;
  const int64_t channels = record.chs;
  auto controller = std::make_shared<WavSourceController>(*context.scheduler, std::move(record), startFrame, endFrame,
                                                          acousticFactory());
  return std::make_unique<OfflineMeasureSide>(std::move(controller), std::move(name), channels);
}

}  // namespace

std::string bandUnitText(AcousticWeightingMode weighting) {
  switch (weighting) {
    case AcousticWeightingMode::N: return "dB";
    case AcousticWeightingMode::A: return "dB(A)";
    case AcousticWeightingMode::B: return "dB(B)";
    case AcousticWeightingMode::C: return "dB(C)";
    // Any mode not listed above also reads as dB(D).
    default: return "dB(D)";
  }
}

AcousticPageBase::AcousticPageBase(MeasureContext context, std::unique_ptr<MeasureSide> side)
    : MeasurePage(Kind::acoustic, std::move(context), std::move(side)) {}

QString AcousticPageBase::title() const { return tr2("Acoustic", "声学分析"); }

std::string AcousticPageBase::getAcousticInformation() const {
  return controller().getAcousticInformation(AppLocalizations::active());
}

std::vector<Cursor>& AcousticPageBase::cursorList(AnalysisProfile& profile) const { return profile.cpbCursors; }

// Created on the first call and owned by the page as its child. Until then setSecondGraphInputs()
// has no graph and returns, so this must be called first for inputs to arrive.
QWidget* AcousticPageBase::secondGraph() {
  if (!cpb_) cpb_ = new ui::WidgetCPBGraph(measureScheduler(), this);
  return cpb_;
}

void AcousticPageBase::setSecondGraphInputs(const std::vector<AnalyzerGroup*>& groups) {
  if (!cpb_) return;
  std::vector<const AnalyzerCPB*> cpbs;
  for (AnalyzerGroup* group : groups) {
    // Groups of another kind are left out, so the list can be shorter than groups. The pointers
    // lie inside the groups and are valid only as long as those live.
    if (const auto* a = acousticGroup(*group)) cpbs.push_back(&a->cpbAnalyzer);
  }
  cpb_->setInputs(&controller(), std::move(cpbs), guard([this] { onAddCursor(); }));
}

ui::ValueItems AcousticPageBase::buildItems(AnalysisProfile& profile, const Preference& settings) {
  const AppLocalizations& l10n = AppLocalizations::active();
  // The readers keep this pointer, so the settings must outlive the items.
  const Preference* pref = &settings;
  ui::ValueItems items;
  if (profile.isValueEnabled(AnalyzerGroupType::CPB, AnalysisValueType::SoundLevel)) {
    auto item = std::make_shared<ui::ValueItem>();
    item->name = std::string(Formatter::getAnalysisValueName(l10n, AnalysisValueType::SoundLevel));
    item->valueReader = [](const AnalyzerGroup& group) {
      const auto* a = acousticGroup(group);
      if (!a) return FormatedValue{"--", ""};
      return FormatedValue{a->levelAnalyzer.valueString(), a->levelAnalyzer.unitLabel};
    };
    items.push_back(std::move(item));
  }
  // The cursors move to the nearest band centre in place; the profile is not saved for it.
  const std::vector<double> centres = profile.getCPBCenterFreqs();
  for (Cursor& cursor : profile.cpbCursors) {
    const int k = getNeareastIndex(centres, cursor.x);
    // With centres 500, 1000 and 2000, a cursor at 900 moves to 1000 and gets index 1. A negative
    // index means no centre was found and leaves the cursor alone.
    if (k >= 0) {
      cursor.x = centres[static_cast<size_t>(k)];
      cursor.index = k;
    }
  }
  for (size_t i = 0; i < profile.cpbCursors.size(); ++i) {
    // Read after the move above and captured by value, so label and reader agree on the band
    // centre even if the cursor list changes later.
    const double x = profile.cpbCursors[i].x;
    auto item = std::make_shared<ui::ValueItem>();
    item->name = "@" + settings.format(x) + " Hz";
    item->valueReader = [pref, x](const AnalyzerGroup& group) {
      const auto* a = acousticGroup(group);
      if (!a) return FormatedValue{"--", ""};
      const AnalyzerCPB& cpb = a->cpbAnalyzer;
      const std::string unit = bandUnitText(cpb.profile.cpbWeight);
      const auto& result = cpb.cpbResult;
      // Without a result or a dB conversion the item shows "--" but keeps its unit.
      if (!result || !cpb.toDb) return FormatedValue{"--", unit};
      // Looked up anew in the result's own x instead of using cursor.index, so the value fits the
      // bands of the group being read.
      const int k = getNeareastIndex(result->x, x);
      if (k < 0 || k >= result->length()) return FormatedValue{"--", unit};
      return FormatedValue{pref->format(cpb.toDb(result->y[static_cast<size_t>(k)])), unit};
    };
    // i is the place in cpbCursors, not in items: with the sound level shown, cursor 0 is
    // items[1].
    item->removeAction = removeCursorAction(i);
    items.push_back(std::move(item));
  }
  return items;
}

AcousticPage::AcousticPage(MeasureContext context, std::shared_ptr<DbRecordFile> dbRecords,
                           SensorManager* sensorManager, std::shared_ptr<SensorSource> source)
    : AcousticPageBase(context, liveSide(context, std::move(dbRecords), sensorManager, std::move(source))) {}

AcousticOfflinePage::AcousticOfflinePage(MeasureContext context, DbRecord record, int64_t startFrame, int64_t endFrame)
    : AcousticPageBase(context, offlineSide(context, std::move(record), startFrame, endFrame)) {}

}  // namespace quorvane
