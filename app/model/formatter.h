#pragma once
// Stateless number, time and name texts for the screens. Numbers follow printf conventions
// ("%g" is six significant digits) and never the process locale.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/l10n/app_localizations.h"
#include "app/model/analysis_enums.h"
#include "app/model/local_date_time.h"
#include "app/model/transducer_measure_type.h"

namespace quorvane {

// A value text ("--" when there is none) with its unit.
struct FormatedValue {
  std::string value;
  std::string unit;
  bool operator==(const FormatedValue&) const = default;
};

// The same with the position of its analyzer group in the controller's list (-1: not there).
struct IndexedFormatedValue {
  std::string value;
  std::string unit;
  int64_t channel = -1;
  bool operator==(const IndexedFormatedValue&) const = default;
};

class Formatter {
 public:
  // Engineering form with the suffixes G, M, K, m, u, n: 1500 -> "1.5K", -0.002 -> "-2m".
  static std::string formatEnginer(double x);
  // The shorter of "%g" and the engineering form (a tie goes to the engineering form); "0" for
  // values within 1e-15 of zero.
  static std::string formatAuto(double x);
  // The inverse of formatEnginer (also "k"); surrounding white space is ignored. Nothing for a
  // text that is not a finite number.
  static std::optional<double> parse(std::string_view text);
  // "HH:MM:SS" with hours not wrapped at 24.
  static std::string formatTimeDifference(std::chrono::microseconds duration);
  // "2026-1-5": no zero padding.
  static std::string formatDate(const LocalDateTime& time);

  // Localized display names, by the given text set.
  static std::string_view getAnalysisValueName(const AppLocalizations& l10n, AnalysisValueType type);
  static std::string_view getUnitTypeName(const AppLocalizations& l10n, std::string_view category);
  static std::string_view getFFTCalculusName(const AppLocalizations& l10n, CalculusType type);
  static std::string_view getTransducerMeasureTypeName(const AppLocalizations& l10n, TransducerMeasureType type);
  static std::string_view getFFTAverageModeName(const AppLocalizations& l10n, AverageMode mode);
  static std::string_view getFFTWindowName(const AppLocalizations& l10n, WindowType type);
  static std::string_view getSpectrumUnitName(const AppLocalizations& l10n, SpectrumUnit unit);
  static std::string_view getRecordStartConditionName(const AppLocalizations& l10n, RecordStartConditionType type);
  static std::string_view getRecordStopConditionName(const AppLocalizations& l10n, RecordStopConditionType type);
};

}  // namespace quorvane
