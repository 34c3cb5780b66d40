#pragma once
// The live screens' record control: the record button, the recorder's state, the elapsed time and
// (upright) the start and stop condition buttons; and the badge that shows the same in a corner
// of the graphs when the screen lies on its side. Both read the recorder when they redraw and
// poll it on timers; the recorder pushes nothing.

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/record/sensor_source_recorder.h"
#include "app/model/platform_services.h"
#include "app/model/scheduler.h"

namespace quorvane {

class BlinkDot;
class RingButton;

// The state names of the recorder.
QString recordStateText(RecordState state);
// The elapsed time of samples written over every input at rate Hz, "HH:MM:SS"; "00:00:00" when
// the rate or the input count is not positive.
QString recordElapsedText(int64_t samplesWritten, int64_t rate, int64_t inputCount);

class WidgetRecordBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kRefreshInterval{250};

  // The controller has a recorder. permissions: the platform's service; null for the desktop's,
  // which grants everything.
  WidgetRecordBar(Scheduler& scheduler, std::shared_ptr<SensorSourceController> controller, Qt::Orientation orientation,
                  RecordAppMode mode, PermissionService* permissions = nullptr, QWidget* parent = nullptr);
  ~WidgetRecordBar() override;

  bool recording() const;
  bool isWaitTrigger() const;
  bool started() const;
  QString description() const;
  bool refreshing() const { return refreshTimer_.active(); }

  // Asks for both permissions (storage first) and redraws with the answers, which come later.
  void checkStoragePermission();
  void UpdateValues();
  void onStartConditionPressed();
  void onStopConditionPressed();
  // Shows the recorder's state as it is now.
  void redraw();
  // The write error this bar told as it was seen ("" when none).
  const std::string& announcedWriteError() const { return announcedWriteError_; }

  // Tells how a stop ended on context's window, whether the Stop button or the screen's end
  // stopped it: its write error unless toldWriteError already told it, a failure, or a list that
  // could not be saved. Only the outcome is read: the bar may be recording again, or gone, when
  // it comes.
  static void announceStop(const QWidget* context, const RecordStopOutcome& finished,
                           const std::string& toldWriteError);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _onRecordPressed();
  void startRefresh();
  // Tells once, at the moment it is seen, that the recorder stopped itself on a write error.
  void announceWriteError();
  SensorSourceRecorder& recorder() const { return *controller_->recorder; }
  int64_t inputCount() const;

  Scheduler& scheduler_;
  std::shared_ptr<SensorSourceController> controller_;
  const Qt::Orientation orientation_;
  const RecordAppMode mode_;
  PermissionService* permissions_;
  QString elapsedText_ = QStringLiteral("00:00:00");
  bool storageGranted_ = false;
  bool microphoneGranted_ = false;
  bool shown_ = false;
  std::string announcedWriteError_;  // the write error already told for the current recording
  ScopedTimer refreshTimer_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  RingButton* record_;
  QLabel* state_ = nullptr;
  QLabel* elapsed_ = nullptr;
  BlinkDot* dot_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
};

class RecordingIndicatorWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr Scheduler::Duration kRefreshInterval{500};

  RecordingIndicatorWidget(Scheduler& scheduler, std::shared_ptr<SensorSourceController> controller,
                           QWidget* parent = nullptr);
  QString text() const;
  void redraw();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Scheduler& scheduler_;
  std::shared_ptr<SensorSourceController> controller_;
  ScopedTimer timer_;
  QLabel* text_;
  BlinkDot* dot_;
};

}  // namespace quorvane
