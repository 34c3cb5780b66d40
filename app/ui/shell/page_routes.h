#pragma once
// The screens the home screen and the current-sensor bar open, one factory per screen. A screen
// that is not built yet has no entry: its button still checks the sensor and then opens nothing.

#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

namespace quorvane {

class AnalysisProfile;
class DbRecordFile;
class DBSensorSourceFile;
class Page;
class Preference;
class SensorManager;
class SensorSource;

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
};

// Everything a factory may hand to its screen; what a route does not use stays empty. The
// services are the home screen's own, handed by reference for the program's life.
struct RouteArgs {
  std::shared_ptr<DbRecordFile> dbRecords;
  SensorManager* sensorManager = nullptr;
  std::shared_ptr<DBSensorSourceFile> dbSensorSource;
  std::shared_ptr<SensorSource> source;  // the sensor the screen works with
  Preference* preference = nullptr;      // options
  AnalysisProfile* profile = nullptr;    // options, triggers
  QVariantMap calibrationChoice;         // calibration: the set-up screen's answer
};

using PageFactory = std::function<Page*(const RouteArgs& args)>;
using PageFactories = std::map<Route, PageFactory>;

// The program's screens, one entry each.
const PageFactories& standardPageFactories();

}  // namespace quorvane
