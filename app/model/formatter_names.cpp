// The localized display names of the enumerations.
#include <array>

#include "app/model/formatter.h"

namespace quorvane {
namespace {

// The numeric value of the enumerator is the row index, so each table has to list its rows in the
// order of the enumerator values: value 2 reads the third row.
template <typename E, std::size_t N>
std::string_view pick(const AppLocalizations& l10n, const std::array<TextPair, N>& names, E value) {
  // Stops the build when an enumeration and its table differ in length. Only the count is
  // compared, so two swapped rows still compile and show the wrong names.
  static_assert(N == enumCount<E>(), "one name per member");
  // A negative value turns into a very large unsigned one, so the single upper bound below rejects
  // it too.
  auto position = static_cast<std::size_t>(value);
  // A value outside the table, such as one cast from a stray integer, gives an empty text instead
  // of a read past the end.
  return position < N ? l10n.text(names[position]) : std::string_view();
}

constexpr std::array<TextPair, 7> kAnalysisValueNames{{
    {"Vibration Level", "振动级"},
    {"Peak", "波形峰值"},
    {"RMS", "有效值"},
    {"Average", "平均值"},
    {"Overall Level", "声压级"},
    {"Main Frequency", "主频率"},
    {"Amplitude at main frequency", "频谱峰值"},
}};
// The double differential comes before the single one: value 1 is "Double Differential" and value
// 2 "Differential". Sorting the rows by degree would mislabel both.
constexpr std::array<TextPair, 5> kCalculusNames{{
    {"None", "无"},
    {"Double Differential", "二次微分"},
    {"Differential", "一次微分"},
    {"Integral", "一次积分"},
    {"Double Integral", "二次积分"},
}};
// Read in two ways, by enumerator through pick and by position from getUnitTypeName, so a change
// of order here must be made in kCategories as well.
constexpr std::array<TextPair, 6> kMeasureTypeNames{{
    {"Acceleration", "加速度"},
    {"Velocity", "速度"},
    {"Displacement", "位移"},
    {"Force", "力"},
    {"Pressure", "压力"},
    {"Voltage", "电压"},
}};
constexpr std::array<TextPair, 3> kAverageModeNames{{
    {"Linear", "线性平均"},
    {"Exp", "指数平均"},
    {"PeakHold", "峰值保持"},
}};
constexpr std::array<TextPair, 5> kWindowNames{{
    {"Rectangle", "矩形窗"},
    {"Hanning", "汉宁窗"},
    {"KaiserBessel", "凯瑟窗"},
    {"BlackmanHassis", "哈里斯窗"},
    {"FlatTop", "平顶窗"},
}};
constexpr std::array<TextPair, 6> kSpectrumUnitNames{{
    {"Power", "均方值"},
    {"RMS", "均方根值"},
    {"Amplitude", "峰值"},
    {"PSD", "功率谱密度"},
    {"RMSSD", "均方根谱密度"},
    {"ESD", "能量谱密度"},
}};
constexpr std::array<TextPair, 3> kStartConditionNames{{
    {"Start by User", "立即开始"},
    {"Start by Trigger", "触发开始"},
    {"Delay", "延时"},
}};
// The trigger row is last here but second in kStartConditionNames, so the two tables can't stand
// in for each other.
constexpr std::array<TextPair, 3> kStopConditionNames{{
    {"Stop by User", "手动停止"},
    {"Fix Length", "固定长度"},
    {"Stop by Trigger", "触发停止"},
}};

}  // namespace

std::string_view Formatter::getAnalysisValueName(const AppLocalizations& l10n, AnalysisValueType type) {
  return pick(l10n, kAnalysisValueNames, type);
}

std::string_view Formatter::getUnitTypeName(const AppLocalizations& l10n, std::string_view category) {
  // Runs parallel to kMeasureTypeNames: "pressure" at index 4 leads to the "Pressure" row.
  static constexpr std::array<std::string_view, 6> kCategories{"acceleration", "velocity", "displacement",
                                                               "force",        "pressure", "voltage"};
  for (std::size_t i = 0; i < kCategories.size(); ++i) {
    // The match is exact and case-sensitive, so "Force" finds nothing.
    if (kCategories[i] == category) return l10n.text(kMeasureTypeNames[i]);
  }
  // An unknown or empty category gives an empty text, as pick does for a value out of range.
  return {};
}

std::string_view Formatter::getFFTCalculusName(const AppLocalizations& l10n, CalculusType type) {
  return pick(l10n, kCalculusNames, type);
}

std::string_view Formatter::getTransducerMeasureTypeName(const AppLocalizations& l10n, TransducerMeasureType type) {
  return pick(l10n, kMeasureTypeNames, type);
}

std::string_view Formatter::getFFTAverageModeName(const AppLocalizations& l10n, AverageMode mode) {
  return pick(l10n, kAverageModeNames, mode);
}

std::string_view Formatter::getFFTWindowName(const AppLocalizations& l10n, WindowType type) {
  return pick(l10n, kWindowNames, type);
}

std::string_view Formatter::getSpectrumUnitName(const AppLocalizations& l10n, SpectrumUnit unit) {
  return pick(l10n, kSpectrumUnitNames, unit);
}

std::string_view Formatter::getRecordStartConditionName(const AppLocalizations& l10n, RecordStartConditionType type) {
  return pick(l10n, kStartConditionNames, type);
}

std::string_view Formatter::getRecordStopConditionName(const AppLocalizations& l10n, RecordStopConditionType type) {
  return pick(l10n, kStopConditionNames, type);
}

}  // namespace quorvane
