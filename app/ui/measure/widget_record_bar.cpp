/*
 * Runs the control that starts and stops a recording, and a small badge that follows its progress,
 * by polling the recorder on scheduler timers. The bar's first show queries the permissions, whose
 * answers enable the button; a press then goes through the controller and starts or cancels the
 * poll. A tick recomputes the elapsed text, tells a new write error and redraws, in that order,
 * because redraw only copies the stored text to its label. The condition buttons open dialogs that
 * edit the profile, and the bar hands the result to the recorder. Callbacks that come later check
 * a weak token of alive_ before they touch the bar.
 */
#include "app/ui/measure/widget_record_bar.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>
#include <limits>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/analysis/record_condition_names.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/formatter.h"
#include "app/model/permission_helper.h"
#include "app/ui/measure/widget_record_condition.h"
#include "app/ui/measure/widget_ring_button.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

namespace {

const AppLocalizations& l10n() { return AppLocalizations::active(); }

// The toolkit's text button: the primary colour, grey while it cannot be pressed.
const QString kTextButtonStyle =
    QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; } QPushButton:disabled { color: %2; }")
        .arg(KXTheme::css(KXTheme::accent), KXTheme::css(KXTheme::disabledText));

// Made at the first call and kept until the program ends, so a bar may hold its address without
// owning it.
PermissionService& desktopPermissions() {
  static GrantingPermissionService service;
  return service;
}

// A controller without a recorder reads as ready; the badge accepts one, while the bar
// dereferences the recorder unchecked.
QString recordStateTextOf(const SensorSourceController& controller) {
  return controller.recorder ? recordStateText(controller.recorder->recordState())
                             : recordStateText(RecordState::ready);
}

}  // namespace

QString recordStateText(RecordState state) {
  switch (state) {
    case RecordState::ready: return qs(l10n().text("Ready", "就绪"));
    case RecordState::waitingStartTrigger: return qs(l10n().text("Waiting for trigger", "等待开始触发"));
    case RecordState::recording: return qs(l10n().text("Recording", "正在记录"));
    case RecordState::stopped: return qs(l10n().text("Stopped", "已完成"));
  }
  // Reached only by a value that matches none of the cases above.
  return {};
}

QString recordElapsedText(int64_t samplesWritten, int64_t rate, int64_t inputCount) {
  if (rate <= 0 || inputCount <= 0 || samplesWritten <= 0) return QStringLiteral("00:00:00");
  // Whole milliseconds, truncated, without overflowing for any count the recorder can hold.
  const int64_t perSecond =
      rate > std::numeric_limits<int64_t>::max() / inputCount ? std::numeric_limits<int64_t>::max() : rate * inputCount;
  // samplesWritten counts the samples of all inputs together, so one second is rate * inputCount
  // of them. For 500000 samples at 48000 Hz over 2 inputs, perSecond is 96000, seconds is 5 and
  // rest is 20000, which adds 20000 * 1000 / 96000 = 208 ms: 5208 ms in all.
  const int64_t seconds = samplesWritten / perSecond;
  const int64_t rest = samplesWritten % perSecond;
  // Held within what the time format takes in microseconds.
  constexpr int64_t kMaxMs = std::numeric_limits<int64_t>::max() / 1000 - 1000;
  // Below the cap, seconds is at most kMaxMs / 1000 - 1, so adding up to 999 ms of rest cannot
  // pass kMaxMs. The product needs 128 bits, because rest can come close to the int64 limit when
  // perSecond does.
  const int64_t ms = seconds >= kMaxMs / 1000
                         ? kMaxMs
                         : seconds * 1000 + static_cast<int64_t>(static_cast<__int128>(rest) * 1000 / perSecond);
  return QString::fromStdString(Formatter::formatTimeDifference(std::chrono::milliseconds(ms)));
}

