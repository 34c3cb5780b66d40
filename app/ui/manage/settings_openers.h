#pragma once
// How the home drawer and the measurement screens open the settings screens: the screen goes on
// the stack, and once it has closed the edited objects are saved; a save that fails is shown as
// a notice with its reason. afterSave runs last (a measurement screen starts sampling again).

#include <functional>

#include "app/engine/analysis/analysis_profile.h"
#include "app/model/preference.h"

namespace quorvane {

class Navigator;
class Page;

// Options: saves the settings, then the analysis profile.
Page* openOptionsPage(Navigator& navigator, Preference& preference, AnalysisProfile& profile,
                      std::function<void()> afterSave = nullptr);
// Triggers: saves the analysis profile.
Page* openTriggersPage(Navigator& navigator, AnalysisProfile& profile, std::function<void()> afterSave = nullptr);

}  // namespace quorvane
