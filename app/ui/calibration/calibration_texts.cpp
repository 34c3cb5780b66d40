/*
 * Turns sensitivities and calibration points into the strings shown on screen, and opens the
 * page's questions. Nothing is kept between calls, so a text follows the settings and results as
 * they are when it is asked for.
 */
#include "app/ui/calibration/calibration_texts.h"

#include <QDialog>

#include "app/l10n/ui_text.h"
#include "app/model/transducer.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/format_value.h"

namespace quorvane {

QString calibratingTargetSensitivityUnit(const Sensitivity& sensitivity) {
  // The transducer pointers are followed only behind this test.
  if (sensitivity.isTransducerValid()) return qs(sensitivity.transducer->transducer->unit());
  return qs(sensitivity.digitalInput.unitShown());
}

QString calibrationResultText(const Preference* settings, const CalibrationRecorder& recorder,
                              const CalibrationScheduleItem& item) {
  // A result of exactly 0 marks a point not measured yet, so the recorder is not asked for its
  // sensitivity.
  if (item.result == 0) return QStringLiteral("--");
  return formatValue(settings, recorder.getCalibratedSensitivity(item));
}

void askNotification(QWidget* context, const QString& message, const QString& yes, const QString& no,
                     std::function<void(DialogAnswer)> onAnswer) {
  QDialog* dialog = showQuestionDialog(context, tr2("Notification", "注意"), message, yes, no, std::move(onAnswer));
  dialog->setObjectName(QStringLiteral("dialog.question"));
}

}  // namespace quorvane
