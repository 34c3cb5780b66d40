#pragma once
// Builds the sources of the connected devices, keeps the current source, re-checks the device
// list one second after every plug or removal the plug-in reports, and tells its listeners what
// changed. Lives on the UI thread for the program's life.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/engine/sensor/sensor_listener.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/brelix.h"
#include "app/model/scheduler.h"

namespace quorvane {

class SensorManager {
 public:
  using Source = std::shared_ptr<SensorSource>;
  using SourcesCallback = std::function<void(std::vector<Source> sources)>;

  // How long after a plug or removal report the device list is checked again.
  static constexpr Scheduler::Duration kRecheckDelay{1000};

  SensorManager(std::shared_ptr<DBSensorSourceFile> dbSensorSource, Scheduler& scheduler);
  ~SensorManager();
  SensorManager(const SensorManager&) = delete;
  SensorManager& operator=(const SensorManager&) = delete;

  // Listeners are not owned; a listener removes itself before it goes away. Changing the list
  // from inside a notification is a fault of the caller: it is logged and takes effect at once
  // (a removed listener hears nothing more, an added one hears from the next notification on).
  void addListener(SensorListener* listener);
  void removeListener(SensorListener* listener);

  // The sources of the connected devices with their stored settings, in the plug-in's order.
  // Installs the plug and removal callback. Changes nothing of the manager's state.
  void loadSensors(SourcesCallback onSources);

  const Source& currentSensorSource() const { return current_; }
  // Setting the object already current does nothing; otherwise it becomes current, the lost
  // mark is cleared and every listener hears onSensorChanged.
  void setCurrentSensorSource(Source source);
  bool currentSensorLost() const { return currentSensorLost_; }

  // Lists the devices again and tells the listeners what changed; `done` runs afterwards.
  void checkForSensorChange(std::function<void()> done = nullptr);
  // Reads the current source's stored settings and linked transducers again, then every
  // listener hears onSensorChanged.
  void updateCurSensorSettings();
  // The plug-in's platform text, or "" when it answers nothing.
  void getPlatform(std::function<void(std::string)> onText);

  DBSensorSourceFile& dbSensorSource() { return *db_; }

 private:
  void scheduleRecheck();
  void decide(const std::vector<Source>& sources);
  void notify(const std::function<void(SensorListener&)>& call);

  std::shared_ptr<DBSensorSourceFile> db_;
  Scheduler& scheduler_;
  Brelix brelix_;
  Source current_;
  std::vector<SensorListener*> listeners_;
  bool currentSensorLost_ = true;
  int notifying_ = 0;
  std::map<uint64_t, ScopedTimer> rechecks_;  // one per report, until it fires
  uint64_t nextRecheck_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>();  // callbacks hold it weakly
};

}  // namespace quorvane
