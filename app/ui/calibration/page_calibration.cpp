/*
 * Runs a calibration of one sensor's inputs and stores the sensitivity the user picks from the
 * results. The page samples through copy_, whose enabled flags select the channels, and keeps
 * current_ for names, present sensitivities and saving. onFirstShown makes the controller, builds
 * the widgets and starts sampling; later changes of state go through redraw, which describes the
 * widgets again from the page's fields. save offers the candidates and write stores the chosen one
 * with the transducer or the sensor. Leaving asks first while a run goes on or a finished channel
 * is unsaved.
 */
#include "app/ui/calibration/page_calibration.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/engine/sensor/sensor_manager.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/db_transducers.h"
#include "app/model/failure_text.h"
#include "app/model/number_text.h"
#include "app/model/permission_helper.h"
#include "app/model/preference.h"
#include "app/model/transducer.h"
#include "app/ui/calibration/calibration_texts.h"
#include "app/ui/calibration/page_calibration_config.h"
#include "app/ui/calibration/widget_calibration_table.h"
#include "app/ui/calibration/widget_control_bar.h"
#include "app/ui/calibration/widget_sensor_line.h"
#include "app/ui/measure/widget_fft_graph.h"
#include "app/ui/measure/widget_time_graph.h"
#include "app/ui/measure/widget_values.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/save_failure.h"
#include "app/ui/shell/kit/scroll_content.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_editable_fields.h"
#include "app/ui/shell/kit/widget_elided_label.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

namespace {

// Used when the page is given no permission service. The object is static, so the pointer the page
// keeps stays valid.
PermissionService& grantingPermissions() {
  static GrantingPermissionService service;
  return service;
}

}  // namespace

// Collects at most one figure per result item, in item order, and leaves out those that cannot be
// stored; an empty list means there is nothing to save. A transducer keeps a decimal figure, so
// 12.3456789 becomes 12.3457, while a digital input keeps a whole count.
std::vector<SensitivitySelection> sensitivityCandidates(const CalibrationResult& result, bool transducer) {
  std::vector<SensitivitySelection> candidates;
  for (size_t i = 0; i < result.items.size(); ++i) {
    const std::optional<double> s = result.getCalibratedSensitivity(i);
    if (!s || !std::isfinite(*s)) continue;
    double figure = *s;
    if (transducer) {
      // What the dialog shows is what is stored: the six significant digits of "%g".
      if (auto back = parseNumber(formatG(figure))) figure = *back;
      // Tested on the rounded figure, since that is the one that would be stored; zero is no
      // candidate for a transducer.
      if (!std::isfinite(figure) || figure == 0) continue;
    } else {
      // A figure that yields no count is left out. The count goes on as a double, the type both
      // kinds of candidate share.
      const std::optional<int64_t> count = countFromFigure(figure);
      if (!count) continue;
      figure = static_cast<double>(*count);
    }
    candidates.push_back({figure, result.items[i].f});
  }
  return candidates;
}

// Prepares the copy, the flags and the title bar; the controller and the other widgets wait for
// onFirstShown. A null wakeLock leaves wakeLock_ empty, so no display lock is taken. With three
// inputs and flags {true}, the flags become {true, false, false} and only input 0 is enabled.
CalibrationPage::CalibrationPage(std::shared_ptr<SensorSource> current, SensorManager* manager,
                                 CalibrationSchedule schedule, std::vector<bool> flags, PermissionService* permissions,
                                 WakeLockService* wakeLock, QWidget* parent)
    : Page(parent),
      current_(std::move(current)),
      manager_(manager),
      schedule_(std::move(schedule)),
      flags_(std::move(flags)),
      permissions_(permissions ? permissions : &grantingPermissions()) {
  setObjectName(QStringLiteral("calibration"));
  if (wakeLock) wakeLock_.emplace(*wakeLock);
  // The enabled flags of this visit are set on the copy, so the caller's source keeps its own.
  copy_ = std::make_shared<SensorSource>();
  if (current_) copy_->copy(*current_);
  // One flag per input: extra flags are ignored, missing ones are false.
  flags_.resize(copy_->inputs.size(), false);
  for (size_t i = 0; i < copy_->inputs.size(); ++i) copy_->inputs[i].enabled = flags_[i];
  // Set for a channel once its result is stored. Indexed by channel like flags_, so both must keep
  // the same size.
  saved_.assign(flags_.size(), false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(tr2("Calibration", "传感器校准"), TitleBar::Leading::back, this));
}

