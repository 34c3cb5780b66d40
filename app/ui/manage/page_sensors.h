#pragma once
// The sensors the sensor list remembers and the entries of the transducer list, one card each;
// the way into the sensor editor and the transducer editor. Lists what is stored, not what is
// plugged in. Reloads both lists when first shown and after every return from an editor.
//
// Object names: "sensors.card.<i>" (sensors), "sensors.transducer.<i>" (transducers), i counted
// from 0; inside a card "card.icon", "card.name", "card.identifier", "card.sensitivity";
// "sensors.add" (the floating add button).

#include <QScrollArea>
#include <QString>

#include <memory>
#include <vector>

#include "app/engine/sensor/sensor_source.h"
#include "app/model/transducer.h"
#include "app/ui/shell/kit/page.h"

class QPushButton;
class QToolButton;

namespace quorvane {

class DBSensorSourceFile;
class DbTransducers;

class SensorsPage : public Page {
  Q_OBJECT
 public:
  explicit SensorsPage(std::shared_ptr<DBSensorSourceFile> database, QWidget* parent = nullptr);

  struct Icon {
    QString name;  // asset name
    int size = 0;  // pixels
  };
  // The card picture of a source by its kind.
  static Icon getIcon(const SensorSource& source);

  // Both lists again from their files, then one redraw.
  void loadSensorSources();
  void addTransducer();
  void _showSensorSource(const std::shared_ptr<SensorSource>& source);
  void _showTransducer(const std::shared_ptr<Transducer>& transducer);

  const std::vector<std::shared_ptr<SensorSource>>& sources() const { return sources_; }
  const std::vector<std::shared_ptr<Transducer>>& transducers() const { return transducers_; }

 protected:
  void onFirstShown() override;

 private:
  void rebuild();
  QWidget* _buildSensorSourceCard(const std::shared_ptr<SensorSource>& source, int index);
  QWidget* _buildTransducerCard(const std::shared_ptr<Transducer>& transducer, int index);
  QWidget* card(const Icon& icon, const QString& name, const QString& identifier, const QString& sensitivity);

  std::shared_ptr<DBSensorSourceFile> database_;
  std::shared_ptr<DbTransducers> dbTransducers_;
  std::vector<std::shared_ptr<SensorSource>> sources_;
  std::vector<std::shared_ptr<Transducer>> transducers_;
  QScrollArea* scroll_;
  QPushButton* add_;
};

}  // namespace quorvane
