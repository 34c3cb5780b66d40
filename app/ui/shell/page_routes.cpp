/*
 * Maps each route to a small function that builds its screen from the RouteArgs. The four
 * measurement entries first turn the args into a shared measurement context. The records entry
 * hands its page services whose analysis hook comes back to this same table for a replay screen,
 * with the same args plus a record and a frame range. The pages are returned as raw pointers from
 * new or fromChoice.
 */
#include "app/ui/shell/page_routes.h"

#include <stdexcept>

#include "app/engine/analysis/analysis_profile.h"
#include "app/ui/calibration/page_calibration.h"
#include "app/ui/calibration/page_calibration_config.h"
#include "app/ui/calibration/page_calibration_schedules.h"
#include "app/ui/manage/page_options.h"
#include "app/ui/manage/page_records.h"
#include "app/ui/manage/page_sensor.h"
#include "app/ui/manage/page_sensors.h"
#include "app/ui/manage/page_triggers.h"
#include "app/ui/measure/page_acoustic.h"
#include "app/ui/measure/page_vibration.h"

namespace quorvane {

namespace {

MeasureContext measureContext(const RouteArgs& a) {
  // A null permission or wake lock service has a meaning of its own, a null scheduler has none. It
  // is refused here, before a page is constructed with it.
  if (!a.scheduler) throw std::invalid_argument("a measurement screen needs the window's scheduler");
  MeasureContext context;
  context.scheduler = a.scheduler;
  context.permissions = a.permissions;
  context.wakeLock = a.wakeLock;
  // Captures nothing: the page works on the preference and profile handed in at the call, not on
  // those in the RouteArgs.
  context.makeOptionsPage = [](Preference& preference, AnalysisProfile& profile) -> Page* {
    return new OptionsPage(preference, profile);
  };
  context.makeTriggersPage = [](AnalysisTriggers& triggers) -> Page* { return new TriggersPage(triggers); };
  return context;
}

// The record viewer opens the analysis screens through this table.
RecordServices recordServices(const RouteArgs& base) {
  RecordServices services = RecordServices::desktop();
  // base is captured by copy because the hook runs after the factory has returned, when a
  // reference to its args could dangle. The copy also keeps the shared databases alive as long as
  // the hook.
  services.openAnalysis = [base](OfflineAnalysis mode, std::shared_ptr<DbRecord> record, int64_t from,
                                 int64_t to) -> Page* {
    // Not a re-entry into the table's initialization: the hook is made by the records factory,
    // which can only be reached through the finished table.
    const PageFactories& factories = standardPageFactories();
    // A mode other than vibration goes to the acoustic replay.
    auto it = factories.find(mode == OfflineAnalysis::vibration ? Route::vibrationOffline : Route::acousticOffline);
    if (it == factories.end()) return nullptr;
    RouteArgs args = base;
    args.record = std::move(record);
    // The range is passed on unchanged, so 0 and -1 replay the whole record.
    args.startFrame = from;
    args.endFrame = to;
    return it->second(args);
  };
  return services;
}

}  // namespace

// The static table is built once, on the first call, and the reference stays valid until the
// program ends. A map holds one entry per route, so a second entry for the same route would not be
// kept. Callers must set preference and profile for the options route, and profile for triggers.
const PageFactories& standardPageFactories() {
  // One line per screen.
  static const PageFactories factories{
      {Route::options, [](const RouteArgs& a) -> Page* { return new OptionsPage(*a.preference, *a.profile); }},
      {Route::calibration,
       [](const RouteArgs& a) -> Page* {
         return CalibrationPage::fromChoice(a.source, a.sensorManager, a.calibrationChoice, a.permissions, a.wakeLock);
       }},
      {Route::calibrationConfig, [](const RouteArgs& a) -> Page* { return new CalibrationConfigPage(a.source); }},
      {Route::calibrationSchedules, [](const RouteArgs&) -> Page* { return new CalibrationSchedulesPage(); }},
      {Route::sensors, [](const RouteArgs& a) -> Page* { return new SensorsPage(a.dbSensorSource); }},
      {Route::sensorEditor, [](const RouteArgs& a) -> Page* { return new SensorPage(a.dbSensorSource, a.source); }},
      {Route::records, [](const RouteArgs& a) -> Page* { return new RecordsPage(a.dbRecords, recordServices(a)); }},
      {Route::triggers, [](const RouteArgs& a) -> Page* { return new TriggersPage(a.profile->triggers); }},
      {Route::vibration,
       [](const RouteArgs& a) -> Page* {
         return new VibrationPage(measureContext(a), a.dbRecords, a.sensorManager, a.source);
       }},
      {Route::acoustic,
       [](const RouteArgs& a) -> Page* {
         return new AcousticPage(measureContext(a), a.dbRecords, a.sensorManager, a.source);
       }},
      {Route::vibrationOffline,
       [](const RouteArgs& a) -> Page* {
         // The record is dereferenced in the next step, so a missing one has to stop here.
         if (!a.record) throw std::invalid_argument("no record to replay");
         return new VibrationOfflinePage(measureContext(a), *a.record, a.startFrame, a.endFrame);
       }},
      {Route::acousticOffline,
       [](const RouteArgs& a) -> Page* {
         if (!a.record) throw std::invalid_argument("no record to replay");
         return new AcousticOfflinePage(measureContext(a), *a.record, a.startFrame, a.endFrame);
       }},
  };
  return factories;
}

}  // namespace quorvane
