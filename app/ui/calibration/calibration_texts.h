#pragma once
// Texts the calibration screen and its table share.

#include <QString>

#include "app/engine/calibration/calibration_recorder.h"
#include "app/model/preference.h"
#include "app/model/sensitivity.h"

namespace quorvane {

// The unit of the figure a calibration corrects: the linked transducer's (input/measure), else
// the digital input's "/<value> <unit>".
QString calibratingTargetSensitivityUnit(const Sensitivity& sensitivity);
// "--" while the point has no measured level; else the sensitivity it proposes, by the settings'
// number format (the shortest decimal text without settings).
QString calibrationResultText(const Preference* settings, const CalibrationRecorder& recorder,
                              const CalibrationScheduleItem& item);

}  // namespace quorvane