// Covers a page destroyed without onRemoved, which resets listener_. The manager was given the raw
// pointer, so it is taken back before the listener is freed.
CalibrationPage::~CalibrationPage() {
  if (listener_ && manager_) manager_->removeListener(listener_.get());
}

// Reads the schedule and a list of flags in input order from the map. Without a schedule it
// returns null, which the caller must check; without "inputs" the page is made with no channel
// enabled.
CalibrationPage* CalibrationPage::fromChoice(std::shared_ptr<SensorSource> current, SensorManager* manager,
                                             const QVariantMap& choice, PermissionService* permissions,
                                             WakeLockService* wakeLock) {
  const auto schedule = choice.value(QStringLiteral("schedule")).value<CalibrationScheduleRef>();
  if (!schedule) return nullptr;
  std::vector<bool> flags;
  for (const QVariant& flag : choice.value(QStringLiteral("inputs")).toList()) flags.push_back(flag.toBool());
  return new CalibrationPage(std::move(current), manager, *schedule, std::move(flags), permissions, wakeLock);
}

// A channel id is the index of its input. Flags {false, true, true} give {1, 2}, so tab position 0
// then stands for channel 1.
std::vector<int64_t> CalibrationPage::enabledChannelIndexs() const {
  std::vector<int64_t> channels;
  for (size_t i = 0; i < flags_.size(); ++i)
    if (flags_[i]) channels.push_back(static_cast<int64_t>(i));
  return channels;
}

// Maps the tab position to a channel id, or gives -1 when no input is enabled. The position is
// clamped: with channels {1, 2}, position 5 gives 2. The empty test comes first because the upper
// bound would otherwise be -1, below the lower one.
int64_t CalibrationPage::curChannelId() const {
  const auto channels = enabledChannelIndexs();
  if (channels.empty()) return -1;
  return channels[static_cast<size_t>(std::clamp(channelTab_, 0, static_cast<int>(channels.size()) - 1))];
}

// Decides whether a calibration belongs to a linked transducer or to the digital input, for the
// texts as well as for saving. It answers false for -1, so the result of curChannelId() can be
// passed unchecked.
bool CalibrationPage::hasDatabaseTransducer(int64_t channel) const {
  if (!current_ || channel < 0 || channel >= static_cast<int64_t>(current_->inputs.size())) return false;
  return current_->inputs[static_cast<size_t>(channel)].sensitivity.isTransducerValid();
}

// Channels count from 0 but are shown from 1, so channel 0 without a transducer reads "Input 1".
QString CalibrationPage::getCalibratingTargetName(int64_t channel) const {
  if (!hasDatabaseTransducer(channel)) return tr2("Input", "输入") + QLatin1Char(' ') + QString::number(channel + 1);
  return qs(current_->inputs[static_cast<size_t>(channel)].sensitivity.transducer->transducer->name());
}

// Reads current_, not the recorder, so it shows the figure the source holds and not the one being
// measured; a channel out of range gives an empty text.
QString CalibrationPage::getCalibratingTargetOriginSensitivity(int64_t channel) const {
  if (!current_ || channel < 0 || channel >= static_cast<int64_t>(current_->inputs.size())) return {};
  const Sensitivity& s = current_->inputs[static_cast<size_t>(channel)].sensitivity;
  if (hasDatabaseTransducer(channel)) return qs(s.transducer->transducer->sensitivityString());
  return qs(s.digitalInput.toString());
}

