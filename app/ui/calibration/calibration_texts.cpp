#include "app/ui/calibration/calibration_texts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/transducer.h"
#include "app/ui/measure/view_support.h"
#include "app/ui/shell/kit/dialogs.h"

namespace quorvane {

QString calibratingTargetSensitivityUnit(const Sensitivity& sensitivity) {
  if (sensitivity.isTransducerValid()) return ui::qs(sensitivity.transducer->transducer->unit());
  return ui::qs(sensitivity.digitalInput.unitShown());
}

QString calibrationResultText(const Preference* settings, const CalibrationRecorder& recorder,
                              const CalibrationScheduleItem& item) {
  if (item.result == 0) return QStringLiteral("--");
  return ui::formatValue(settings, recorder.getCalibratedSensitivity(item));
}

void askNotification(QWidget* context, const QString& message, const QString& yes, const QString& no,
                     std::function<void(DialogAnswer)> onAnswer) {
  auto* dialog = new QDialog(context);
  dialog->setObjectName(QStringLiteral("dialog.question"));
  const QString title = ui::tr2("Notification", "注意");
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(new QLabel(title, dialog));
  auto* text = new QLabel(message, dialog);
  text->setObjectName(QStringLiteral("dialog.message"));
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* noButton = new QPushButton(no, dialog);
  noButton->setObjectName(QStringLiteral("dialog.cancel"));
  noButton->setFlat(true);
  auto* yesButton = new QPushButton(yes, dialog);
  yesButton->setObjectName(QStringLiteral("dialog.ok"));
  yesButton->setFlat(true);
  yesButton->setDefault(true);
  buttons->addWidget(noButton);
  buttons->addWidget(yesButton);
  layout->addLayout(buttons);
  QObject::connect(noButton, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
  QObject::connect(yesButton, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
  openDialog(dialog, [onAnswer = std::move(onAnswer)](int result) {
    onAnswer(result == 1 ? DialogAnswer::yes : result == 2 ? DialogAnswer::no : DialogAnswer::dismissed);
  });
}

}  // namespace quorvane
