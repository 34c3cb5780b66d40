#include "app/ui/shell/kit/save_failure.h"

#include "app/l10n/ui_text.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

QString saveFailureText(const std::string& reason) {
  QString text = tr2("Save failed", "保存失败");
  if (reason.empty()) return text;
  return text + QStringLiteral(": ") + QString::fromStdString(reason);
}

bool reportSaveResult(const QWidget* context, const FileWriteResult& result) {
  if (result.ok) return true;
  WidgetNotification::show(context, saveFailureText(result.error));
  return false;
}

}  // namespace quorvane