// The order matters: the listener, build and startSample all use the controller, and startSample
// can reach updateValues, which needs the widgets that build makes.
void CalibrationPage::onFirstShown() {
  controller_ = std::make_shared<SensorSourceControllerCalibration>(scheduler(), copy_, schedule_);
  if (!listener_ && manager_) {
    // After a loss the run and the sampling stop but the page stays open with the loss shown.
    // Saving does not depend on lost_.
    listener_ = std::make_unique<SensorLostListener>(guard([this] {
      controller_->stopRunning();
      safeCall("calibration stop after loss", [&] { controller_->stopSample(); });
      lost_ = true;
      redraw();
    }));
    manager_->addListener(listener_.get());
  }
  // Given back in onRemoved, or by KXWakeLock's destructor if that never runs.
  if (wakeLock_) wakeLock_->lockWithPreference(Preference::instance());
  build();
  startSample();
}

// Undoes onFirstShown. stopSample may throw; catching the exception here lets the wake lock and
// the listener below still be given back.
void CalibrationPage::onRemoved() {
  if (controller_) {
    controller_->stopRunning();
    try {
      const FileWriteResult stopped = controller_->stopSample();
      (void)stopped;  // nothing is recorded here
    } catch (const std::exception& e) {
      qWarning("calibration stop: %s", e.what());
      WidgetNotification::show(this, tr2(failureText(e)));
    }
  }
  if (wakeLock_) wakeLock_->unlockWithPreference();
  if (listener_ && manager_) manager_->removeListener(listener_.get());
  // Leaves the destructor nothing to remove a second time.
  listener_.reset();
}

// Without the microphone permission nothing is sampled, but updateValues still runs so that the
// value fields get their names. With it, updateValues waits for the controller's callback and runs
// whatever flag that brings.
void CalibrationPage::startSample() {
  PermissionHelper helper(*permissions_, AppLocalizations::active(), nullptr);
  if (!helper.isPermissionGranted(Permission::microphone)) {
    updateValues();
    return;
  }
  try {
    controller_->startSample(guard([this](bool) { updateValues(); }));
  } catch (const std::exception& e) {
    qWarning("calibration start: %s", e.what());
    WidgetNotification::show(this, tr2(failureText(e)));
  }
}

// Gives the values widget two readers that fetch from the group handed to them, so the set-up is
// repeated for another channel but not for each new value. valuesMade_ must be set before the
// closing redraw, which passes the settings to the table only from then on.
void CalibrationPage::updateValues() {
  valuesMade_ = true;
  auto frequency = std::make_shared<ui::ValueItem>();
  frequency->name = tr2("Frequency", "当前频率").toStdString();
  frequency->valueReader = [](const AnalyzerGroup& group) {
    // The cast is not checked at run time: the groups handed over must be AnalyzerGroupCalibration
    // objects.
    const auto& freq = static_cast<const AnalyzerGroupCalibration&>(group).freqAnalyzer;
    return FormatedValue{Preference::instance().format(freq.frequency), "Hz"};
  };
  auto measuring = std::make_shared<ui::ValueItem>();
  measuring->name = tr2("Measuring", "测量值").toStdString();
  measuring->valueReader = [](const AnalyzerGroup& group) {
    const auto& freq = static_cast<const AnalyzerGroupCalibration&>(group).freqAnalyzer;
    return FormatedValue{Preference::instance().format(freq.amplitude), freq.amplitudeUnit};
  };
  values_->setConfiguration(controller_.get(), 2, {frequency, measuring}, static_cast<int>(curChannelId()));
  redraw();
}

