#pragma once
// The frame of the measurement screens: one sensor sampled live or one record replayed, shown as
// the time signal or a spectrum, with the values panel, channel tabs, cursors, the options and
// trigger buttons, the control bar at the bottom and the leave guard. The analysis kind
// (vibration or acoustic) and the source side (live or replay) are two separate parts the frame
// asks; each kind and side answers only what differs.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/record/sensor_source_recorder.h"
#include "app/engine/sensor/sensor_listener.h"
#include "app/model/full_screen.h"
#include "app/model/platform_services.h"
#include "app/model/scheduler.h"
#include "app/model/wake_lock.h"
#include "app/ui/measure/widget_values.h"
#include "app/ui/shell/kit/page.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace quorvane {

class ElidedLabel;

class AnalysisProfile;
class AnalysisTriggers;
class AnalyzerGroup;
struct Cursor;
class DbRecord;
class DbRecordFile;
class Preference;
class SensorManager;
class SensorSource;
class SensorSourceController;
class SourceController;
class TitleBar;

// What the screens need from the program around them. Null services: every permission is
// granted, the display is not kept awake. The screens of the settings are made by the shell.
struct MeasureContext {
  Scheduler* scheduler = nullptr;
  PermissionService* permissions = nullptr;
  WakeLockService* wakeLock = nullptr;
  std::function<Page*(Preference&, AnalysisProfile&)> makeOptionsPage;
  std::function<Page*(AnalysisTriggers&)> makeTriggersPage;
};

// The name beside the channel tabs: up to 20 characters whole, else the first 20 and "...".
QString shorterSensName(const QString& name);
// The position of the first entry strictly nearest to x and less than 100000 away; -1 when none.
int getNeareastIndex(const std::vector<double>& frequencies, double x);
// round(x / resolution), halves away from zero, when it is a finite whole number an index can
// hold; nothing otherwise (not finite, or a resolution that is not positive).
std::optional<int64_t> binOf(double x, double resolution);

// The state a measurement screen keeps between redraws.
struct MeasurePageState {
  int graphView = 0;   // 0 time signal, 1 spectrum
  int channelTab = 0;  // into enabledChannelIndexs
  ui::ValueItems valueItems;
  const Preference* settings = nullptr;  // set by the first updateValues
  FullScreen fullScreen;
  std::unique_ptr<SensorLostListener> lostListener;  // live screens, from the first showing
};

class MeasurePage;

// The live or the replay side of a screen.
class MeasureSide {
 public:
  virtual ~MeasureSide() = default;
  virtual std::shared_ptr<SourceController> sourceController() const = 0;
  virtual bool isLive() const = 0;
  virtual bool isRecordingOrAnalyzing() const = 0;
  virtual QString sensorSourceName() const = 0;
  virtual std::vector<int> enabledChannelIndexs() const = 0;
  // The information text and the side's notice, joined.
  virtual QString notifyMessage(const QString& information) const = 0;
  virtual QString getStopAndExitMessage() const = 0;
  // Null when there is none to show.
  virtual QWidget* buildControlBar(Qt::Orientation orientation, int channel) = 0;
  virtual QWidget* buildBadge() { return nullptr; }
  virtual void onFirstShown(MeasurePage& page) = 0;
  virtual void onClosed(MeasurePage& page) = 0;
  // Whether the controller hands transducers to the transducer line.
  virtual bool showsTransducers() const { return isLive(); }

 protected:
  friend class MeasurePage;
  MeasurePage* page_ = nullptr;  // set by the page that owns the side
};

class MeasurePage : public Page {
  Q_OBJECT
 public:
  enum class Kind { vibration, acoustic };

  ~MeasurePage() override;

  Kind kind() const { return kind_; }
  MeasurePageState& state() { return state_; }
  const MeasurePageState& state() const { return state_; }
  MeasureSide& side() const { return *side_; }
  SourceController& controller() const { return *controller_; }
  Scheduler& measureScheduler() const { return scheduler_; }
  const MeasureContext& context() const { return context_; }

  // The acquisition parameters when the last start had to take others than the settings ask
  // for, in the active language; empty otherwise.
  QString informationText() const;
  QString notifyMessage() const { return side_->notifyMessage(informationText()); }
  int curChannelId() const;
  // The groups the views read at this redraw.
  std::vector<AnalyzerGroup*> shownGroups() const;
  bool landscape() const;

  // Operations of the state.
  void startSample();
  void stopSample();
  void updateValues();
  void onAddCursor();
  void onSelectChannel(int index);
  void setGraphView(int view);
  void notifyExitOnRecording(std::function<void(bool ok)> answer);
  void redraw();

  void canLeave(std::function<void(bool)> answer) override;
  void shutdown(std::function<void()> done) override;

  // What differs between the two kinds.
  virtual QString title() const = 0;
  virtual QString secondViewName() const = 0;
  virtual bool hasTriggerButton() const = 0;
  // Whether an exception of the start is shown as a notice (else only the debug output).
  virtual bool startShowsErrors() const = 0;
  // Whether the options button waits for the stop before the options screen opens.
  virtual bool optionsAwaitsStop() const = 0;
  // Whether closing the options screen starts the replay of an offline screen.
  virtual bool optionsRestartsOffline() const = 0;
  // Whether an exception while building the items is shown as a notice.
  virtual bool itemErrorsShown() const = 0;