WidgetRecordBar::WidgetRecordBar(Scheduler& scheduler, std::shared_ptr<SensorSourceController> controller,
                                 Qt::Orientation orientation, RecordAppMode mode, PermissionService* permissions,
                                 QWidget* parent)
    : QWidget(parent),
      scheduler_(scheduler),
      controller_(std::move(controller)),
      orientation_(orientation),
      mode_(mode),
      permissions_(permissions ? permissions : &desktopPermissions()) {
  setObjectName(QStringLiteral("recordBar"));
  record_ = new RingButton(scheduler_, this);
  record_->setObjectName(QStringLiteral("recordBar.record"));
  // Both permission flags start as false, so redraw keeps the button disabled until
  // checkStoragePermission has its answers.
  record_->setEnabled(false);
  connect(record_, &QAbstractButton::clicked, this, [this] { _onRecordPressed(); });

  // Lying on its side, the bar is the button alone: state_, elapsed_, dot_, start_ and stop_ stay
  // null, and redraw has to return before it reaches them.
  if (orientation_ == Qt::Horizontal) {
    auto* column = new QVBoxLayout(this);
    column->addStretch();
    column->addWidget(record_, 0, Qt::AlignHCenter);
    column->addStretch();
    redraw();
    return;
  }
  const KXTheme theme(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);

  auto* left = new QVBoxLayout;
  left->setContentsMargins(0, 2, 0, 0);
  state_ = new QLabel(this);
  state_->setObjectName(QStringLiteral("recordBar.state"));
  state_->setAlignment(Qt::AlignHCenter);
  theme.optionLabelTheme.applyTo(state_);
  start_ = new QPushButton(this);
  start_->setObjectName(QStringLiteral("recordBar.start"));
  start_->setFlat(true);
  start_->setStyleSheet(kTextButtonStyle);
  connect(start_, &QPushButton::clicked, this, [this] { onStartConditionPressed(); });
  left->addWidget(state_);
  left->addWidget(start_);

  auto* right = new QVBoxLayout;
  right->setContentsMargins(0, 2, 0, 0);
  auto* elapsedRow = new QHBoxLayout;
  elapsedRow->addStretch();
  elapsed_ = new QLabel(elapsedText_, this);
  elapsed_->setObjectName(QStringLiteral("recordBar.elapsed"));
  theme.optionLabelTheme.applyTo(elapsed_);
  dot_ = new BlinkDot(scheduler_, this);
  dot_->setObjectName(QStringLiteral("recordBar.dot"));
  elapsedRow->addWidget(elapsed_);
  elapsedRow->addWidget(dot_);
  elapsedRow->addStretch();
  stop_ = new QPushButton(this);
  stop_->setObjectName(QStringLiteral("recordBar.stop"));
  stop_->setFlat(true);
  stop_->setStyleSheet(kTextButtonStyle);
  connect(stop_, &QPushButton::clicked, this, [this] { onStopConditionPressed(); });
  right->addLayout(elapsedRow);
  right->addWidget(stop_);

  row->addLayout(left, 1);
  row->addWidget(record_);
  row->addLayout(right, 1);
  redraw();
}

// alive_ is declared after refreshTimer_ and so is destroyed before it: by the time the timer
// goes, the tokens have expired.
WidgetRecordBar::~WidgetRecordBar() = default;

bool WidgetRecordBar::recording() const { return recorder().recordState() == RecordState::recording; }
bool WidgetRecordBar::isWaitTrigger() const { return recorder().recordState() == RecordState::waitingStartTrigger; }
// Wider than recording(): the flag is also set while the recorder is armed and still waits for its
// start trigger.
bool WidgetRecordBar::started() const { return recorder().isRecording; }
QString WidgetRecordBar::description() const { return recordStateText(recorder().recordState()); }

// Zero without a sensor source, which makes the elapsed time read 00:00:00 and leaves the
// condition dialogs no reference input to offer.
int64_t WidgetRecordBar::inputCount() const {
  return controller_->sensorSource ? static_cast<int64_t>(controller_->sensorSource->inputs.size()) : 0;
}

void WidgetRecordBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event each time the bar reappears; the permissions are queried for the first
  // one only.
  if (shown_) return;
  shown_ = true;
  checkStoragePermission();
  // A bar made again while a recording is armed (after a turn of the screen) polls at once.
  if (recorder().isRecording) startRefresh();
}

void WidgetRecordBar::checkStoragePermission() {
  // The answers come as a later step; a bar removed by then is left alone.
  std::weak_ptr<int> token = alive_;
  scheduler_.post([this, token] {
    if (token.expired()) return;
    safeCall("record bar permissions", [&] {
      PermissionHelper helper(*permissions_, l10n(), nullptr);
      const bool storage = helper.isPermissionGranted(Permission::storage);
      const bool microphone = helper.isPermissionGranted(Permission::microphone);
      // Both answers are in before either flag changes, so an exception from the helper leaves the
      // two flags as they were.
      storageGranted_ = storage;
      microphoneGranted_ = microphone;
    });
    redraw();
  });
}

void WidgetRecordBar::startRefresh() {
  // A poll that already runs is kept, so a second call never adds another timer.
  if (refreshTimer_.active()) return;
  std::weak_ptr<int> token = alive_;
  refreshTimer_ = ScopedTimer(scheduler_, scheduler_.periodic(kRefreshInterval, [this, token] {
    if (token.expired()) return;
    UpdateValues();
    announceWriteError();
    redraw();
  }));
}

