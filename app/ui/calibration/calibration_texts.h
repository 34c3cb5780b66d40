#pragma once
// Texts the calibration screen and its table share.

#include <QString>

#include <functional>

#include "app/engine/calibration/calibration_recorder.h"
#include "app/model/preference.h"
#include "app/model/sensitivity.h"
#include "app/ui/shell/kit/dialogs.h"

class QWidget;

namespace quorvane {

// The unit of the figure a calibration corrects: the linked transducer's (input/measure), else
// the digital input's "/<value> <unit>".
QString calibratingTargetSensitivityUnit(const Sensitivity& sensitivity);
// "--" while the point has no measured level; else the sensitivity it proposes, by the settings'
// number format (the shortest decimal text without settings).
QString calibrationResultText(const Preference* settings, const CalibrationRecorder& recorder,
                              const CalibrationScheduleItem& item);

// A "Notification" question whose dismissal is told apart from the negative button
// ("dialog.cancel") and the affirmative one ("dialog.ok"). The dialog is "dialog.question".
void askNotification(QWidget* context, const QString& message, const QString& yes, const QString& no,
                     std::function<void(DialogAnswer)> onAnswer);

}  // namespace quorvane