// Creates the widgets once and leaves their content to the closing redraw. bar_ is made last:
// redraw returns early while it is null, so by the time it runs through, the other widgets exist.
void CalibrationPage::build() {
  // The constructor installed a QVBoxLayout, which is what makes this cast valid.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  lostLabel_ = new QLabel(tr2("Sensor lost", "传感器已断开连接"), this);
  lostLabel_->setObjectName(QStringLiteral("calibration.lost"));
  lostLabel_->setAlignment(Qt::AlignCenter);
  TextStyle red = TypeScale::of(this).labelLarge;
  red.color = KXTheme::warningText;
  red.applyTo(lostLabel_);
  // Keeps a row for the label while redraw leaves its text empty.
  lostLabel_->setMinimumHeight(12);
  layout->addWidget(lostLabel_);

  auto* scroll = new QScrollArea(this);
  setUpPageScroll(scroll);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  sensorLine_ = new WidgetSensorLine(content);
  column->addWidget(sensorLine_);
  values_ = new ui::WidgetValues(scheduler(), content);
  values_->setObjectName(QStringLiteral("calibration.values"));
  column->addWidget(values_);
  graphs_ = new QStackedWidget(content);
  graphs_->setFixedHeight(200);
  time_ = new ui::WidgetTimeGraph(scheduler(), graphs_);
  time_->setObjectName(QStringLiteral("calibration.time"));
  fft_ = new ui::WidgetFFTGraph(scheduler(), graphs_);
  fft_->setObjectName(QStringLiteral("calibration.fft"));
  graphs_->addWidget(time_);
  graphs_->addWidget(fft_);
  column->addWidget(graphs_);
  graphTabs_ = new QTabBar(content);
  graphTabs_->setObjectName(QStringLiteral("calibration.graphTabs"));
  graphTabs_->addTab(tr2("Time", "时域"));
  graphTabs_->addTab(tr2("FFT", "FFT"));
  graphTabs_->setExpanding(true);
  // tabBarClicked comes from clicks alone, so the setCurrentIndex in redraw does not lead back
  // here. A click beside the tabs brings -1.
  connect(graphTabs_, &QTabBar::tabBarClicked, this, [this](int tab) {
    if (tab >= 0) selectGraphTab(tab);
  });
  column->addWidget(graphTabs_);
  auto* targetRow = new QHBoxLayout;
  targetRow->setContentsMargins(16, 8, 16, 8);
  target_ = new ElidedLabel(content);
  target_->setObjectName(QStringLiteral("calibration.target"));
  origin_ = new QLabel(content);
  origin_->setObjectName(QStringLiteral("calibration.origin"));
  targetRow->addWidget(target_, 1);
  targetRow->addWidget(origin_);
  column->addLayout(targetRow);
  table_ = new CalibrationTableWidget(scheduler(), content);
  column->addWidget(table_);
  column->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
  bar_ = new WidgetControlBar(scheduler(), this);
  // Added outside the scroll area, so the bar stays in view however far the content is scrolled.
  layout->addWidget(bar_);
  redraw();
}

// The values widget is set up for one channel, so a new tab has to configure it again; before the
// first updateValues there is no set-up to replace.
void CalibrationPage::selectChannelTab(int position) {
  channelTab_ = position;
  if (valuesMade_) updateValues();
  redraw();
}

// Anything but 1 falls back to the time graph, so graphTab_ is a valid index for both the stack
// and the tabs.
void CalibrationPage::selectGraphTab(int tab) {
  graphTab_ = tab == 1 ? 1 : 0;
  redraw();
}

// Called back by the control bar; null means no button. The channel test comes first because it
// guards the index into saved_. The channel is captured, so a click saves the one the button was
// made for, even if the tab has changed since.
QWidget* CalibrationPage::buildSaveButton(QWidget* parent) {
  const int64_t channel = curChannelId();
  if (channel < 0 || !controller_->isFinished(channel) || saved_[static_cast<size_t>(channel)]) return nullptr;
  auto* button = new QPushButton(tr2("Save", "保存"), parent);
  button->setObjectName(QStringLiteral("calibration.save"));
  button->setFlat(true);
  connect(button, &QPushButton::clicked, this, [this, channel] { save(channel); });
  return button;
}

