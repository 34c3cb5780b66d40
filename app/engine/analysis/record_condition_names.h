#pragma once
// The texts the screens and the information lines show for triggers and record conditions, in
// the active text set's language.

#include <string>

#include "app/engine/analysis/analysis_trigger.h"
#include "app/engine/analysis/record_condition.h"
#include "app/l10n/app_localizations.h"

namespace quorvane {

// "Free Run" for the free-run trigger, the slope trigger's name (or "Trigger <id>"), and
// "Never used empty trigger" for the trigger of kind none.
std::string getTriggerName(const AppLocalizations& l10n, const AnalysisTrigger& trigger);

// The condition's name, then ": " and its detail when it has one: "Fix Length: 10 s",
// "Start by Trigger: Trigger 3, 1" (the trigger, then the reference input counted from 1),
// "Stop by User".
std::string getRecordStartConditionDescription(const AppLocalizations& l10n, const RecordStartCondition& condition);
std::string getRecordStopConditionDescription(const AppLocalizations& l10n, const RecordStopCondition& condition);

}  // namespace quorvane
