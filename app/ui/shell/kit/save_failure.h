#pragma once
// What the openers of the settings screens do with the answer of a save: a write that did not
// reach the disk is told to the user as a notice with its reason, never passed over.

#include <QString>
#include <functional>

#include "app/l10n/app_localizations.h"
#include "app/model/atomic_file.h"
#include "app/model/json_file.h"

class QWidget;

namespace quorvane {

// "Save failed: <reason>" in the active language; only "Save failed" when there is no reason.
QString saveFailureText(const UserText& reason);
// The same form for a screen's own failure text: "<failed>: <reason>", failed alone without one.
QString saveFailureText(TextPair failed, const UserText& reason);

// The cause of a failed save for the user (empty when it has none); its English error, which names
// the files written (a temporary one among them), goes to the log.
UserText failureCause(const FileWriteResult& result);

// Shows the notice on the window that holds context when result failed. True when it succeeded.
bool reportSaveResult(const QWidget* context, const FileWriteResult& result);

// What hears a save written on the program's writer: once the write is done, its outcome told as
// reportSaveResult tells it, on the window that holds context (the window it was in when context
// is gone by then, so a page that closed meanwhile still has its failure told); then (may be
// null) hears whether it succeeded.
JsonFile::WriteDone reportingSave(const QWidget* context, std::function<void(bool saved)> then = nullptr);

}  // namespace quorvane
