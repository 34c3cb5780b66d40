/*
 * Builds dialogs from shared parts and opens them without blocking: the caller goes on at once and
 * hears the result through a callback. A confirmation is a question with its answer narrowed to a
 * bool, and a question is a dialog whose result code is turned into a DialogAnswer. Dialogs opened
 * here delete themselves on closing, so a returned pointer is good only until then.
 */
#include "app/ui/shell/kit/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"

namespace quorvane {

void openDialog(QDialog* dialog, std::function<void(int)> onFinished) {
  // Because closing deletes the dialog, it must have been made with new.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  if (onFinished) {
    QObject::connect(dialog, &QDialog::finished, dialog, [onFinished = std::move(onFinished)](int result) {
      safeCall("dialog completion", [&] { onFinished(result); });
    });
  }
  dialog->open();
}

QLabel* addDialogTitle(QWidget* context, QDialog* dialog, QBoxLayout* layout) {
  // The title is read now, so it must be set on the dialog before this call.
  auto* heading = new ElidedLabel(dialog->windowTitle(), dialog);
  heading->setObjectName(QStringLiteral("dialog.title"));
  // style is a copy, so enlarging it leaves the context's scale alone; 16 points become 20.
  TextStyle style = TypeScale::of(context).bodyLarge;
  style.font.setPointSizeF(style.font.pointSizeF() * 1.25);
  style.applyTo(heading);
  layout->addWidget(heading);
  return heading;
}

DialogButtons addDialogButtons(QDialog* dialog, QBoxLayout* layout, const QString& yes, const QString& no) {
  // The row has no parent until addLayout hands it over; the leading stretch takes the spare width
  // and pushes both buttons to the right.
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* noButton = new QPushButton(no, dialog);
  noButton->setObjectName(QStringLiteral("dialog.cancel"));
  noButton->setFlat(true);
  auto* yesButton = new QPushButton(yes, dialog);
  yesButton->setObjectName(QStringLiteral("dialog.ok"));
  yesButton->setFlat(true);
  yesButton->setDefault(true);
  row->addWidget(noButton);
  row->addWidget(yesButton);
  layout->addLayout(row);
  return {noButton, yesButton};
}

QDialog* showQuestionDialog(QWidget* context, const QString& title, const QString& message, const QString& yes,
                            const QString& no, std::function<void(DialogAnswer)> onAnswer) {
  auto* dialog = new QDialog(context);
  dialog->setObjectName(QStringLiteral("dialog.confirm"));
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  auto* heading = new QLabel(title, dialog);
  QFont f = heading->font();
  f.setPointSizeF(f.pointSizeF() * 1.3);
  heading->setFont(f);
  layout->addWidget(heading);
  // A question may name the user's record: wrapped, inside a word when it must, and cut after
  // a few lines.
  auto* text = new ElidedLabel(message, dialog, 6);
  text->setObjectName(QStringLiteral("dialog.message"));
  layout->addWidget(text);
  const DialogButtons buttons = addDialogButtons(dialog, layout, yes, no);
  // Result codes: 0 when closed without a choice, 1 affirmative, 2 negative.
  QObject::connect(buttons.no, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
  QObject::connect(buttons.yes, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
  // Escape ends in 0 and so in dismissed, as does any code other than 1 and 2. This lambda is
  // never an empty function, so openDialog's own test cannot catch an empty onAnswer and it is
  // tested here.
  openDialog(dialog, [onAnswer = std::move(onAnswer)](int result) {
    if (onAnswer) onAnswer(result == 1 ? DialogAnswer::yes : result == 2 ? DialogAnswer::no : DialogAnswer::dismissed);
  });
  return dialog;
}

QDialog* showConfirmDialog(QWidget* context, const QString& title, const QString& message, const QString& yes,
                           const QString& no, std::function<void(bool)> onAnswer) {
  // dismissed and no both become false: the negative button gives 2, then DialogAnswer::no, then
  // false. The wrapper would hide an empty onAnswer from showQuestionDialog, hence the test
  // inside.
  return showQuestionDialog(context, title, message, yes, no, [onAnswer = std::move(onAnswer)](DialogAnswer answer) {
    if (onAnswer) onAnswer(answer == DialogAnswer::yes);
  });
}

}  // namespace quorvane