// The poll sees the same error text on tick after tick; remembering the last one told keeps it to
// a single notification. It is compared by text, not by recording, which is why a start clears it.
void WidgetRecordBar::announceWriteError() {
  const std::string& error = recorder().writeError();
  if (error.empty() || error == announcedWriteError_) return;
  announcedWriteError_ = error;
  WidgetNotification::show(
      this, tr2(fillText({"The recording ended early: %1", "记录提前结束：%1"}, {recorder().writeErrorText()})));
}

// One button both starts and stops. The branch follows isRecording and not the recording state, so
// a press while the recorder waits for its trigger ends the wait instead of starting again.
// Without sampling, a press does nothing but tell the user.
void WidgetRecordBar::_onRecordPressed() {
  if (!controller_->sampling) {
    WidgetNotification::show(this, qs(l10n().text("Sensor status error.", "传感器状态错误")));
    return;
  }
  if (!recorder().isRecording) {
    bool started = false;
    // Cleared before the start, so that an error of the new recording is told even when its text
    // equals the last one.
    announcedWriteError_.clear();
    try {
      started = controller_->startRecord();
      if (!started) {
        WidgetNotification::show(this, qs(l10n().text("Record file could not be created.", "无法创建记录文件。")));
      }
    } catch (const std::exception& e) {
      qWarning("record bar: start: %s", e.what());
      WidgetNotification::show(
          this, tr2(fillText({"The recording could not be started: %1", "无法开始记录：%1"}, {failureText(e)})));
    }
    if (started) startRefresh();
  } else {
    try {
      // Told once the file is synced and listed, which may be after this returns: on the
      // window, wherever the user is by then.
      controller_->stopRecord([window = QPointer<QWidget>(window()), told = announcedWriteError_](
                                  const RecordStopOutcome& finished) { announceStop(window, finished, told); });
    } catch (const std::exception& e) {
      qWarning("record bar: stop: %s", e.what());
      WidgetNotification::show(
          this, tr2(fillText({"The recording could not be finished: %1", "无法完成记录：%1"}, {failureText(e)})));
    }
    refreshTimer_.cancel();
  }
  // Brings the text and the buttons up to date at once: after a start the first tick is 250 ms
  // away, and after a stop the poll no longer runs.
  UpdateValues();
  redraw();
}

void WidgetRecordBar::announceStop(const QWidget* context, const RecordStopOutcome& finished,
                                   const std::string& toldWriteError) {
  // A recording whose file failed is listed with what was written; the user must hear it,
  // once: the stop answers a write error first, which the bar may have told already.
  if (!finished) {
    // With toldWriteError equal to the outcome's write error nothing is shown here; with it empty
    // or different the error is told now. A write error and a list error are independent, so one
    // stop can show two messages.
    if (!finished.writeError.empty()) {
      if (finished.writeError != toldWriteError) {
        WidgetNotification::show(
            context, tr2(fillText({"The recording ended early: %1", "记录提前结束：%1"}, {finished.writeErrorText})));
      }
    } else if (finished.listSaveError.empty()) {
      // Only a failure that has neither a write error nor a list error comes here. One with a list
      // error is left to the message at the end, so it is not told twice.
      qWarning("record bar: stop: %s", finished.error.c_str());
      WidgetNotification::show(
          context, tr2(fillText({"The recording could not be finished: %1", "无法完成记录：%1"}, {finished.told()})));
    }
  }
  // The file is finished and kept, but only this window lists it until the next start.
  if (!finished.listSaveError.empty()) {
    WidgetNotification::show(
        context,
        tr2("The record is kept, but the record list could not be saved: ", "记录已保留，但无法保存记录列表：") +
            tr2(finished.listSaveError) +
            tr2(". It will be listed again at the next start.", "。下次启动时将重新列出该记录。"));
  }
}

// Changes the stored text only; a redraw has to follow before the label shows it.
void WidgetRecordBar::UpdateValues() {
  elapsedText_ = recordElapsedText(recorder().writtenSamples, controller_->sampleFrequency, inputCount());
}

void WidgetRecordBar::onStartConditionPressed() {
  AnalysisProfile& profile = AnalysisProfile::instance();
  // The cast carries the number of the enumerator across, so RecordAppMode and the edit mode must
  // give the same number to the same kind of measurement. The stop condition below relies on this
  // too.
  const auto mode = static_cast<RecordStartConditionEditMode>(mode_);
  std::weak_ptr<int> token = alive_;
  showRecordStartConditionDialog(this, profile, mode, static_cast<int>(inputCount()),
                                 [this, token, &profile, mode](bool) {
                                   if (token.expired()) return;
                                   // The dialog has saved into the profile before it calls this,
                                   // so the edited condition is what is read here. The answer
                                   // itself is ignored: after a cancel the recorder is given the
                                   // condition that the profile already had.
                                   recorder().startCondition = profileStartCondition(profile, mode);
                                   redraw();
                                 });
}

