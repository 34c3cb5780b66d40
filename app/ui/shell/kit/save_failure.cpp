#include "app/ui/shell/kit/save_failure.h"

#include "app/l10n/app_localizations.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

QString saveFailureText(const std::string& reason) {
  const auto& l10n = AppLocalizations::active();
  const std::string_view head = l10n.text("Save failed", "保存失败");
  QString text = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));
  if (reason.empty()) return text;
  return text + QStringLiteral(": ") + QString::fromStdString(reason);
}

bool reportSaveResult(const QWidget* context, const FileWriteResult& result) {
  if (result.ok) return true;
  WidgetNotification::show(context, saveFailureText(result.error));
  return false;
}

}  // namespace quorvane
