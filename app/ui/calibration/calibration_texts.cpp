#include "app/ui/calibration/calibration_texts.h"

#include "app/model/transducer.h"
#include "app/ui/measure/view_support.h"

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

}  // namespace quorvane