// Describes the widgets again from the page's fields, so it can follow any change and be repeated
// freely. Before build has made the bar it does nothing.
void CalibrationPage::redraw() {
  if (!controller_ || !bar_) return;
  lostLabel_->setText(lost_ ? tr2("Sensor lost", "传感器已断开连接") : QString());
  const int64_t channel = curChannelId();
  const auto channels = enabledChannelIndexs();
  const QString name = current_ ? qs(current_->readableName()) : QString();
  sensorLine_->describe(name, channels, channelTab_, guard([this](int position) { selectChannelTab(position); }));
  // The graphs get pointers into the controller's group, so the group has to outlive their use. A
  // channel without a group leaves them on their previous inputs.
  if (auto* group = controller_->calibrationGroup(channel)) {
    time_->setInputs(controller_.get(), {&group->timeAnalyzer});
    fft_->setInputs(controller_.get(), {&group->fftAnalyzer}, nullptr, false);
  }
  graphs_->setCurrentIndex(graphTab_);
  graphTabs_->setCurrentIndex(graphTab_);
  target_->setText(tr2("Calibrating", "正在校准") + QStringLiteral(": ") + getCalibratingTargetName(channel));
  origin_->setText(getCalibratingTargetOriginSensitivity(channel));

  CalibrationTableWidget::Description table;
  if (auto* group = controller_->calibrationGroup(channel)) table.recorder = &group->recorder;
  table.controller = controller_;
  // Null before the first updateValues, which makes the table format its results without the
  // settings.
  table.settings = valuesMade_ ? &Preference::instance() : nullptr;
  table.channel = channel;
  // Taken from current_, so the table's unit is that of the sensitivity being corrected; otherwise
  // the description keeps its default.
  if (current_ && channel >= 0 && channel < static_cast<int64_t>(current_->inputs.size()))
    table.sensitivity = current_->inputs[static_cast<size_t>(channel)].sensitivity;
  table.unit = [](int64_t, const Sensitivity& s) { return calibratingTargetSensitivityUnit(s); };
  table.tap = guard([this](int64_t ch, CalibrationScheduleItem& item, int64_t) { onCalibrateResultClick(ch, item); });
  table.result = [](const Preference* settings, const Sensitivity&, const CalibrationRecorder& recorder,
                    const CalibrationScheduleItem& item) { return calibrationResultText(settings, recorder, item); };
  table_->describe(std::move(table));
  table_->redraw();

  WidgetControlBar::Description bar;
  bar.controller = controller_;
  bar.channel = channel;
  bar.extraControl = [this](QWidget* parent) { return buildSaveButton(parent); };
  bar.onTick = [] {};
  bar.onChange = guard([this] { redraw(); });
  bar.tooltip = tr2("Start/Stop calibration", "开始或停止校准");
  bar_->describe(std::move(bar));
}

// Lets the user clear a measured point. Points without a result and channels already saved are
// ignored.
void CalibrationPage::onCalibrateResultClick(int64_t channel, CalibrationScheduleItem& item) {
  if (item.result == 0 || channel < 0 || channel >= static_cast<int64_t>(saved_.size()) ||
      saved_[static_cast<size_t>(channel)])
    return;
  auto* group = controller_->calibrationGroup(channel);
  if (!group) return;
  // The index comes from the item's address, so item must lie in this group's schedule; for the
  // third item the difference is 2. The callback keeps the index because the answer comes later,
  // when the reference might no longer hold.
  const size_t index = static_cast<size_t>(&item - group->recorder.schedule.items.data());
  askNotification(this, tr2("Reset this item?", "清除结果并重测此项目?"), tr2("OK", "确定"), tr2("Cancel", "取消"),
                  guard([this, channel, index](DialogAnswer answer) {
                    if (answer == DialogAnswer::no) return;
                    // Looked up again and checked, since the group or its items may have changed
                    // while the question was open.
                    auto* group = controller_->calibrationGroup(channel);
                    if (!group || index >= group->recorder.schedule.items.size()) return;
                    // Back to 0, the mark of an unmeasured point, which the table shows as "--".
                    group->recorder.schedule.items[index].result = 0;
                    redraw();
                  }));
}

