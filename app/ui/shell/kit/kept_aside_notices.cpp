#include "app/ui/shell/kit/kept_aside_notices.h"

#include <QPointer>
#include <memory>

#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/json_file.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

namespace {
// The listener installed last, so an older one going away leaves it in place.
const KeptAsideNotices* installed = nullptr;
}  // namespace

QString keptAsideText(const std::string& path, const std::string& keptAs, const std::string& why) {
  const auto& l10n = AppLocalizations::active();
  return qs(l10n.text("%1 could not be used (%2); it was kept aside as %3", "%1 无法使用（%2），已另存为 %3"))
      .arg(qs(path), qs(why), qs(keptAs));
}

KeptAsideNotices::KeptAsideNotices(Navigator* navigator) : QObject(navigator), navigator_(navigator) {
  installed = this;
  QPointer<Navigator> target(navigator_);
  setKeptAsideListener([target](const std::string& path, const std::string& keptAs, const std::string& why) {
    if (target) target->notifications()->enqueue(keptAsideText(path, keptAs, why));
  });
}

KeptAsideNotices::~KeptAsideNotices() {
  if (installed != this) return;
  installed = nullptr;
  setKeptAsideListener(nullptr);
}

}  // namespace quorvane
