#pragma once
// What the sensor manager tells the screens about the connected sensors.

#include <functional>
#include <memory>
#include <utility>

namespace quorvane {

class SensorSource;

class SensorListener {
 public:
  virtual ~SensorListener() = default;
  // A new current source (or none), or new settings of the current one.
  virtual void onSensorChanged(const std::shared_ptr<SensorSource>& source) = 0;
  // The device list changed in a way the user may want to choose from.
  virtual void onSensorsFound() = 0;
  // The current sensor is gone and only microphones are left.
  virtual void onCurSensorLost() = 0;
  // The lost current sensor is back.
  virtual void onCurSensorFound() = 0;
};

// Runs one callback when the current sensor is lost; the screens that sample use it to stop.
class SensorLostListener : public SensorListener {
 public:
  explicit SensorLostListener(std::function<void()> onLost) : onLost_(std::move(onLost)) {}

  void onSensorChanged(const std::shared_ptr<SensorSource>&) override {}
  void onSensorsFound() override {}
  void onCurSensorLost() override {
    if (onLost_) onLost_();
  }
  void onCurSensorFound() override {}

 private:
  std::function<void()> onLost_;
};

}  // namespace quorvane
