#include "app/ui/shell/kit/kept_aside_notices.h"

#include <QPointer>
#include <filesystem>
#include <memory>

#include "app/l10n/ui_text.h"
#include "app/model/json_file.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

namespace {
// The listener installed last, so an older one going away leaves it in place.
const KeptAsideNotices* installed = nullptr;
}  // namespace

QString keptAsideText(const std::string& path, const std::string& keptAs, const UserText& why) {
  if (keptAs.empty()) {
    return tr2("%1 could not be used (%2); it was left as it is, and changes cannot be saved to it until it is "
               "replaced by a regular file or removed",
               "%1 无法使用（%2），已保持原样；在将其换成普通文件或删除之前，无法向其保存更改")
        .arg(qs(path), tr2(why));
  }
  // The path is written once: a file kept beside itself is named by its new name alone.
  const std::filesystem::path kept(keptAs);
  if (kept.parent_path() == std::filesystem::path(path).parent_path()) {
    return tr2("%1 could not be used (%2); it was kept aside in the same folder as %3",
               "%1 无法使用（%2），已在同一文件夹中另存为 %3")
        .arg(qs(path), tr2(why), qs(kept.filename().string()));
  }
  return tr2("%1 could not be used (%2); it was kept aside as %3", "%1 无法使用（%2），已另存为 %3")
      .arg(qs(path), tr2(why), qs(keptAs));
}

KeptAsideNotices::KeptAsideNotices(Navigator* navigator) : QObject(navigator), navigator_(navigator) {
  installed = this;
  QPointer<Navigator> target(navigator_);
  setKeptAsideListener([target](const std::string& path, const std::string& keptAs, const UserText& why) {
    if (target) target->notifications()->enqueue(keptAsideText(path, keptAs, why));
  });
}

KeptAsideNotices::~KeptAsideNotices() {
  if (installed != this) return;
  installed = nullptr;
  setKeptAsideListener(nullptr);
}

}  // namespace quorvane
