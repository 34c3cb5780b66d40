/*
 * Opens a settings page on the navigator's stack and leaves the saving to the callback that runs
 * when the page closes. The page works on the caller's own objects, which the callback then saves,
 * so these must outlive the page.
 */
#include "app/ui/manage/settings_openers.h"

#include <QPointer>

#include "app/ui/manage/page_options.h"
#include "app/ui/manage/page_triggers.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/save_failure.h"

namespace quorvane {

Page* openOptionsPage(Navigator& navigator, Preference& preference, AnalysisProfile& profile,
                      std::function<void()> afterSave) {
  auto* page = new OptionsPage(preference, profile);
  QPointer<QWidget> window = navigator.window();
  navigator.push(page, [window, &preference, &profile, afterSave = std::move(afterSave)](PageResult) {
    // Both saves run whatever the first one returns, so a failed settings save does not hold back
    // the profile.
    reportSaveResult(window, preference.save());
    reportSaveResult(window, profile.save());
    if (afterSave) afterSave();
  });
  return page;
}

Page* openTriggersPage(Navigator& navigator, AnalysisProfile& profile, std::function<void()> afterSave) {
  auto* page = new TriggersPage(profile.triggers);
  QPointer<QWidget> window = navigator.window();
  navigator.push(page, [window, &profile, afterSave = std::move(afterSave)](PageResult) {
    reportSaveResult(window, profile.save());
    if (afterSave) afterSave();
  });
  return page;
}

}  // namespace quorvane
