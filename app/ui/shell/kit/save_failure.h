#pragma once
// What the openers of the settings screens do with the answer of a save: a write that did not
// reach the disk is told to the user as a notice with its reason, never passed over.

#include <QString>

#include "app/model/atomic_file.h"

class QWidget;

namespace quorvane {

// "Save failed: <reason>" in the active language; only "Save failed" when there is no reason.
QString saveFailureText(const UserText& reason);

// Shows the notice on the window that holds context when result failed. True when it succeeded.
bool reportSaveResult(const QWidget* context, const FileWriteResult& result);

}  // namespace quorvane
