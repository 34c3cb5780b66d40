#pragma once
// The screens the home screen and the current-sensor bar open: one factory per route, every route
// in the program's table.

#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace quorvane {

class AnalysisProfile;
class DbRecord;
class DbRecordFile;
class DBSensorSourceFile;
class Page;
class PermissionService;
class Preference;
class Scheduler;
class SensorManager;
class SensorSource;
class WakeLockService;

enum class Route {
  vibration,             // live vibration screen
  acoustic,              // live acoustic screen
  records,               // record list
  calibrationConfig,     // calibration set-up; answers {"schedule", "inputs"}
  calibration,           // calibration run
  sensors,               // sensor list
  sensorEditor,          // the current sensor's editor
  triggers,              // trigger list
  calibrationSchedules,  // schedule list
  options,               // options screen
  vibrationOffline,      // a record replayed on the vibration screen
  acousticOffline,       // a record replayed on the acoustic screen (the last route)
};

// Everything a factory may hand to its screen; what a route does not use stays empty. The
// services are the home screen's own, handed by reference for the program's life.
struct RouteArgs {
  std::shared_ptr<DbRecordFile> dbRecords;
  SensorManager* sensorManager = nullptr;
  std::shared_ptr<DBSensorSourceFile> dbSensorSource;
  std::shared_ptr<SensorSource> source;      // the sensor the screen works with
  Preference* preference = nullptr;          // options
  AnalysisProfile* profile = nullptr;        // options, triggers
  QVariantMap calibrationChoice;             // calibration: the set-up screen's answer
  Scheduler* scheduler = nullptr;            // the measurement screens' clock
  PermissionService* permissions = nullptr;  // null: everything granted
  WakeLockService* wakeLock = nullptr;       // null: the display is not kept awake
  // Replays: the record and its frame range (end -1: to the end of the record).
  std::shared_ptr<DbRecord> record;
  int64_t startFrame = 0;
  int64_t endFrame = -1;
};

using PageFactory = std::function<Page*(const RouteArgs& args)>;
using PageFactories = std::map<Route, PageFactory>;

// The program's screens, one entry each.
const PageFactories& standardPageFactories();

}  // namespace quorvane