// Stores the result and the chosen figure where the channel's sensitivity lives: with the linked
// transducer, else in a stored sensor. done hears a failure at once when the target cannot be
// used, and otherwise the outcome of the write.
void CalibrationPage::write(int64_t channel, const std::shared_ptr<CalibrationResult>& result, double chosen,
                            JsonFile::WriteDone done) {
  const size_t input = static_cast<size_t>(channel);
  // Refers to done, so it may be called only until done is moved into a write callback.
  auto refuse = [&done](const QString& why) { done(FileWriteResult::failure(why.toStdString())); };
  if (hasDatabaseTransducer(channel)) {
    DbTransducers transducers;
    const int64_t id = current_->inputs[input].sensitivity.transducer->transducer->id;
    auto entry = transducers.find(id);
    if (!entry) return refuse(tr2("The transducer is no longer stored.", "该传感器已不在传感器库中。"));
    // The shared entry is changed before the write is known to succeed, so the old pair is kept to
    // be put back on failure.
    const auto before = std::make_pair(entry->calibrate, entry->sensitivity);
    entry->calibrate = result;
    entry->sensitivity = chosen;
    transducers.update([entry, before, done = std::move(done)](const FileWriteResult& written) {
      if (!written) std::tie(entry->calibrate, entry->sensitivity) = before;  // the shared entry stays as stored
      done(written);
    });
    return;
  }
  DBSensorSourceFile sensors;
  std::shared_ptr<SensorSource> entry;
  // A source with an id updates its own entry. One without updates the entry created earlier in
  // this visit, or creates it. So saving channel 0 and, once that is written, channel 1 of a new
  // sensor ends in one entry with both calibrations, not two.
  if (current_->databaseId != 0) {
    entry = sensors.findById(current_->databaseId);
    if (!entry) return refuse(tr2("The sensor is no longer stored.", "该传感器的设置已不存在。"));
  } else if (createdEntryId_ != 0) {
    entry = sensors.findById(createdEntryId_);
    if (!entry) return refuse(tr2("The sensor is no longer stored.", "该传感器的设置已不存在。"));
  } else {
    // A sensor never stored: its settings as handed over become a new entry.
    entry = std::make_shared<SensorSource>();
    entry->copy(*current_);
  }
  // The entry may have been stored with fewer inputs than current_ has, so the index is checked
  // against the entry itself.
  if (input >= entry->inputs.size())
    return refuse(tr2("The stored sensor has no such input.", "存储的传感器没有该输入通道。"));
  CalibrationDigitalInput& digital = entry->inputs[input].sensitivity.digitalInput;
  // Set before the result is attached, so a refused figure leaves the entry's calibrate as it was.
  if (!digital.setStandardSensitivity(chosen)) return refuse(tr2("No usable sensitivity", "没有可用的灵敏度"));
  digital.calibrate = result;
  // The id is given at once; the entry counts as this visit's only once it is written.
  const bool creates = current_->databaseId == 0;
  // The callback shares entry, which keeps it alive until the write ends. The token guards only
  // the access to this page; done is called even when the page is gone.
  sensors.save(*entry,
               [this, token = livenessToken(), entry, creates, done = std::move(done)](const FileWriteResult& written) {
                 if (written && creates && !token.expired()) createdEntryId_ = entry->databaseId;
                 done(written);
               });
}

