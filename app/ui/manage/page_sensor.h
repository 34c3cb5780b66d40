#pragma once
// The editor of one sensor: its name, which inputs are enabled, the calibration result of each
// input's digital sensitivity (shown, deleted, or reset to the device's factory value) and, on a
// signal conditioner, the transducer each input is linked to. Works on a copy of the source; a
// save writes the copy back into the source and stores it in the sensor list. Answers nothing.
//
// Object names: "sensor.icon", "sensor.name", "sensor.manufacture", "sensor.modelSN",
// "sensor.channels", "sensor.enabled<n>", "sensor.input<n>", "sensor.input<n>.date",
// "sensor.input<n>.reset", "sensor.transducer<n>", "sensor.transducer<n>.date", "sensor.save"
// (n counted from 1).

#include <QScrollArea>
#include <QString>

#include <functional>
#include <memory>
#include <set>

#include "app/engine/sensor/sensor_source.h"
#include "app/model/atomic_file.h"
#include "app/ui/shell/kit/page.h"

class QVBoxLayout;

namespace quorvane {

class DBSensorSourceFile;

class SensorPage : public Page {
  Q_OBJECT
 public:
  SensorPage(std::shared_ptr<DBSensorSourceFile> database, std::shared_ptr<SensorSource> source,
             QWidget* parent = nullptr);

  // The picture of a source by its kind: the asset name and its size in pixels.
  struct Icon {
    QString name;
    int size = 0;
  };
  static Icon iconOf(DeviceType type);

  bool isSaveAble() const { return source_->deviceType != DeviceType::Mic; }
  bool changed() const { return changed_; }
  const SensorSource& sensorSourceEditing() const { return editing_; }

  // The Save button (and "Yes" on leaving); done runs when the notice is given.
  void _onSavePressed();
  // The store step: done hears the sensor list's write once it is done (at once without a writer).
  void _saveChanges(std::function<void(const FileWriteResult&)> done);
  // Opens the transducer editor for a new entry of its own list.
  void gotoToAddTransducer();
  void canLeave(std::function<void(bool)> answer) override;

 private:
  void rebuild();
  QWidget* _buildIcon(QWidget* parent);
  void _buildForDevice(QWidget* content, QVBoxLayout* rows);
  void chooseTransducer(size_t index, std::function<void(std::optional<QString>)> reply);
  void openDigitalResult(size_t index);
  void openTransducerResult(size_t index);
  void resetDigital(size_t index);
  // The transducer list without the results removed here; done hears its write once it is done.
  void storeRemovedTransducerResults(std::function<void(const FileWriteResult&)> done);

  std::shared_ptr<DBSensorSourceFile> database_;
  std::shared_ptr<SensorSource> source_;
  SensorSource editing_;
  bool changed_ = false;
  std::set<int64_t> removedTransducerResults_;  // ids of list entries whose result was deleted here
  QScrollArea* scroll_;
};

}  // namespace quorvane
