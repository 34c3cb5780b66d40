/*
 * Turns the plug-in's device lists into sources and tells the listeners how each list compares
 * with the current source. A plug or removal report passes through scheduleRecheck,
 * checkForSensorChange and loadSensors to decide, which ends in notify. Reports arrive only once
 * loadSensors has handed over its callback. Callbacks that use the manager hold alive_ weakly and
 * test it before touching a member.
 */
#include "app/engine/sensor/sensor_manager.h"

#include <algorithm>
#include <iostream>

#include "app/model/db_transducers.h"

namespace quorvane {

SensorManager::SensorManager(std::shared_ptr<DBSensorSourceFile> dbSensorSource, Scheduler& scheduler)
    : db_(std::move(dbSensorSource)), scheduler_(scheduler) {}

SensorManager::~SensorManager() = default;

namespace {

void reportListChange(const char* what) {
  std::cerr << "SensorManager: a listener was " << what << " during a notification\n";
}

}  // namespace

void SensorManager::addListener(SensorListener* listener) {
  if (!listener) return;
  if (notifying_ > 0) reportListChange("added");
  listeners_.push_back(listener);
}

void SensorManager::removeListener(SensorListener* listener) {
  if (notifying_ > 0) reportListChange("removed");
  // Drops every entry of this pointer, so one call is enough for a listener added twice.
  std::erase(listeners_, listener);
}

void SensorManager::notify(const std::function<void(SensorListener&)>& call) {
  // The listeners of this moment, each only while it is still registered.
  const std::vector<SensorListener*> snapshot = listeners_;
  // A listener may destroy the manager from inside its call. This local then tells so without
  // reading a member, and the early return skips the decrement because notifying_ is gone too.
  std::weak_ptr<char> alive = alive_;
  ++notifying_;
  for (SensorListener* listener : snapshot) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
    call(*listener);
    if (alive.expired()) return;
  }
  --notifying_;
}

void SensorManager::scheduleRecheck() {
  // The key lets a fired timer drop its own entry only, so two reports close together give two
  // separate rechecks.
  const uint64_t key = nextRecheck_++;
  std::weak_ptr<char> alive = alive_;
  TimerId id = scheduler_.singleShot(kRecheckDelay, [this, alive, key] {
    if (alive.expired()) return;
    rechecks_.erase(key);
    checkForSensorChange();
  });
  rechecks_.emplace(key, ScopedTimer(scheduler_, id));
}

void SensorManager::loadSensors(SourcesCallback onSources) {
  std::weak_ptr<char> alive = alive_;
  brelix_.getBrelixDevices(
      [this, alive](const std::string&, int) {
        if (!alive.expired()) scheduleRecheck();
      },
      [this, alive, onSources = std::move(onSources)](std::vector<BrelixDevice> devices) {
        if (alive.expired()) return;
        DbTransducers transducers;
        std::vector<Source> sources;
        sources.reserve(devices.size());
        for (auto& device : devices) {
          auto source = std::make_shared<SensorSource>();
          source->fromBrelixDevice(std::make_shared<const BrelixDevice>(std::move(device)), *db_, transducers);
          sources.push_back(std::move(source));
        }
        if (onSources) onSources(std::move(sources));
      });
}

void SensorManager::setCurrentSensorSource(Source source) {
  // Compares objects, not identities: a freshly loaded source of the same device counts as a
  // change and is announced.
  if (source == current_) return;
  current_ = std::move(source);
  currentSensorLost_ = false;
  // Keeps the announced source alive and the same for every listener, even if one of them sets
  // another.
  Source now = current_;
  notify([&](SensorListener& l) { l.onSensorChanged(now); });
}

void SensorManager::checkForSensorChange(std::function<void()> done) {
  std::weak_ptr<char> alive = alive_;
  loadSensors([this, alive, done = std::move(done)](std::vector<Source> sources) {
    decide(sources);
    if (done && !alive.expired()) done();
  });
}

// The order of the cases matters. A current microphone that is still listed, with a sensor beside
// it, gives onSensorsFound at every check. Without a current source that call comes even for an
// empty list. With the current sensor gone and only microphones left, the first check gives
// onCurSensorLost and later ones stay silent until the mark is cleared.
void SensorManager::decide(const std::vector<Source>& sources) {
  bool found = false;
  bool others = false;
  const std::string wanted = current_ ? current_->identifier() : std::string();
  for (const auto& source : sources) {
    if (current_ && source->identifier() == wanted) found = true;
    if (source->deviceType != DeviceType::Mic) others = true;
  }
  if (found && current_->deviceType == DeviceType::Mic && others) {
    currentSensorLost_ = false;
    notify([](SensorListener& l) { l.onSensorsFound(); });
  } else if (found) {
    if (currentSensorLost_) {
      currentSensorLost_ = false;
      notify([](SensorListener& l) { l.onCurSensorFound(); });
    }
  } else if (!current_ || others) {
    notify([](SensorListener& l) { l.onSensorsFound(); });
  } else if (!currentSensorLost_) {
    currentSensorLost_ = true;
    notify([](SensorListener& l) { l.onCurSensorLost(); });
  }
}

void SensorManager::updateCurSensorSettings() {
  if (!current_) return;
  db_->query(*current_);
  DbTransducers transducers;
  current_->loadTransducersFromDB(transducers);
  Source now = current_;
  notify([&](SensorListener& l) { l.onSensorChanged(now); });
}

void SensorManager::getPlatform(std::function<void(std::string)> onText) {
  // Both callbacks need the one moved function, so they share it; an empty function is passed
  // over.
  auto answer = std::make_shared<std::function<void(std::string)>>(std::move(onText));
  brelix_.getPlatformVersion(
      [answer](std::optional<std::string> version) {
        if (*answer) (*answer)(version.value_or(""));
      },
      [answer](const ChannelError&) {
        if (*answer) (*answer)("");
      });
}

}  // namespace quorvane