// Lets the user pick a candidate and then writes it. saved_ is set only after the write reports
// success, so a failed save leaves the channel unsaved and it can be tried again.
void CalibrationPage::save(int64_t channel) {
  auto* group = controller_->calibrationGroup(channel);
  if (!group || saved_[static_cast<size_t>(channel)]) return;
  const std::shared_ptr<CalibrationResult> result = group->recorder.calibratdResult();
  if (!result) return;
  const bool transducer = hasDatabaseTransducer(channel);
  const std::vector<SensitivitySelection> candidates = sensitivityCandidates(*result, transducer);
  if (candidates.empty()) {
    WidgetNotification::show(this, tr2("No usable sensitivity", "没有可用的灵敏度"));
    return;
  }
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("calibration.saveDialog"));
  const QString title = tr2("Modify Sensitivity", "修改灵敏度");
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(new QLabel(title, dialog));
  auto* name = new ElidedLabel(getCalibratingTargetName(channel), dialog);
  name->setObjectName(QStringLiteral("calibration.saveTarget"));
  layout->addWidget(name);
  auto* origin = new QLabel(getCalibratingTargetOriginSensitivity(channel), dialog);
  origin->setObjectName(QStringLiteral("calibration.saveOrigin"));
  layout->addWidget(origin);
  QVariantList items;
  // The dropdown's values are candidate indexes, not figures, so two points with the same
  // sensitivity remain separate choices.
  for (size_t i = 0; i < candidates.size(); ++i) items << static_cast<int>(i);
  // Shared by the dropdown and the dialog's answer. It starts at 0 to match items.front(), so OK
  // without touching the dropdown takes the first candidate.
  auto chosen = std::make_shared<int>(0);
  auto* dropdown = new WidgetDropdown(
      items, items.front(),
      [chosen](const QVariant& item, std::function<void(bool)> reply) {
        *chosen = item.toInt();
        reply(true);
      },
      dialog);
  for (size_t i = 0; i < candidates.size(); ++i)
    dropdown->setItemText(static_cast<int>(i), qs(candidates[i].toString()));
  dropdown->setObjectName(QStringLiteral("calibration.candidates"));
  layout->addWidget(dropdown);
  layout->addSpacing(16);
  const DialogButtons buttons = addDialogButtons(dialog, layout, tr2("OK", "确定"), tr2("Cancel", "取消"));
  connect(buttons.no, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(buttons.yes, &QPushButton::clicked, dialog, &QDialog::accept);
  // The candidates are copied into the callback, so the figure written is the one offered,
  // whatever the recorder does meanwhile.
  openDialog(dialog, guard([this, channel, result, candidates, chosen](int answer) {
               if (answer != QDialog::Accepted) return;
               const size_t pick = static_cast<size_t>(std::clamp(*chosen, 0, static_cast<int>(candidates.size()) - 1));
               write(channel, result, candidates[pick].sensitivity,
                     reportingSave(this, guard([this, channel](bool saved) {
                                     if (!saved) return;
                                     saved_[static_cast<size_t>(channel)] = true;
                                     redraw();
                                   })));
             }));
}

// Answers true at once when no finished result would be lost. A channel counts when it is enabled,
// its recorder is finished and it is not saved; a partly measured one does not.
void CalibrationPage::askUnsaved(std::function<void(bool)> answer) {
  bool unsaved = false;
  for (size_t i = 0; i < copy_->inputs.size(); ++i) {
    if (!copy_->inputs[i].enabled) continue;
    auto* group = controller_ ? controller_->calibrationGroup(static_cast<int64_t>(i)) : nullptr;
    if (group && group->recorder.finished() && !saved_[i]) unsaved = true;
  }
  if (!unsaved) return answer(true);
  showConfirmDialog(this, tr2("Notification", "注意"),
                    tr2("Calibration result have not saved. Exit anyway?", "存在校准数据未保存，是否退出？"),
                    tr2("OK", "确定"), tr2("Cancel", "取消"),
                    [token = livenessToken(), answer = std::move(answer)](bool yes) {
                      // Once the page is gone, answer is not called at all.
                      if (!token.expired()) answer(yes);
                    });
}

// Can ask two questions in a row: first about the run, then about unsaved results. With channel 0
// finished and channel 1 still running, a yes to the first brings up the second. A no to the first
// leaves the run going.
void CalibrationPage::canLeave(std::function<void(bool)> answer) {
  if (!controller_ || !controller_->running) return askUnsaved(std::move(answer));
  showConfirmDialog(this, tr2("Notification", "注意"),
                    tr2("Calibration is running. Exit anyway?", "校准正在运行，是否退出"), tr2("OK", "确定"),
                    tr2("Cancel", "取消"), [this, token = livenessToken(), answer = std::move(answer)](bool yes) {
                      if (token.expired()) return;
                      if (!yes) return answer(false);
                      // The run ends here even if the user then chooses to stay at the second
                      // question, so redraw shows the stopped state first.
                      controller_->stopRunning();
                      redraw();
                      askUnsaved(answer);
                    });
}

}  // namespace quorvane
