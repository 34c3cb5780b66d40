#pragma once
// The bottom screen for the whole run. Owns the sensor database, the sensor manager and the
// record database, shows the four big navigation buttons, the drawer with the management entries
// and the current-sensor bar, and opens the other screens through the page factories.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/model/scheduler.h"
#include "app/ui/shell/build_settings.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/page.h"
#include "app/ui/shell/page_routes.h"

class QPushButton;
class QToolButton;
class QFrame;

namespace quorvane {

class DbRecordFile;
class DBSensorSourceFile;
class SensorLinkWidget;
class SensorManager;
class SensorSource;
class ShellPlatform;

class HomePage : public Page {
  Q_OBJECT
 public:
  static constexpr const char* kVibration = "home.vibration";
  static constexpr const char* kAcoustic = "home.acoustic";
  static constexpr const char* kRecords = "home.records";
  static constexpr const char* kCalibration = "home.calibration";
  static constexpr const char* kPicture = "home.picture";
  static constexpr const char* kDrawer = "home.drawer";
  static constexpr const char* kDrawerSensors = "home.drawer.sensors";
  static constexpr const char* kDrawerTriggers = "home.drawer.triggers";
  static constexpr const char* kDrawerCalibrations = "home.drawer.calibrations";
  static constexpr const char* kDrawerOptions = "home.drawer.options";
  static constexpr const char* kDrawerHelp = "home.drawer.help";
  static constexpr const char* kDrawerAbout = "home.drawer.about";

  // The scheduler is the window's; platform outlives the page.
  HomePage(Scheduler& scheduler, ShellPlatform& platform, PageFactories factories = standardPageFactories(),
           BuildSettings settings = BuildSettings::current());
  ~HomePage() override;

  DBSensorSourceFile& dbSensorSource() const { return *dbSensorSource_; }
  SensorManager& sensorManager() const { return *sensorManager_; }
  DbRecordFile& dbRecords() const { return *dbRecords_; }
  // Once the page is on the window: starts the record list's load, whose findings the window
  // tells as soon as it ends.
  void startLoadingRecords();
  SensorLinkWidget* sensorBar() const { return sensorBar_; }

  void openDrawer();
  void closeDrawer();
  bool drawerOpen() const;

 protected:
  void onFirstShown() override;
  void onRemoved() override;
  void resizeEvent(QResizeEvent* event) override;
  // Escape closes an open drawer (and goes no further).
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct NaviButton {
    bool checkSensor;
    bool requestPermissions;
    Route route;
    bool mustConnected = false;
    std::function<void(PageResult result, std::shared_ptr<SensorSource> source)> onPageReturn;
  };
  QWidget* _buildNaviButton(const NaviButton& spec, const QString& icon, const QString& label, const char* name);
  void press(const NaviButton& spec);
  // Opens the route's screen; saveEdits saves what it changed in place, at a quit too (the
  // navigator's push).
  void open(Route route, RouteArgs args, std::function<void(PageResult)> onClosed,
            Navigator::EditSaver saveEdits = nullptr);
  void openCalibration(const PageResult& choice, const std::shared_ptr<SensorSource>& source);
  void reloadSensorSettings();
  QPushButton* drawerEntry(const QString& icon, const QString& text, const char* name);
  void drawerAction(const char* name);
  RouteArgs baseArgs() const;

  ShellPlatform& platform_;
  PageFactories factories_;
  BuildSettings settings_;
  std::shared_ptr<DBSensorSourceFile> dbSensorSource_;
  std::unique_ptr<SensorManager> sensorManager_;
  std::shared_ptr<DbRecordFile> dbRecords_;
  SensorLinkWidget* sensorBar_ = nullptr;
  QWidget* scrim_ = nullptr;
  QFrame* drawer_ = nullptr;
};

}  // namespace quorvane
