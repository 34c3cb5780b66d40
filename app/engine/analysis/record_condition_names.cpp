/*
 * Builds the display texts by finding the concrete kind of a trigger or condition with
 * dynamic_cast. Each description function settles on a type and a detail, takes the localized name
 * for the type from Formatter and lets describe() join the two.
 */
#include "app/engine/analysis/record_condition_names.h"

#include <limits>

#include "app/model/formatter.h"

namespace quorvane {
namespace {

std::string seconds(int64_t count) { return std::to_string(count) + " s"; }

// Without a trigger "--" takes its place, so input 0 reads "--, 1". The largest 64-bit input is
// shown as it stands, since adding 1 would overflow.
std::string triggerDetail(const AppLocalizations& l10n, const RecordTriggerWatch& watch) {
  std::string text = watch.trigger ? getTriggerName(l10n, *watch.trigger) : std::string("--");
  // The stored position, shown counted from 1.
  const int64_t shown = watch.refInput < std::numeric_limits<int64_t>::max() ? watch.refInput + 1 : watch.refInput;
  return text + ", " + std::to_string(shown);
}

// An empty detail also drops the colon, which leaves by-user conditions as a bare name.
std::string describe(std::string_view name, const std::string& detail) {
  return detail.empty() ? std::string(name) : std::string(name) + ": " + detail;
}

}  // namespace

std::string getTriggerName(const AppLocalizations& l10n, const AnalysisTrigger& trigger) {
  switch (trigger.type()) {
    case TriggerType::freeRun: return std::string(l10n.text("Free Run", "自由运行"));
    case TriggerType::slope:
      // If the cast fails despite the reported type, the text falls back to the one for kind none.
      if (const auto* slope = dynamic_cast<const AnalysisSlopeTrigger*>(&trigger)) return slope->getName(l10n);
      break;
    case TriggerType::none: break;
  }
  return "Never used empty trigger";
}

std::string getRecordStartConditionDescription(const AppLocalizations& l10n, const RecordStartCondition& condition) {
  std::string detail;
  // A condition that matches neither cast below keeps this type and an empty detail.
  RecordStartConditionType type = RecordStartConditionType::startByUser;
  if (const auto* after = dynamic_cast<const RecordStartConditionAfterSeconds*>(&condition)) {
    type = RecordStartConditionType::startAfterSeconds;
    detail = seconds(after->delay);
  } else if (const auto* byTrigger = dynamic_cast<const RecordStarByTrigger*>(&condition)) {
    type = RecordStartConditionType::startByTrigger;
    detail = triggerDetail(l10n, *byTrigger);
  }
  return describe(Formatter::getRecordStartConditionName(l10n, type), detail);
}

std::string getRecordStopConditionDescription(const AppLocalizations& l10n, const RecordStopCondition& condition) {
  std::string detail;
  RecordStopConditionType type = RecordStopConditionType::stopByUser;
  if (const auto* length = dynamic_cast<const RecordStopByLength*>(&condition)) {
    type = RecordStopConditionType::fixedLength;
    // The default length of 30 becomes "30 s".
    detail = seconds(length->len);
  } else if (const auto* byTrigger = dynamic_cast<const RecordStopByTrigger*>(&condition)) {
    type = RecordStopConditionType::stopByTrigger;
    detail = triggerDetail(l10n, *byTrigger);
  }
  return describe(Formatter::getRecordStopConditionName(l10n, type), detail);
}

}  // namespace quorvane
