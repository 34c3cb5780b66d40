/*
 * Carries device change events from the platform to the open watchers: the hub puts a broadcast
 * into the queue of each registered watcher, and the thread inside run hands them to the sink one
 * at a time.
 */
#include "native/platform/sim/sim_device_watcher.h"

#include <algorithm>

namespace brelix::platform::sim {

void SimWatcherHub::add(SimDeviceWatcher* w) {
  std::lock_guard lock(mutex_);
  watchers_.push_back(w);
}

void SimWatcherHub::remove(SimDeviceWatcher* w) {
  std::lock_guard lock(mutex_);
  watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), w), watchers_.end());
}

void SimWatcherHub::broadcast(const DeviceChangeEvent& event) {
  std::lock_guard lock(mutex_);
  for (auto* w : watchers_) w->post(event);
}

size_t SimWatcherHub::openWatchers() const {
  std::lock_guard lock(mutex_);
  return watchers_.size();
}

SimDeviceWatcher::~SimDeviceWatcher() { close(); }

ResultCode SimDeviceWatcher::open(Sink sink) {
  if (failed(openResult_)) return openResult_;
  sink_ = std::move(sink);
  hub_->add(this);
  std::lock_guard lock(mutex_);
  registered_ = true;
  return kResultOk;
}

void SimDeviceWatcher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    // Quitting wins over waiting events, so whatever is still queued is not delivered.
    if (quit_) return;
    DeviceChangeEvent e = std::move(queue_.front());
    queue_.pop_front();
    // The sink runs unlocked, so it may itself call quit.
    lock.unlock();
    if (sink_) sink_(e);
    lock.lock();
  }
}

void SimDeviceWatcher::quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  wake_.notify_all();
}

void SimDeviceWatcher::close() {
  // The hub is called after mutex_ is released: broadcast takes the hub's lock first and then this
  // one, so the opposite order here could deadlock.
  bool wasRegistered;
  {
    std::lock_guard lock(mutex_);
    wasRegistered = registered_;
    registered_ = false;
  }
  if (wasRegistered) hub_->remove(this);
}

void SimDeviceWatcher::post(const DeviceChangeEvent& event) {
  std::lock_guard lock(mutex_);
  queue_.push_back(event);
  wake_.notify_all();
}

}  // namespace brelix::platform::sim
