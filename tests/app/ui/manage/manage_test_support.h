#pragma once
// Presses on the settings screens the way a user makes them: a row opens its dialog, a choice
// or a typed text closes it.

#include <QString>
#include <QStringList>

#include "tests/support/ui_harness.h"

namespace quorvane::testing {

// The value line of a field row (or "" when there is no such row).
QString rowValue(const UiHarness& ui, const QString& row);
QString rowLabel(const UiHarness& ui, const QString& row);
// Opens the row's selection dialog and answers its option texts; the dialog is dismissed.
QStringList offeredTexts(UiHarness& ui, const QString& row);
// The text of the marked option in the row's dialog (dismissed again), "" when none is marked.
QString markedText(UiHarness& ui, const QString& row);
// Opens the row's selection dialog and taps the option with this text; false when it is not offered.
bool choose(UiHarness& ui, const QString& row, const QString& option);
// Opens the row's entry dialog, replaces its text and presses OK. The field and button names
// are those of the screen's dialog.
bool enter(UiHarness& ui, const QString& row, const QString& text, const QString& field = "dialog.text",
           const QString& ok = "dialog.ok");
// Closes the dialog on top as Escape does.
void dismiss(UiHarness& ui);

}  // namespace quorvane::testing
