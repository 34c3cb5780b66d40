#pragma once
// Dialogs open window-modal with QDialog::open and report through a completion; nothing here
// waits in a nested event loop, so a dialog may open over any screen at any time.

#include <QDialog>

class QBoxLayout;
class QLabel;
class QPushButton;

#include <functional>

namespace quorvane {

// Opens dialog (deleted once closed) and calls onFinished with its result code. Pages wrap
// onFinished in their guard, so an answer that comes after the page left changes nothing.
void openDialog(QDialog* dialog, std::function<void(int result)> onFinished);

// The title line of a dialog ("dialog.title"): its window title in the large body style of
// context's type scale, a quarter larger, added to layout.
QLabel* addDialogTitle(QWidget* context, QDialog* dialog, QBoxLayout* layout);

// The closing row of a dialog, added to layout: the negative button ("dialog.cancel") and the
// affirmative one ("dialog.ok", the default), flat and at the right. The caller connects them.
struct DialogButtons {
  QPushButton* no;
  QPushButton* yes;
};
DialogButtons addDialogButtons(QDialog* dialog, QBoxLayout* layout, const QString& yes, const QString& no);

// How a question was answered: closed without a choice, the negative or the affirmative button.
enum class DialogAnswer { dismissed, no, yes };

// The question dialog: title, message, affirmative and negative buttons ("dialog.ok",
// "dialog.cancel"), for callers that tell a dismissal apart from the negative answer.
QDialog* showQuestionDialog(QWidget* context, const QString& title, const QString& message, const QString& yes,
                            const QString& no, std::function<void(DialogAnswer)> onAnswer);

// The same question, true only for the affirmative button.
QDialog* showConfirmDialog(QWidget* context, const QString& title, const QString& message, const QString& yes,
                           const QString& no, std::function<void(bool)> onAnswer);

}  // namespace quorvane