 protected:
  MeasurePage(Kind kind, MeasureContext context, std::unique_ptr<MeasureSide> side);

  void onFirstShown() override;
  void onRemoved() override;
  void resizeEvent(QResizeEvent* event) override;

  // The kind's value items for the profile, with its cursors snapped in place.
  virtual ui::ValueItems buildItems(AnalysisProfile& profile, const Preference& settings) = 0;
  virtual std::string sampleInformation() const = 0;
  virtual QWidget* secondGraph() = 0;
  virtual void setSecondGraphInputs(const std::vector<AnalyzerGroup*>& groups) = 0;
  virtual std::vector<Cursor>& cursorList(AnalysisProfile& profile) const = 0;
  // The prefix of the screen's object names.
  QString objectPrefix() const;
  QString viewName(int view) const;

  // A remove action for the cursor at position i of the kind's list.
  std::function<void(ui::ValueItem&)> removeCursorAction(size_t position);

 private:
  // Lays the screen out again for the window's orientation, keeping the values, the graphs and
  // the notice line.
  void rebuildLayout();
  // A new empty body: the kept widgets taken out of the old one first, the others forgotten.
  void replaceBody();
  QWidget* buildGraphHolder(bool side);
  // Portrait: the title bar, the sensor and transducer lines above the graph, the view tabs
  // and the control bar below it.
  void layOutPortrait(QWidget* graphHolder);
  TitleBar* buildTitleBar();
  // Landscape, full screen: the control bar and the view labels in a column beside the graph.
  void layOutLandscape(QWidget* graphHolder);
  QWidget* buildSideColumn();
  void showOptionPage();
  void showTriggersPage();
  void afterSettingsClosed();
  QWidget* buildSensorLine();
  QWidget* buildTransducerLine();
  int valueColumns() const;
  void updateSensorLine();
  void updateViewChoice();

  const Kind kind_;
  MeasureContext context_;
  Scheduler& scheduler_;
  std::unique_ptr<MeasureSide> side_;
  std::shared_ptr<SourceController> controller_;
  MeasurePageState state_;
  bool parametersAdjusted_ = false;  // at the last start
  std::optional<KXWakeLock> wakeLock_;
  std::optional<bool> laidOutLandscape_;
  std::vector<AnalyzerGroup*> graphGroups_;
  bool graphInputsSet_ = false;

  // Kept across layouts.
  ui::WidgetValues* values_ = nullptr;
  QWidget* timeGraph_ = nullptr;
  QStackedWidget* graphs_ = nullptr;
  QLabel* notice_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* controlBar_ = nullptr;
  int controlBarChannel_ = -2;
  ElidedLabel* sensorName_ = nullptr;
  QWidget* channelTabs_ = nullptr;
  QWidget* sensorTabsBox_ = nullptr;
  QWidget* transducers_ = nullptr;
  QWidget* viewTabs_ = nullptr;
  QLabel* viewLabels_[2] = {};
  TitleBar* titleBar_ = nullptr;
};

// The live side: the sensor, its manager, a controller with its recorder.
class LiveMeasureSide : public MeasureSide {
 public:
  LiveMeasureSide(std::shared_ptr<SensorSourceController> controller, SensorManager* manager,
                  std::shared_ptr<SensorSource> source, RecordAppMode mode);
  std::shared_ptr<SourceController> sourceController() const override;
  const std::shared_ptr<SensorSourceController>& liveController() const { return controller_; }
  bool isLive() const override { return true; }
  bool isRecordingOrAnalyzing() const override;
  QString sensorSourceName() const override;
  std::vector<int> enabledChannelIndexs() const override;
  QString notifyMessage(const QString& information) const override;
  QString getStopAndExitMessage() const override;
  QWidget* buildControlBar(Qt::Orientation orientation, int channel) override;
  QWidget* buildBadge() override;
  void onFirstShown(MeasurePage& page) override;
  void onClosed(MeasurePage& page) override;

  enum class Notice { none, microphoneDenied, sensorLost };
  Notice notice() const { return notice_; }
  // The notice in the active language; empty for none.
  QString noticeText() const;

 private:
  std::shared_ptr<SensorSourceController> controller_;
  SensorManager* manager_;
  std::shared_ptr<SensorSource> source_;
  RecordAppMode mode_;
  Notice notice_ = Notice::none;
};

// The replay side: one stored record.
class OfflineMeasureSide : public MeasureSide {
 public:
  OfflineMeasureSide(std::shared_ptr<SourceController> controller, std::string recordName, int64_t channels);
  std::shared_ptr<SourceController> sourceController() const override { return controller_; }
  bool isLive() const override { return false; }
  bool isRecordingOrAnalyzing() const override;
  QString sensorSourceName() const override { return QString::fromStdString(recordName_); }
  std::vector<int> enabledChannelIndexs() const override;
  QString notifyMessage(const QString& information) const override { return information; }
  QString getStopAndExitMessage() const override;
  QWidget* buildControlBar(Qt::Orientation orientation, int channel) override;
  void onFirstShown(MeasurePage& page) override;
  void onClosed(MeasurePage&) override {}

 private:
  std::shared_ptr<SourceController> controller_;
  std::string recordName_;
  int64_t channels_;
};

}  // namespace quorvane
