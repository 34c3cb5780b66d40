#pragma once
// The one set of analysis settings: the level window, the time scope, the FFT and octave-band
// settings, the trigger list and the selected trigger, the record conditions of both measurement
// modes, the shown single values, the spectrum cursors and the calibration stability limits.
//
// One shared profile lives for the whole process and loads itself from analysis.json on first
// use; screens change it in place and save it whole. Every acquisition works on a copy (copy()),
// so a running analysis is not affected by edits.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/analysis/analysis_trigger.h"
#include "app/engine/analysis/analyzer_group_type.h"
#include "app/engine/analysis/cursor.h"
#include "app/engine/analysis/record_condition.h"
#include "app/model/analysis_enums.h"
#include "app/model/json_file.h"

namespace quorvane {

class AnalysisProfile {
 public:
  // Limits of what a stored profile may hold; a value outside them is refused at load like any
  // other malformed value, because it would size buffers or native contexts beyond reason.
  static constexpr int64_t kMaxLines = int64_t{1} << 20;  // lines: 0 or a power of two up to this
  static constexpr int64_t kMaxRate = 2147483647;         // freq: 0 ... this, Hz
  static constexpr int64_t kMaxAverages = 2147483647;     // avgNum: 1 ... this
  static constexpr double kMaxWindowSeconds = 3600.0;     // calLen, scopeLen: above 0, up to this
  static constexpr double kMaxFftBackSeconds = 600.0;     // fftMaxBack: above 0, up to this

  AnalysisProfile();
  AnalysisProfile(const AnalysisProfile&) = delete;
  AnalysisProfile& operator=(const AnalysisProfile&) = delete;

  // The shared profile; the first call loads analysis.json (once, whatever the outcome).
  static AnalysisProfile& instance();
  // Forgets the shared profile so the next instance() loads again (a new data folder in tests).
  static void resetInstance();

  // Reads analysis.json key by key. The first failure ends the load: the keys read before it
  // keep their new values, the others their defaults, and a file that exists but failed is kept
  // aside before the next save. Sets loaded; true when the whole file was read.
  bool load();
  // Points the triggers at the list, then writes the whole profile atomically on the program's
  // writer: done (may be null) hears the outcome after the write; the answer is that of
  // JsonFile::queueWrite.
  FileWriteResult save(JsonFile::WriteDone done = nullptr);
  // The stored form, keys in their saved order.
  Json toMap() const;
  // The load from a decoded document; throws JsonError at the first failure.
  void readMap(const Json& map);
  // The text of the last load or save failure ("" when there was none).
  const std::string& lastError() const { return lastError_; }

  // Copies the analysis settings (not the trigger list, value maps, cursors or loaded). The
  // selected trigger becomes a fresh copy; the record conditions are new conditions referring to
  // the same trigger objects.
  void copy(const AnalysisProfile& source);
  // After the trigger list changed: the selected trigger and the record conditions' triggers are
  // pointed at members of the list.
  void onTriggersChanged();
  // The member of the list that isSame as trigger, or null.
  std::shared_ptr<AnalysisTrigger> verifyTrigger(const std::shared_ptr<AnalysisTrigger>& trigger) const;

  // The band labels the user may choose: from "8" to the last label of cpbMode.
  std::vector<std::string> cpbFreqsAvailable() const;
  // The centres from cpbStart to cpbEnd inclusive; empty when either is not available.
  std::vector<double> getCPBCenterFreqs() const;
  // Exchanges cpbStart and cpbEnd when the end stands before the start.
  void updateCpbFreqs();
  // After cpbMode changed: a start or end the new mode lacks becomes its first or last label.
  void onCpbModeChanged();

  // The entry of the group's shown-value map; true when it has none.
  bool isValueEnabled(AnalyzerGroupType groupType, AnalysisValueType valueType) const;
  void setValueEnabled(AnalyzerGroupType groupType, AnalysisValueType valueType, bool enabled);

  // A new sample rate: freq becomes a reachable analysis rate, and integration is dropped where
  // the rate has no high-pass filter for it.
  void onSampleFrequencyChanged(int64_t rate);

  double calLen = 0.5;
  double scopeLen = 1.0;
  AverageMode avgMode = AverageMode::Exp;
  int64_t avgNum = 10;
  int64_t freq = 0;  // 0: the sample rate itself
  int64_t lines = 32768;
  CalculusType calcu = CalculusType::none;
  WindowType fftwin = WindowType::hanning;
  SpectrumType fftSpec = SpectrumType::fourier;
  SpectrumUnit fftSpecUnit = SpectrumUnit::amplitude;
  double fftMaxBack = 6.0;
  AnalysisTriggers triggers;
  std::shared_ptr<AnalysisTrigger> trigger;  // the built-in free-run trigger until chosen
  std::string cpbStart = "20";
  std::string cpbEnd = "20k";
  CPBAverageMode cpbAvg = CPBAverageMode::Fast;
  AcousticWeightingMode cpbWeight = AcousticWeightingMode::N;
  SpectrumUnit cpbSpec = SpectrumUnit::power;
  std::map<AnalysisValueType, bool> fftValues{{AnalysisValueType::VibrationLevel, false},
                                              {AnalysisValueType::MainAmplitude, false}};
  std::map<AnalysisValueType, bool> cpbValues;
  std::vector<Cursor> fftCursors;
  std::vector<Cursor> cpbCursors;
  double calStableTime = 6.0;
  double calStableFreq = 20.0;
  double calStableAmp = -40.0;
  HighPassFilter fftCalHp = HighPassFilter::tenHz;
  CPBMode cpbMode = CPBMode::cpb13;
  std::shared_ptr<RecordStartCondition> recStartVib;
  std::shared_ptr<RecordStopCondition> recStopVib;
  std::shared_ptr<RecordStartCondition> recStartAc;
  std::shared_ptr<RecordStopCondition> recStopAc;
  bool valuePeakPeak = false;

  bool loaded = false;  // not stored, not copied

 private:
  JsonFile& file();
  void reportFailure(std::string text);
  void readSelectedTrigger(const Json& map);

  std::optional<JsonFile> file_;
  std::string lastError_;
  // Lets a save's outcome, heard later, know whether this profile is still there.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace quorvane
