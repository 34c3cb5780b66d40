/*
 * Turns the outcome of a save into a notice. reportingSave builds the callback for a later write,
 * which passes through reportSaveResult and failureCause to saveFailureText; a successful save
 * shows nothing.
 */
#include "app/ui/shell/kit/save_failure.h"

#include <QPointer>
#include <QWidget>

#include "app/l10n/ui_text.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

QString saveFailureText(const UserText& reason) { return saveFailureText({"Save failed", "保存失败"}, reason); }

QString saveFailureText(TextPair failed, const UserText& reason) {
  if (reason.empty()) return tr2(failed);
  return tr2(UserText{std::string(failed.en) + ": " + reason.en, std::string(failed.zh) + "：" + reason.zh});
}

UserText failureCause(const FileWriteResult& result) {
  if (result.ok) return {};
  if (!result.error.empty()) qWarning("save failed: %s", result.error.c_str());
  // Stays empty only when neither a reason nor an error was given, which leaves the failure text
  // without a colon.
  return result.reason.empty() && result.error.empty() ? UserText{} : result.told();
}

bool reportSaveResult(const QWidget* context, const FileWriteResult& result) {
  if (result.ok) return true;
  WidgetNotification::show(context, saveFailureText(failureCause(result)));
  return false;
}

JsonFile::WriteDone reportingSave(const QWidget* context, std::function<void(bool saved)> then) {
  // The window is looked up now, because it cannot be reached through context once that is
  // deleted.
  return [shown = QPointer<const QWidget>(context),
          window = QPointer<const QWidget>(context ? context->window() : nullptr),
          then = std::move(then)](const FileWriteResult& result) {
    const QWidget* on = shown ? shown.data() : window.data();
    const bool saved = reportSaveResult(on, result);
    if (then) then(saved);
  };
}

}  // namespace quorvane
