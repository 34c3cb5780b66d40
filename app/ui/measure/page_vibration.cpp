/*
 * Builds the live and offline vibration screens and gives the shared measurement frame what is
 * particular to them: value items, the spectrum graph and the cursor list. A helper first
 * assembles the live or replay side around a controller, and the constructor passes that side to
 * the frame. An item stores no measured value; it carries a reader that is later called with an
 * analyzer group and formats what that group's analyzers hold by then. The cursors in the analysis
 * profile are shared state, and buildItems moves them onto spectrum bins before making their
 * items.
 */
#include "app/ui/measure/page_vibration.h"

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/control/wav_source_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "app/ui/measure/widget_fft_graph.h"

namespace quorvane {

namespace {

// Null when the group is of another analysis kind, so callers test the result before reading an
// analyzer.
const AnalyzerGroupVibration* vibrationGroup(const AnalyzerGroup& group) {
  return dynamic_cast<const AnalyzerGroupVibration*>(&group);
}

// The resolution of one group's FFT analyzer: its rate over its line count, 1 when that is 0.
double groupResolution(const AnalyzerFFT& fft) {
  // Converting before the division keeps the fraction, so a rate of 1000 over 400 lines gives 2.5,
  // and lets a line count of 0 yield infinity or NaN, which the next line replaces with 1.
  const double resolution = static_cast<double>(fft.signalProfile.rate) / static_cast<double>(fft.profile.lines);
  return resolution > 0 && std::isfinite(resolution) ? resolution : 1.0;
}

// The factory is made on the first call and lives until the program ends, so a controller may keep
// the reference.
const AnalyzerGroupFactory& vibrationFactory() {
  static const AnalyzerGroupVibrationFactory factory;
  return factory;
}

std::unique_ptr<MeasureSide> liveSide(const MeasureContext& context, std::shared_ptr<DbRecordFile> dbRecords,
                                      SensorManager* manager, std::shared_ptr<SensorSource> source) {
  auto recorder = std::make_shared<SensorSourceRecorder>(RecordAppMode::Vibration);
  // The source is copied here and moved only in the return, because the controller and the side
  // share it. The scheduler is dereferenced, so the context must have one.
  auto controller = std::make_shared<SensorSourceController>(*context.scheduler, source, std::move(recorder),
                                                             vibrationFactory(), std::move(dbRecords));
  return std::make_unique<LiveMeasureSide>(std::move(controller), manager, std::move(source), RecordAppMode::Vibration);
}

std::unique_ptr<MeasureSide> offlineSide(const MeasureContext& context, DbRecord record, int64_t startFrame,
                                         int64_t endFrame) {
  // The name and channel count are taken before the record is moved into the controller, since a
  // moved-from name can no longer be relied on.
  std::string name = record.name;
  const int64_t channels = record.chs;
  auto controller = std::make_shared<WavSourceController>(*context.scheduler, std::move(record), startFrame, endFrame,
                                                          vibrationFactory());
  return std::make_unique<OfflineMeasureSide>(std::move(controller), std::move(name), channels);
}

}  // namespace

VibrationPageBase::VibrationPageBase(MeasureContext context, std::unique_ptr<MeasureSide> side)
    : MeasurePage(Kind::vibration, std::move(context), std::move(side)) {}

QString VibrationPageBase::title() const { return tr2("Vibration", "振动分析"); }

double VibrationPageBase::fftFreqResolution() const {
  const auto& groups = controller().analyzerGroups;
  if (groups.empty()) return 1.0;
  const auto* group = vibrationGroup(*groups.front());
  if (!group) return 1.0;
  const AnalyzerFFT& fft = group->fftAnalyzer;
  return static_cast<double>(fft.signalProfile.rate) / static_cast<double>(fft.profile.lines);
}

std::string VibrationPageBase::getFFTSampleInformation() const {
  return controller().getFFTSampleInformation(AppLocalizations::active());
}

std::vector<Cursor>& VibrationPageBase::cursorList(AnalysisProfile& profile) const { return profile.fftCursors; }

QWidget* VibrationPageBase::secondGraph() {
  // Created on the first request with the page as Qt parent; later calls return the same graph.
  if (!fft_) fft_ = new ui::WidgetFFTGraph(measureScheduler(), this);
  return fft_;
}

void VibrationPageBase::setSecondGraphInputs(const std::vector<AnalyzerGroup*>& groups) {
  // Until secondGraph has run there is no graph to feed. The pointers gathered below lead into the
  // groups, so they are valid only while those groups exist.
  if (!fft_) return;
  std::vector<const AnalyzerFFT*> ffts;
  for (AnalyzerGroup* group : groups) {
    if (const auto* v = vibrationGroup(*group)) ffts.push_back(&v->fftAnalyzer);
  }
  fft_->setInputs(&controller(), std::move(ffts), guard([this] { onAddCursor(); }), true);
}

ui::ValueItems VibrationPageBase::buildItems(AnalysisProfile& profile, const Preference& settings) {
  const AppLocalizations& l10n = AppLocalizations::active();
  // The readers run after this call has returned, so they capture this pointer, and the settings
  // must outlive the items.
  const Preference* pref = &settings;
  ui::ValueItems items;
  auto add = [&](std::string name, std::function<FormatedValue(const AnalyzerGroupVibration&)> read) {
    auto item = std::make_shared<ui::ValueItem>();
    item->name = std::move(name);
    item->valueReader = [read = std::move(read)](const AnalyzerGroup& group) {
      const auto* v = vibrationGroup(group);
      return v ? read(*v) : FormatedValue{"--", ""};
    };
    items.push_back(std::move(item));
  };
  auto enabled = [&](AnalysisValueType type) { return profile.isValueEnabled(AnalyzerGroupType::FFT, type); };
  auto valueName = [&](AnalysisValueType type) { return std::string(Formatter::getAnalysisValueName(l10n, type)); };

  if (enabled(AnalysisValueType::VibrationLevel)) {
    add(valueName(AnalysisValueType::VibrationLevel), [](const AnalyzerGroupVibration& g) {
      return FormatedValue{g.levelAnalyzer.valueString(), "dB"};
    });
  }
  if (enabled(AnalysisValueType::RMS)) {
    add(valueName(AnalysisValueType::RMS), [](const AnalyzerGroupVibration& g) {
      return FormatedValue{g.rmsAnalyzer.valueString(), g.rmsAnalyzer.signalProfile.unit};
    });
  }
  if (enabled(AnalysisValueType::Peak)) {
    // The peak-to-peak choice affects only the name here, fixed when the items are built; the
    // reader takes the same analyzer either way.
    add(qs(profile.valuePeakPeak ? l10n.text("Peak-Peak", "波形峰峰值") : l10n.text("Peak", "波形峰值")).toStdString(),
        [](const AnalyzerGroupVibration& g) {
          return FormatedValue{g.peakAnalyzer.valueString(), g.peakAnalyzer.signalProfile.unit};
        });
  }
  if (enabled(AnalysisValueType::Average)) {
    add(valueName(AnalysisValueType::Average), [](const AnalyzerGroupVibration& g) {
      return FormatedValue{g.averageAnalyzer.valueString(), g.averageAnalyzer.signalProfile.unit};
    });
  }
  if (enabled(AnalysisValueType::MainFrequency)) {
    add(valueName(AnalysisValueType::MainFrequency), [pref](const AnalyzerGroupVibration& g) {
      // Without a spectrum frame there is no main frequency to report, so dashes stand in and the
      // unit stays.
      if (!g.fftAnalyzer.frameResult) return FormatedValue{"--", "Hz"};
      return FormatedValue{pref->format(g.freqReco.frequency), "Hz"};
    });
  }
  if (enabled(AnalysisValueType::MainAmplitude)) {
    add(valueName(AnalysisValueType::MainAmplitude), [pref](const AnalyzerGroupVibration& g) {
      if (!g.fftAnalyzer.frameResult) return FormatedValue{"--", g.freqReco.amplitudeUnit};
      return FormatedValue{pref->format(g.freqReco.amplitude), g.freqReco.amplitudeUnit};
    });
  }

  // The cursors snap to the FFT bins in place; the profile is not saved for it.
  const double resolution = fftFreqResolution();
  // With a resolution of 2.5, a cursor at 101 gives 40.4, so it gets index 40 and x 100. A cursor
  // for which binOf returns nothing keeps both its x and its index.
  if (resolution != 0) {
    for (Cursor& cursor : profile.fftCursors) {
      if (auto k = binOf(cursor.x, resolution)) {
        cursor.x = static_cast<double>(*k) * resolution;
        cursor.index = *k;
      }
    }
  }
  for (size_t i = 0; i < profile.fftCursors.size(); ++i) {
    const double x = profile.fftCursors[i].x;
    auto item = std::make_shared<ui::ValueItem>();
    item->name = "@" + settings.format(x) + " Hz";
    // The snapped x is captured by value, so the reader does not depend on the cursor list. The
    // bin is worked out again for each group, whose resolution may differ from the first group's:
    // 100 is bin 40 at 2.5 but bin 50 at 2.
    item->valueReader = [pref, x](const AnalyzerGroup& group) {
      const auto* v = vibrationGroup(group);
      if (!v) return FormatedValue{"--", ""};
      const AnalyzerFFT& fft = v->fftAnalyzer;
      const auto& frame = fft.frameResult;
      const auto k = binOf(x, groupResolution(fft));
      const int64_t length = frame ? std::min<int64_t>(frame->length, static_cast<int64_t>(frame->y.size())) : 0;
      // A missing frame counts as length 0, so this one test covers no frame, no bin, and a bin
      // outside the data.
      if (!k || *k < 0 || *k >= length) return FormatedValue{"--", fft.resultUnit};
      return FormatedValue{pref->format(frame->y[static_cast<size_t>(*k)]), fft.resultUnit};
    };
    // The action knows its cursor by position, so i must count in the list that cursorList
    // returns.
    item->removeAction = removeCursorAction(i);
    items.push_back(std::move(item));
  }
  return items;
}

// The context is copied, not moved, into the base: the order of evaluating arguments is
// unspecified, and liveSide reads the context too.
VibrationPage::VibrationPage(MeasureContext context, std::shared_ptr<DbRecordFile> dbRecords,
                             SensorManager* sensorManager, std::shared_ptr<SensorSource> source)
    : VibrationPageBase(context, liveSide(context, std::move(dbRecords), sensorManager, std::move(source))) {}

VibrationOfflinePage::VibrationOfflinePage(MeasureContext context, DbRecord record, int64_t startFrame,
                                           int64_t endFrame)
    : VibrationPageBase(context, offlineSide(context, std::move(record), startFrame, endFrame)) {}

}  // namespace quorvane
