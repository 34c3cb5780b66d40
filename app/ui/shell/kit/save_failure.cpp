#include "app/ui/shell/kit/save_failure.h"

#include <QPointer>
#include <QWidget>

#include "app/l10n/ui_text.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

QString saveFailureText(const UserText& reason) {
  if (reason.empty()) return tr2("Save failed", "保存失败");
  return tr2(fillText({"Save failed: %1", "保存失败：%1"}, {reason}));
}

bool reportSaveResult(const QWidget* context, const FileWriteResult& result) {
  if (result.ok) return true;
  // The error names the files written (a temporary one among them) and is English: the log's.
  if (!result.error.empty()) qWarning("save failed: %s", result.error.c_str());
  WidgetNotification::show(context,
                           saveFailureText(result.reason.empty() && result.error.empty() ? UserText{} : result.told()));
  return false;
}

JsonFile::WriteDone reportingSave(const QWidget* context, std::function<void(bool saved)> then) {
  return [shown = QPointer<const QWidget>(context),
          window = QPointer<const QWidget>(context ? context->window() : nullptr),
          then = std::move(then)](const FileWriteResult& result) {
    const QWidget* on = shown ? shown.data() : window.data();
    const bool saved = reportSaveResult(on, result);
    if (then) then(saved);
  };
}

}  // namespace quorvane
