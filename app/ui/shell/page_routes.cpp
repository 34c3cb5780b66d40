#include "app/ui/shell/page_routes.h"

#include "app/engine/analysis/analysis_profile.h"
#include "app/ui/calibration/page_calibration.h"
#include "app/ui/calibration/page_calibration_config.h"
#include "app/ui/calibration/page_calibration_schedules.h"
#include "app/ui/manage/page_options.h"
#include "app/ui/manage/page_sensor.h"
#include "app/ui/manage/page_sensors.h"
#include "app/ui/manage/page_triggers.h"

namespace quorvane {

const PageFactories& standardPageFactories() {
  // One line per screen.
  static const PageFactories factories{
      {Route::options, [](const RouteArgs& a) -> Page* { return new OptionsPage(*a.preference, *a.profile); }},
      {Route::calibration,
       [](const RouteArgs& a) -> Page* {
         return CalibrationPage::fromChoice(a.source, a.sensorManager, a.calibrationChoice);
       }},
      {Route::calibrationConfig, [](const RouteArgs& a) -> Page* { return new CalibrationConfigPage(a.source); }},
      {Route::calibrationSchedules, [](const RouteArgs&) -> Page* { return new CalibrationSchedulesPage(); }},
      {Route::sensors, [](const RouteArgs& a) -> Page* { return new SensorsPage(a.dbSensorSource); }},
      {Route::sensorEditor, [](const RouteArgs& a) -> Page* { return new SensorPage(a.dbSensorSource, a.source); }},
      {Route::triggers, [](const RouteArgs& a) -> Page* { return new TriggersPage(a.profile->triggers); }},
  };
  return factories;
}

}  // namespace quorvane
