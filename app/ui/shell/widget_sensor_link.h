#pragma once
// The current-sensor bar at the foot of the home screen: chooses the current sensor at start,
// shows it and its state, tells when it is lost or back, offers sensors plugged in later and
// opens the sensor editor when tapped. It stays registered with the sensor manager while other
// screens are open, so its dialogs and notices appear over whatever screen is on top.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "app/engine/sensor/sensor_listener.h"
#include "app/ui/shell/page_routes.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QDialog;

namespace quorvane {

class DBSensorSourceFile;
class SensorManager;
class SensorSource;

// The selection dialog: one row per source by its name. onChosen receives the row's index, or
// -2 when the dialog was closed without a choice.
QDialog* ShowSensorSouceSelectionDialog(QWidget* context, const std::vector<std::shared_ptr<SensorSource>>& sources,
                                        std::function<void(int index)> onChosen);

class SensorLinkWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kName = "sensorBar.name";  // the sensor text (pressable)
  static constexpr const char* kSign = "sensorBar.sign";  // the orange warning sign
  static constexpr const char* kUnsupported = "sensorBar.unsupported";
  static constexpr const char* kTransducer = "sensorBar.transducer";  // + "." + input index
  static constexpr const char* kSelection = "sensorBar.selection";    // the dialog; rows + "." + index
  static constexpr const char* kPrompt = "sensorBar.prompt";

  // routes gives the sensor editor (when built); it must outlive the bar.
  SensorLinkWidget(SensorManager& manager, std::shared_ptr<DBSensorSourceFile> dbSensorSource,
                   std::shared_ptr<SensorSource> current, QString platform, const PageFactories& routes,
                   QWidget* parent = nullptr);
  ~SensorLinkWidget() override;

  // Registers the listener and starts the choice and the platform question (once).
  void start();
  // Unregisters the listener.
  void stop();

  const std::shared_ptr<SensorSource>& current() const { return current_; }
  QString platform() const { return platform_; }
  bool selectionDialogOpen() const { return selectionOpen_; }
  // The texts on show, top to bottom.
  QStringList shownTexts() const;

  void _selectASensorSource();

 private:
  class _SensorListener;
  void redraw();
  void openEditor();
  void chooseFrom(const std::vector<std::shared_ptr<SensorSource>>& sources);
  QWidget* dialogParent() const;

  SensorManager& manager_;
  std::shared_ptr<DBSensorSourceFile> db_;
  std::shared_ptr<SensorSource> current_;
  QString platform_;
  const PageFactories& routes_;
  std::unique_ptr<_SensorListener> listener_;
  bool selectionOpen_ = false;
  bool started_ = false;
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
};

}  // namespace quorvane