void WidgetRecordBar::onStopConditionPressed() {
  AnalysisProfile& profile = AnalysisProfile::instance();
  const auto mode = static_cast<RecordStopConditionEditMode>(mode_);
  std::weak_ptr<int> token = alive_;
  showRecordStopConditionDialog(this, profile, mode, static_cast<int>(inputCount()),
                                [this, token, &profile, mode](bool) {
                                  if (token.expired()) return;
                                  // As for the start condition, the profile is already up to date
                                  // when this runs, and a cancel hands over its unchanged
                                  // condition.
                                  recorder().stopCondition = profileStopCondition(profile, mode);
                                  redraw();
                                });
}

void WidgetRecordBar::redraw() {
  const RecordState state = recorder().recordState();
  const bool isStarted = recorder().isRecording;
  record_->setSymbol(state == RecordState::recording ? RingButton::Symbol::square : RingButton::Symbol::dot);
  record_->setSpinning(state == RecordState::waitingStartTrigger);
  record_->setEnabled(storageGranted_ && microphoneGranted_);
  // The microphone is tested first, so when both permissions are missing the tooltip names the
  // microphone alone.
  if (!microphoneGranted_) {
    record_->setToolTip(qs(l10n().text("Data can't be acquired for microphone permission is not granted.",
                                       "录音权限未授权，因此无法采集数据。")));
  } else if (storageGranted_) {
    record_->setToolTip(qs(l10n().text("Record ON/OFF", "开始或停止记录")));
  } else {
    record_->setToolTip(qs(l10n().text("Record can't be used for storage permission is not granted.",
                                       "存储权限未授权，因此无法使用记录功能。")));
  }
  if (orientation_ == Qt::Horizontal) return;
  state_->setText(recordStateText(state));
  elapsed_->setText(elapsedText_);
  dot_->setVisible(state == RecordState::recording);
  // Without a condition the button keeps the text it had.
  if (recorder().startCondition) {
    start_->setText(qs(getRecordStartConditionDescription(l10n(), *recorder().startCondition)));
  }
  if (recorder().stopCondition) {
    stop_->setText(qs(getRecordStopConditionDescription(l10n(), *recorder().stopCondition)));
  }
  // The conditions are locked from the moment the recorder is armed, not just while samples are
  // written, since isStarted also covers the wait for the trigger.
  start_->setEnabled(!isStarted);
  stop_->setEnabled(!isStarted);
}

RecordingIndicatorWidget::RecordingIndicatorWidget(Scheduler& scheduler,
                                                   std::shared_ptr<SensorSourceController> controller, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), controller_(std::move(controller)) {
  setObjectName(QStringLiteral("badge"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(4);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("badge.text"));
  KXTheme(this).optionLabelTheme.applyTo(text_);
  dot_ = new BlinkDot(scheduler_, this);
  dot_->setObjectName(QStringLiteral("badge.dot"));
  row->addWidget(text_);
  row->addWidget(dot_);
  // With the Maximum policy the size hint is the upper limit, so a layout does not stretch the
  // badge over the graph.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  redraw();
}

QString RecordingIndicatorWidget::text() const { return text_->text(); }

void RecordingIndicatorWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  redraw();
  // The redraw above spares a shown badge the wait of up to 500 ms for the next tick. The check
  // keeps one timer over repeated shows.
  if (!timer_.active()) timer_ = ScopedTimer(scheduler_, scheduler_.periodic(kRefreshInterval, [this] { redraw(); }));
}

// Three cases: recording shows the elapsed time with the dot, armed but not yet recording shows
// the state name without it, and otherwise the text is empty. The time is worked out anew here, so
// the badge does not depend on a bar being there.
void RecordingIndicatorWidget::redraw() {
  const SensorSourceRecorder* recorder = controller_->recorder.get();
  const RecordState state = recorder ? recorder->recordState() : RecordState::ready;
  const bool isRecording = state == RecordState::recording;
  if (isRecording) {
    const int64_t inputs =
        controller_->sensorSource ? static_cast<int64_t>(controller_->sensorSource->inputs.size()) : 0;
    text_->setText(recordElapsedText(recorder->writtenSamples, controller_->sampleFrequency, inputs));
  } else if (recorder && recorder->isRecording) {
    text_->setText(recordStateTextOf(*controller_));
  } else {
    text_->setText(QString());
  }
  dot_->setVisible(isRecording);
}

}  // namespace quorvane
