/*
 * Runs a measurement screen for one source of samples, either a connected sensor or a stored
 * record. The page owns the widgets and the view state, while a MeasureSide object supplies the
 * controller, the channel list, the control bar and the messages that differ between live and
 * replay. Sampling starts or is prepared when the page is first shown, and is stopped when the
 * page is removed, shut down or covered by a settings page. State changes go into state_ and then
 * through redraw, which rebuilds the layout when the orientation has changed and brings the
 * widgets in line with the state. Callbacks that may run late check a liveness token or are
 * wrapped in guard before they use the page.
 */
#include "app/ui/measure/page_measure.h"

#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/control/wav_source_controller.h"
#include "app/engine/sensor/sensor_manager.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/l10n/ui_text.h"
#include "app/model/failure_text.h"
#include "app/model/preference.h"
#include "app/model/transducer.h"
#include "app/ui/measure/widget_record_bar.h"
#include "app/ui/measure/widget_replay_bar.h"
#include "app/ui/measure/widget_time_graph.h"
#include "app/ui/shell/kit/dialogs.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/save_failure.h"
#include "app/ui/shell/kit/theme.h"
#include "app/ui/shell/kit/widget_elided_label.h"
#include "app/ui/shell/kit/widget_notification.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

// Counts code points, not UTF-16 units, so a character outside the basic plane is never cut in
// half. A name of 20 code points is returned unchanged; one of 21 becomes its first 20 followed by
// three dots.
QString shorterSensName(const QString& name) {
  const QList<uint> points = name.toUcs4();
  if (points.size() <= 20) return name;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 20) + QStringLiteral("...");
}

// Linear search, so the list need not be sorted. The strict comparison keeps the earlier entry on
// a tie: for {100, 200} and x = 150 the result is 0. The result is -1 for an empty list, for a NaN
// x, and when no entry lies closer than 100000, so callers must check before indexing.
int getNeareastIndex(const std::vector<double>& frequencies, double x) {
  int index = -1;
  double best = 100000;
  for (size_t i = 0; i < frequencies.size(); ++i) {
    const double distance = std::fabs(frequencies[i] - x);
    if (distance < best) {
      best = distance;
      index = static_cast<int>(i);
    }
  }
  return index;
}

std::optional<int64_t> binOf(double x, double resolution) {
  // Written as !(resolution > 0) so that NaN is refused along with zero and negatives. An infinite
  // resolution has to be refused separately, because it would turn each finite x into bin 0.
  if (!std::isfinite(x) || !(resolution > 0) || !std::isfinite(resolution)) return std::nullopt;
  const double k = std::round(x / resolution);   // halves away from zero
  constexpr double kLimit = 9007199254740992.0;  // 2^53: exact in a double and an index
  // The quotient of two finite numbers can still overflow to infinity, and converting a double
  // that does not fit into int64_t is undefined, so both are ruled out before the cast.
  if (!std::isfinite(k) || std::fabs(k) >= kLimit) return std::nullopt;
  return static_cast<int64_t>(k);
}

namespace {

constexpr int kTabsWidth = 200;
constexpr int kTabsHeight = 32;
constexpr int kViewLabelWidth = 80;

// A label that acts on a press, for the view labels of the side layout.
class PressLabel : public QLabel {
 public:
  PressLabel(const QString& text, std::function<void()> onPress, QWidget* parent)
      : QLabel(text, parent), onPress_(std::move(onPress)) {}

 protected:
  // Acts on the press itself, without waiting for the release, and does not pass the event on to
  // QLabel.
  void mousePressEvent(QMouseEvent*) override {
    if (onPress_) onPress_();
  }

 private:
  std::function<void()> onPress_;
};

// A tab: a flat checkable button, the chosen one underlined in the primary colour.
QPushButton* tabButton(QWidget* parent, const QString& name, const QString& text, bool chosen,
                       std::function<void()> onPress) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setCheckable(true);
  b->setChecked(chosen);
  b->setFlat(true);
  b->setMinimumHeight(32);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  b->setStyleSheet(QStringLiteral("QPushButton { border: none; border-bottom: 2px solid transparent; padding: 4px; }"
                                  "QPushButton:checked { border-bottom: 2px solid %1; color: %1; }")
                       .arg(KXTheme::css(KXTheme::accent)));
  // A click on a checkable button toggles it, so the tab is checked again at once; otherwise
  // pressing the chosen tab would clear its underline. The value of chosen is the one from when
  // the button was built, which is why the tab rows are rebuilt on each redraw.
  QObject::connect(b, &QPushButton::clicked, b, [b, chosen, onPress = std::move(onPress)] {
    b->setChecked(true);
    if (!chosen && onPress) onPress();
  });
  return b;
}

// Runs fn; an exception becomes a notice on the page's window or a debug line.
template <typename F>
void runShowingErrors(QWidget* page, bool show, const char* where, F&& fn) {
  // Only exceptions derived from std::exception are caught; anything else passes through to the
  // caller. The debug line is written in either case, and show decides only about the notice.
  try {
    fn();
  } catch (const std::exception& e) {
    qWarning("%s: %s", where, e.what());
    if (show) WidgetNotification::show(page, tr2(failureText(e)));
  }
}

}  // namespace

// The parameters have been moved from by the time scheduler_ and controller_ are set, so these
// read the members instead. That relies on the class declaring context_ before scheduler_ and
// side_ before controller_.
MeasurePage::MeasurePage(Kind kind, MeasureContext context, std::unique_ptr<MeasureSide> side)
    : kind_(kind),
      context_(std::move(context)),
      scheduler_(*context_.scheduler),
      side_(std::move(side)),
      controller_(side_->sourceController()) {
  // The side needs this back pointer before it can build anything: its control bar and badge
  // builders return null while page_ is unset.
  side_->page_ = this;
  setObjectName(objectPrefix() + QStringLiteral("page"));
  if (context_.wakeLock) wakeLock_.emplace(*context_.wakeLock);

  // The values panel, the graph stack and the notice label are made once and live as long as the
  // page. Each new layout takes them over, so their contents survive a change of orientation.
  values_ = new ui::WidgetValues(scheduler_, this);
  graphs_ = new QStackedWidget(this);
  graphs_->setObjectName(objectPrefix() + QStringLiteral("graph"));
  timeGraph_ = new ui::WidgetTimeGraph(scheduler_, graphs_);
  graphs_->addWidget(timeGraph_);
  notice_ = new QLabel(this);
  notice_->setObjectName(objectPrefix() + QStringLiteral("notice"));
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  // The outer layout holds a single child, body_, which replaceBody exchanges as a whole.
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  layout()->setSpacing(0);
}

MeasurePage::~MeasurePage() = default;

// Gives the object name shared by the portrait tab and the landscape label of a view. An acoustic
// page whose second view is called CPB gets "acoustic.view.time" and "acoustic.view.cpb".
QString MeasurePage::viewName(int view) const {
  return objectPrefix() +
         (view == 0 ? QStringLiteral("view.time") : QStringLiteral("view.") + secondViewName().toLower());
}

QString MeasurePage::objectPrefix() const {
  return kind_ == Kind::vibration ? QStringLiteral("vibration.") : QStringLiteral("acoustic.");
}

// Judged by the enclosing window, not by the page, and by the page's own size only when it has no
// window around it. A square window counts as portrait.
bool MeasurePage::landscape() const {
  const QWidget* w = window();
  const QSize size = w && w != this ? w->size() : this->size();
  return size.width() > size.height();
}

QString MeasurePage::informationText() const { return parametersAdjusted_ ? qs(sampleInformation()) : QString(); }

// Returns a channel index, not a tab position, or -1 when the channels are shown together or none
// is enabled. With channels 0 and 2 enabled, tab 1 gives 2, and so does a stale tab 5, because the
// tab is clamped to the last one. Before updateValues has set state_.settings, the channels count
// as shown separately.
int MeasurePage::curChannelId() const {
  if (state_.settings && !state_.settings->showChsSeparately) return -1;
  const std::vector<int> channels = side_->enabledChannelIndexs();
  if (channels.empty()) return -1;
  const int tab = std::clamp(state_.channelTab, 0, static_cast<int>(channels.size()) - 1);
  return channels[static_cast<size_t>(tab)];
}

// The group list is indexed by channel. With no single channel chosen, or one beyond the list, the
// enabled analyzers are shown together. The pointers are borrowed from the controller.
std::vector<AnalyzerGroup*> MeasurePage::shownGroups() const {
  const auto& all = controller_->analyzerGroups;
  if (all.empty()) return {};
  const int channel = curChannelId();
  if (channel < 0 || channel >= static_cast<int>(all.size())) return controller_->enabledAnalyzers();
  return {all[static_cast<size_t>(channel)].get()};
}

void MeasurePage::startSample() {
  std::weak_ptr<int> token = livenessToken();
  auto controller = controller_;
  // Runs when the controller reports the start, which may be after the page has gone, so the token
  // is checked before any member is touched. The bool it receives is not used; the state is read
  // from the controller instead.
  auto afterStart = [this, token, controller](bool) {
    if (token.expired()) return;
    safeCall("measurement start", [&] {
      runShowingErrors(this, startShowsErrors(), "measurement start", [&] {
        updateValues();
        auto* live = dynamic_cast<SensorSourceController*>(controller.get());
        // updateValues has already drawn with the old flag, or has not drawn at all if building
        // the items failed, so a second redraw follows for the text that depends on it. For a
        // controller that is not a sensor controller the flag becomes false.
        parametersAdjusted_ = live && live->sampleParameterAdjusted;
        redraw();
      });
    });
  };
  // This covers what startSample throws directly; an exception inside the callback is handled
  // there, since the callback may run after this call has returned.
  runShowingErrors(this, startShowsErrors(), "measurement start",
                   [&] { controller_->startSample(std::move(afterStart)); });
}

void MeasurePage::stopSample() {
  // The stop holds the controller (and its recorder) itself: nothing is freed before it ends.
  auto controller = controller_;
  // Holds the window through a QPointer, which turns null if the window is destroyed, so reporting
  // does not depend on this page.
  auto told = [window = QPointer<QWidget>(window())](const FileWriteResult& result) {
    reportSaveResult(window, result);
  };
  // A recording under way is told as its Stop button tells it, when its file is synced and listed,
  // which may be later: on the window, when this screen has gone by then.
  auto* live = dynamic_cast<SensorSourceController*>(controller.get());
  if (live) {
    const auto* recordBar = dynamic_cast<const WidgetRecordBar*>(controlBar_);
    // A write error the record bar has already announced is passed along with the outcome. The
    // text is copied now because the bar can be deleted with the page or its layout before the
    // outcome arrives.
    live->recordStopped = [window = QPointer<QWidget>(window()),
                           toldWriteError = recordBar ? recordBar->announcedWriteError()
                                                      : std::string()](const RecordStopOutcome& finished) {
      WidgetRecordBar::announceStop(window, finished, toldWriteError);
    };
  }
  try {
    told(controller->stopSample());
    // The handler is cleared after a normal return and after an exception, so a later stop made
    // elsewhere is not reported with the window and error text captured here.
    if (live) live->recordStopped = nullptr;
  } catch (const std::exception& e) {
    if (live) live->recordStopped = nullptr;
    qWarning("measurement stop: %s", e.what());
    // A failed stop is shown whatever startShowsErrors says; that setting governs starts only.
    WidgetNotification::show(this, tr2(failureText(e)));
  }
}

// Builds the items into a local list and swaps it in only when the build has finished. If
// buildItems throws, the previous items stay on the screen and no redraw is made; itemErrorsShown
// decides whether the user is told.
void MeasurePage::updateValues() {
  AnalysisProfile& profile = AnalysisProfile::instance();
  const Preference& settings = Preference::instance();
  // Points at the shared Preference object, not at a copy, so curChannelId and valueColumns see a
  // changed preference at the next redraw.
  state_.settings = &settings;
  ui::ValueItems items;
  bool built = false;
  if (itemErrorsShown()) {
    runShowingErrors(this, true, "value items", [&] {
      items = buildItems(profile, settings);
      built = true;
    });
  } else {
    // Nothing is shown on the screen: the failure reaches the debug output, the items stay.
    safeCall("value items", [&] {
      items = buildItems(profile, settings);
      built = true;
    });
  }
  if (!built) return;
  state_.valueItems = std::move(items);
  redraw();
}

// The action remembers the position its cursor had when the items were built. Removing the first
// of three cursors moves the second from 1 to 0, so the items and their actions must be rebuilt
// after each removal, which the posted updateValues does.
std::function<void(ui::ValueItem&)> MeasurePage::removeCursorAction(size_t position) {
  std::weak_ptr<int> token = livenessToken();
  return [this, token, position](ui::ValueItem&) {
    if (token.expired()) return;
    AnalysisProfile& profile = AnalysisProfile::instance();
    auto& cursors = cursorList(profile);
    // A position the list no longer has is ignored, as erasing past the end would be undefined.
    if (position < cursors.size()) cursors.erase(cursors.begin() + static_cast<std::ptrdiff_t>(position));
    profile.save(reportingSave(this));
    // The panel is still inside its own handler: rebuild once it has returned.
    scheduler_.post(guard([this] { updateValues(); }));
  };
}

void MeasurePage::onAddCursor() {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("cursor.dialog"));
  dialog->setWindowTitle(tr2("Add Cursor", "添加光标"));
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(tr2("Add Cursor", "添加光标"), dialog);
  title->setObjectName(QStringLiteral("cursor.title"));
  TypeScale::of(this).titleSmall.applyTo(title);
  column->addWidget(title);
  auto* label = new QLabel(QStringLiteral("X: (Hz)"), dialog);
  column->addWidget(label);
  auto* field = new QLineEdit(QStringLiteral("100.0"), dialog);
  field->setObjectName(QStringLiteral("cursor.field"));
  // Unsigned decimal numbers from the keyboard.
  field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), field));
  field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  column->addWidget(field);
  column->addSpacing(16);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(tr2("Cancel", "取消"), dialog);
  cancel->setObjectName(QStringLiteral("cursor.cancel"));
  auto* ok = new QPushButton(tr2("OK", "确定"), dialog);
  ok->setObjectName(QStringLiteral("cursor.ok"));
  ok->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  dialog->setMinimumWidth(320);
  // The text is mirrored into a shared string so that the result handler can read it without
  // touching the field, which belongs to the dialog.
  auto pending = std::make_shared<QString>(field->text());
  connect(field, &QLineEdit::textChanged, dialog, [pending](const QString& text) { *pending = text; });
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  // Nothing changes unless the dialog was accepted and the text is a number. The new cursor is
  // appended and saved first, then updateValues builds the items from the extended list.
  openDialog(dialog, guard([this, pending](int result) {
               if (result != QDialog::Accepted) return;
               bool parsed = false;
               const double x = pending->trimmed().toDouble(&parsed);
               if (!parsed || !std::isfinite(x)) {
                 qDebug("cursor: \"%s\" is not a frequency", qPrintable(*pending));
                 return;
               }
               AnalysisProfile& profile = AnalysisProfile::instance();
               cursorList(profile).push_back(Cursor{x, "", -1});
               profile.save(reportingSave(this));
               updateValues();
             }));
}

// The index is a tab position among the enabled channels, not a channel number; curChannelId
// translates it.
void MeasurePage::onSelectChannel(int index) {
  state_.channelTab = index;
  redraw();
}

// Any value other than 1 selects the time view, so graphView stays a valid index for the two
// views.
void MeasurePage::setGraphView(int view) {
  state_.graphView = view == 1 ? 1 : 0;
  redraw();
}

// Asks with the side's own wording, so that a live screen speaks of recording and a replay of
// analysis. The dialog and its buttons are then renamed so that they can be told apart from those
// of other confirm dialogs.
void MeasurePage::notifyExitOnRecording(std::function<void(bool ok)> answer) {
  QDialog* dialog =
      showConfirmDialog(this, tr2("Notification", "注意"), side_->getStopAndExitMessage(), tr2("OK", "确定"),
                        tr2("Cancel", "取消"), guard([answer](bool ok) { answer(ok); }));
  if (!dialog) return;
  dialog->setObjectName(QStringLiteral("leave.dialog"));
  if (auto* ok = dialog->findChild<QWidget*>(QStringLiteral("dialog.ok")))
    ok->setObjectName(QStringLiteral("leave.ok"));
  if (auto* no = dialog->findChild<QWidget*>(QStringLiteral("dialog.cancel"))) {
    no->setObjectName(QStringLiteral("leave.cancel"));
  }
}

// Answers before returning when nothing is under way; otherwise the answer waits for the user.
// Sampling without recording does not count on a live screen, while a running replay does.
void MeasurePage::canLeave(std::function<void(bool)> answer) {
  if (!side_->isRecordingOrAnalyzing()) {
    answer(true);
    return;
  }
  notifyExitOnRecording(std::move(answer));
}

// stopSample turns a std::exception into a notice instead of passing it on, so done is called
// after a failed stop too.
void MeasurePage::shutdown(std::function<void()> done) {
  stopSample();
  done();
}

void MeasurePage::showOptionPage() {
  auto go = [this] {
    // Where the page awaits the stop, it runs before the options page is made. Otherwise it is
    // posted and runs after this function has gone on to open the page.
    if (optionsAwaitsStop()) {
      stopSample();
    } else {
      // Not awaited: the controller's own flag decides what a later start does. The stop still
      // reports a failure and a recording it could not store.
      scheduler_.post(guard([this] { stopSample(); }));
    }
    if (!context_.makeOptionsPage || !navigator()) return;
    Page* options = context_.makeOptionsPage(Preference::instance(), AnalysisProfile::instance());
    // The saves run at a quit too; sampling starts again only for a screen that goes on.
    navigator()->push(options, guard([this](PageResult) { afterSettingsClosed(); }), guard([this] {
                        Preference::instance().save(reportingSave(this));
                        AnalysisProfile::instance().save(reportingSave(this));
                      }));
  };
  canLeave([go](bool ok) {
    if (ok) go();
  });
}

// Follows the same path as showOptionPage, but the stop is posted for each kind of page, and only
// the AnalysisProfile is saved, since the triggers are part of it.
void MeasurePage::showTriggersPage() {
  auto go = [this] {
    scheduler_.post(guard([this] { stopSample(); }));
    if (!context_.makeTriggersPage || !navigator()) return;
    Page* triggers = context_.makeTriggersPage(AnalysisProfile::instance().triggers);
    navigator()->push(triggers, guard([this](PageResult) { afterSettingsClosed(); }),
                      guard([this] { AnalysisProfile::instance().save(reportingSave(this)); }));
  };
  canLeave([go](bool ok) {
    if (ok) go();
  });
}

// A live screen resumes sampling after the options or the triggers were closed. A replay does so
// only if its page asks for it through optionsRestartsOffline, as the acoustic pages do.
void MeasurePage::afterSettingsClosed() {
  if (side_->isLive() || optionsRestartsOffline()) startSample();
}

// The side goes first because it may start sampling or set a notice. The closing redraw is what
// brings a refused microphone permission onto the screen, since the side only records that notice.
void MeasurePage::onFirstShown() {
  side_->onFirstShown(*this);
  if (wakeLock_) wakeLock_->lockWithPreference(Preference::instance());
  redraw();
}

// The side withdraws its sensor listener before the stop, so a sensor lost from here on no longer
// reaches this page. Leaving full screen undoes what the landscape layout entered.
void MeasurePage::onRemoved() {
  side_->onClosed(*this);
  stopSample();
  if (wakeLock_) wakeLock_->unlockWithPreference();
  state_.fullScreen.exit();
}

void MeasurePage::resizeEvent(QResizeEvent* event) {
  Page::resizeEvent(event);
  // Only a switch between portrait and landscape, or a page not yet laid out, needs work here; for
  // other sizes the Qt layouts are enough.
  if (!laidOutLandscape_ || *laidOutLandscape_ != landscape()) redraw();
}

// Portrait shows at most two columns. Landscape allows four, or three when two or more channels
// are shown together: five items give 4 columns for one channel and 3 for two combined channels.
// With no items the result is 0.
int MeasurePage::valueColumns() const {
  const int items = static_cast<int>(state_.valueItems.size());
  if (!landscape()) return std::min(2, items);
  const bool separately = !state_.settings || state_.settings->showChsSeparately;
  const int most = side_->enabledChannelIndexs().size() < 2 || separately ? 4 : 3;
  return std::min(items, most);
}

// Creates the name label and an empty row for the tabs; updateSensorLine fills both on each
// redraw.
QWidget* MeasurePage::buildSensorLine() {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(16, 4, 16, 4);
  sensorName_ = new ElidedLabel(line);
  sensorName_->setObjectName(objectPrefix() + QStringLiteral("sensor"));
  row->addWidget(sensorName_, 1);
  sensorTabsBox_ = new QWidget(line);
  sensorTabsBox_->setFixedSize(kTabsWidth, kTabsHeight);
  auto* box = new QHBoxLayout(sensorTabsBox_);
  box->setContentsMargins(0, 0, 0, 0);
  channelTabs_ = new QWidget(sensorTabsBox_);
  auto* tabsRow = new QHBoxLayout(channelTabs_);
  tabsRow->setContentsMargins(0, 0, 0, 0);
  tabsRow->setSpacing(0);
  box->addWidget(channelTabs_);
  row->addWidget(sensorTabsBox_);
  return line;
}

QWidget* MeasurePage::buildTransducerLine() {
  transducers_ = new QWidget;
  transducers_->setObjectName(objectPrefix() + QStringLiteral("transducers"));
  auto* row = new QHBoxLayout(transducers_);
  row->setContentsMargins(16, 0, 16, 4);
  row->setSpacing(0);
  return transducers_;
}

void MeasurePage::updateSensorLine() {
  // The sensor line and the transducer line exist only in portrait and are built together. This
  // one check therefore also protects the use of transducers_ below, which is null in landscape.
  if (!sensorName_) return;
  const int channel = curChannelId();
  const std::vector<int> channels = side_->enabledChannelIndexs();
  const QString name = side_->sensorSourceName();
  // The name is shortened only while the channel tabs share the line with it; with the channels
  // combined the tabs are hidden and the full name is set.
  sensorName_->setText(channel == -1 ? name : shorterSensName(name));
  sensorTabsBox_->setVisible(channel != -1);
  auto* tabsRow = static_cast<QHBoxLayout*>(channelTabs_->layout());
  // takeAt hands over the layout item, and deleting the item does not delete its widget, so both
  // are deleted.
  while (QLayoutItem* item = tabsRow->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The inner max keeps the upper bound at 0 when no channel is enabled; std::clamp with an upper
  // bound below its lower one is undefined.
  const int current = std::clamp(state_.channelTab, 0, std::max(0, static_cast<int>(channels.size()) - 1));
  for (size_t i = 0; i < channels.size(); ++i) {
    const int position = static_cast<int>(i);
    // The object name uses the tab position and the text uses the channel counted from 1: with
    // channels 0 and 2 enabled, the second tab of an acoustic page is named "acoustic.tab1" and
    // reads "Input 3".
    tabsRow->addWidget(tabButton(channelTabs_, objectPrefix() + QStringLiteral("tab%1").arg(position),
                                 tr2("Input", "输入") + QStringLiteral(" %1").arg(channels[i] + 1), position == current,
                                 [this, position] { onSelectChannel(position); }));
  }

  // The transducer line.
  auto* row = static_cast<QHBoxLayout*>(transducers_->layout());
  // This also removes the stretch added at the end of the previous pass. A stretch has no widget,
  // and deleting the null pointer does nothing.
  while (QLayoutItem* item = row->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto list = side_->showsTransducers() ? controller_->transducers() : std::vector<std::shared_ptr<Transducer>>{};
  const TextStyle style = TypeScale::of(this).labelMedium;
  // An input of 0 or more picks that channel's colour; -1 marks a separator, which keeps the plain
  // style.
  auto addText = [&](const QString& text, int input) {
    // A transducer's name is the user's; the separators between them are not cut.
    QLabel* label = input >= 0 ? new ElidedLabel(text, transducers_) : new QLabel(text, transducers_);
    TextStyle s = style;
    s.color = input >= 0 ? KXTheme::getColorForChannel(input) : style.color;
    s.applyTo(label);
    row->addWidget(label);
  };
  // The index is a channel index. A channel beyond the list, or one without a transducer, shows
  // "--" so that the others keep their place.
  auto labelOf = [&](size_t i) { return i < list.size() && list[i] ? qs(list[i]->label()) : QStringLiteral("--"); };
  if (!list.empty()) {
    if (channel >= 0) {
      addText(labelOf(static_cast<size_t>(channel)), channel);
    } else {
      for (size_t i = 0; i < list.size(); ++i) {
        if (i) addText(QStringLiteral(", "), -1);
        addText(labelOf(i), static_cast<int>(i));
      }
    }
  }
  row->addStretch();
}

// Portrait has tabs and landscape has labels, and replaceBody nulls the pointers of both, so only
// the form of the current layout is touched. Tabs are recreated because each carries its chosen
// state; labels are only given new text and colour.
void MeasurePage::updateViewChoice() {
  if (viewTabs_) {
    auto* tabsRow = static_cast<QHBoxLayout*>(viewTabs_->layout());
    while (QLayoutItem* item = tabsRow->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (int i = 0; i < 2; ++i) {
      tabsRow->addWidget(tabButton(viewTabs_, viewName(i), i == 0 ? tr2("Time", "时域") : secondViewName(),
                                   state_.graphView == i, [this, i] { setGraphView(i); }));
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (!viewLabels_[i]) continue;
    viewLabels_[i]->setText(i == 0 ? tr2("Time", "时域") : secondViewName());
    viewLabels_[i]->setStyleSheet(
        QStringLiteral("background: %1;")
            .arg(KXTheme::css(state_.graphView == i ? KXTheme::selectedSurface : KXTheme::surface)));
  }
}

// The orientation is noted before the building starts, so a resize event that arrives meanwhile
// finds it up to date and does not begin another layout. replaceBody must come before the
// builders, which put their widgets into the new body_.
void MeasurePage::rebuildLayout() {
  const bool side = landscape();
  laidOutLandscape_ = side;
  replaceBody();
  QWidget* graphHolder = buildGraphHolder(side);
  if (side) {
    layOutLandscape(graphHolder);
  } else {
    layOutPortrait(graphHolder);
  }
}

void MeasurePage::replaceBody() {
  // The kept widgets leave the old body before it goes.
  for (QWidget* kept :
       {static_cast<QWidget*>(values_), static_cast<QWidget*>(graphs_), static_cast<QWidget*>(notice_)}) {
    kept->setParent(this);
  }
  // The second graph joins at the first layout because a virtual call from the base constructor
  // would not reach the derived page. The indexOf check keeps later layouts from adding it again.
  if (QWidget* second = secondGraph(); second && graphs_->indexOf(second) < 0) graphs_->addWidget(second);
  // Deletes the widgets of the old layout with their parent, so the pointers to them are nulled
  // below. On the first layout body_ is null and nothing is deleted.
  delete body_;
  body_ = new QWidget(this);
  layout()->addWidget(body_);
  controlBar_ = nullptr;
  // The control bar is about to be built for this channel, so redraw must not see a channel change
  // and set it a second time.
  controlBarChannel_ = curChannelId();
  sensorName_ = nullptr;
  channelTabs_ = nullptr;
  viewTabs_ = nullptr;
  viewLabels_[0] = viewLabels_[1] = nullptr;
  titleBar_ = nullptr;
}

QWidget* MeasurePage::buildGraphHolder(bool side) {
  // The graph with the recording badge at its top right (side layout of a live screen). The badge
  // sits in a strip of its own above the graph: laid over it, it covered the graph's axis buttons.
  // The strip keeps its height while the badge is blank, so the graph does not jump on recording.
  auto* graphHolder = new QWidget;
  auto* holderColumn = new QVBoxLayout(graphHolder);
  holderColumn->setContentsMargins(0, 0, 0, 0);
  holderColumn->setSpacing(0);
  if (side) {
    // A null badge, as a live side without a recorder gives, leaves the graph alone in the holder.
    if (QWidget* badge = side_->buildBadge()) {
      badge->setObjectName(objectPrefix() + QStringLiteral("badge"));
      badge->setMinimumHeight(badge->sizeHint().height());
      holderColumn->addWidget(badge, 0, Qt::AlignRight);
    }
  }
  holderColumn->addWidget(graphs_, 1);
  return graphHolder;
}

// Stacks the parts from title bar to control bar. The graph is the one entry with a stretch
// factor, so it takes the height the others leave.
void MeasurePage::layOutPortrait(QWidget* graphHolder) {
  state_.fullScreen.exit();
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildTitleBar());
  column->addWidget(notice_);
  column->addWidget(buildSensorLine());
  column->addWidget(buildTransducerLine());
  column->addWidget(values_);
  column->addWidget(graphHolder, 1);
  viewTabs_ = new QWidget(body_);
  viewTabs_->setObjectName(objectPrefix() + QStringLiteral("views"));
  auto* viewRow = new QHBoxLayout(viewTabs_);
  viewRow->setContentsMargins(0, 0, 0, 0);
  viewRow->setSpacing(0);
  column->addWidget(viewTabs_);
  // The side may return null, for example when a live controller has no recorder; the row is then
  // left out and controlBar_ stays null, which the casts in redraw allow for.
  controlBar_ = side_->buildControlBar(Qt::Vertical, curChannelId());
  if (controlBar_) column->addWidget(controlBar_);
}

TitleBar* MeasurePage::buildTitleBar() {
  titleBar_ = new TitleBar(title(), TitleBar::Leading::back, body_);
  if (hasTriggerButton()) {
    QToolButton* trigger = titleBar_->addAction(QStringLiteral("trigger"), objectPrefix() + QStringLiteral("triggers"),
                                                tr2("Triggers", "触发管理"));
    trigger->setIconSize(QSize(24, 24));
    connect(trigger, &QToolButton::clicked, this, [this] { showTriggersPage(); });
  }
  QToolButton* options = titleBar_->addAction(QStringLiteral("settings"), objectPrefix() + QStringLiteral("options"),
                                              tr2("Options", "参数设置"));
  connect(options, &QToolButton::clicked, this, [this] { showOptionPage(); });
  return titleBar_;
}

// Has no title bar and no sensor line; titleBar_ and sensorName_ stay null from replaceBody, and
// the update steps skip them.
void MeasurePage::layOutLandscape(QWidget* graphHolder) {
  state_.fullScreen.enter();
  auto* row = new QHBoxLayout(body_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(buildSideColumn());
  auto* right = new QWidget(body_);
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  rightColumn->addWidget(notice_);
  rightColumn->addWidget(values_);
  rightColumn->addWidget(graphHolder, 1);
  row->addWidget(right, 1);
  // The portrait body that held this widget has been deleted, and replaceBody does not clear this
  // pointer, so it is cleared here.
  transducers_ = nullptr;
}

QWidget* MeasurePage::buildSideColumn() {
  auto* left = new QWidget(body_);
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  controlBar_ = side_->buildControlBar(Qt::Horizontal, curChannelId());
  // Without a control bar a stretch takes its place, which keeps the view labels at the bottom of
  // the column.
  if (controlBar_)
    leftColumn->addWidget(controlBar_, 1);
  else
    leftColumn->addStretch(1);
  for (int i = 0; i < 2; ++i) {
    // Created without text; updateViewChoice supplies the text and the background at the end of
    // the redraw that built this layout.
    viewLabels_[i] = new PressLabel(
        QString(), [this, i] { setGraphView(i); }, left);
    viewLabels_[i]->setObjectName(viewName(i));
    viewLabels_[i]->setFixedWidth(kViewLabelWidth);
    viewLabels_[i]->setMinimumHeight(40);
    viewLabels_[i]->setAlignment(Qt::AlignCenter);
    leftColumn->addWidget(viewLabels_[i], 0, Qt::AlignHCenter);
  }
  return left;
}

// The single path from state to screen, cheap enough in its repeated parts to be called after any
// change. The layout check comes first because the steps below write into widgets that a rebuild
// replaces.
void MeasurePage::redraw() {
  if (!laidOutLandscape_ || *laidOutLandscape_ != landscape()) rebuildLayout();
  // Another channel on a replay: the strip redraws it from the frames it holds, with no new
  // layout and no new reading of the file.
  if (controlBarChannel_ != curChannelId()) {
    controlBarChannel_ = curChannelId();
    if (auto* replayBar = dynamic_cast<WidgetReplayBar*>(controlBar_)) replayBar->setChannel(controlBarChannel_);
  }
  // The notice line.
  const QString message = notifyMessage();
  if (message.isEmpty()) {
    notice_->clear();
    // An empty notice keeps a strip 12 pixels high. setFixedHeight sets both the minimum and the
    // maximum, so the other branch has to release both before a wrapped message can grow.
    notice_->setFixedHeight(12);
  } else {
    KXTheme(this).warningTextStyle.applyTo(notice_);
    notice_->setText(message);
    notice_->setMinimumHeight(0);
    notice_->setMaximumHeight(QWIDGETSIZE_MAX);
  }
  if (titleBar_) titleBar_->setTitle(title());
  // The record bar's texts follow the active language; the replay bar follows a replay the
  // screen started or stopped.
  if (auto* recordBar = dynamic_cast<WidgetRecordBar*>(controlBar_)) recordBar->redraw();
  if (auto* replayBar = dynamic_cast<WidgetReplayBar*>(controlBar_)) replayBar->followController();
  updateSensorLine();
  updateViewChoice();
  values_->setConfiguration(controller_.get(), valueColumns(), state_.valueItems, curChannelId());
  // The graphs get their inputs only when the shown groups change: new inputs blank a graph
  // until its next refresh.
  const auto groups = shownGroups();
  // The separate flag makes the first redraw set the inputs even when no group is shown, since an
  // empty list would otherwise equal the initial one.
  if (!graphInputsSet_ || groups != graphGroups_) {
    graphInputsSet_ = true;
    graphGroups_ = groups;
    std::vector<const AnalyzerTime*> times;
    // The pointers lead to members inside the controller's groups, so they are valid only as long
    // as those groups exist.
    for (AnalyzerGroup* group : groups) {
      if (auto* v = dynamic_cast<AnalyzerGroupVibration*>(group)) times.push_back(&v->timeAnalyzer);
      if (auto* a = dynamic_cast<AnalyzerGroupAcoustic*>(group)) times.push_back(&a->timeAnalyzer);
    }
    static_cast<ui::WidgetTimeGraph*>(timeGraph_)->setInputs(controller_.get(), std::move(times));
    setSecondGraphInputs(groups);
  }
  // The view number doubles as the stack index: the time graph was added first, in the
  // constructor, and the second graph after it in replaceBody.
  graphs_->setCurrentIndex(state_.graphView);
}

// The live side.

LiveMeasureSide::LiveMeasureSide(std::shared_ptr<SensorSourceController> controller, SensorManager* manager,
                                 std::shared_ptr<SensorSource> source, RecordAppMode mode)
    : controller_(std::move(controller)), manager_(manager), source_(std::move(source)), mode_(mode) {}

std::shared_ptr<SourceController> LiveMeasureSide::sourceController() const { return controller_; }

// Only a running recording counts. Plain sampling can be left without a question, and a controller
// without a recorder gives false.
bool LiveMeasureSide::isRecordingOrAnalyzing() const {
  return controller_->recorder && controller_->recorder->isRecording;
}

QString LiveMeasureSide::sensorSourceName() const { return source_ ? qs(source_->readableName()) : QString(); }

// Returns positions in the source's input list: on, off, on gives {0, 2}. Without a source the
// list is empty, which makes curChannelId return -1.
std::vector<int> LiveMeasureSide::enabledChannelIndexs() const {
  std::vector<int> list;
  if (!source_) return list;
  for (size_t i = 0; i < source_->inputs.size(); ++i) {
    if (source_->inputs[i].enabled) list.push_back(static_cast<int>(i));
  }
  return list;
}

QString LiveMeasureSide::noticeText() const {
  switch (notice_) {
    case Notice::microphoneDenied:
      return tr2("Data can't be acquired for microphone permission is not granted.",
                 "录音权限未授权，因此无法采集数据。");
    case Notice::sensorLost: return tr2("Sensor lost", "传感器已断开连接");
    case Notice::none: break;
  }
  return {};
}

// Joins the two texts with a comma only when both are present, the information first, so that
// neither a stray separator nor an empty notice line appears.
QString LiveMeasureSide::notifyMessage(const QString& information) const {
  const QString notice = noticeText();
  if (information.isEmpty()) return notice;
  if (notice.isEmpty()) return information;
  return information + QStringLiteral(", ") + notice;
}

QString LiveMeasureSide::getStopAndExitMessage() const { return tr2("Stop recording and exit?", "停止记录并退出?"); }

// The channel argument is ignored, because the record bar is built from the controller and not for
// one channel.
QWidget* LiveMeasureSide::buildControlBar(Qt::Orientation orientation, int) {
  if (!page_ || !controller_->recorder) return nullptr;
  auto* bar =
      new WidgetRecordBar(page_->measureScheduler(), controller_, orientation, mode_, page_->context().permissions);
  return bar;
}

QWidget* LiveMeasureSide::buildBadge() {
  if (!page_ || !controller_->recorder) return nullptr;
  return new RecordingIndicatorWidget(page_->measureScheduler(), controller_);
}

void LiveMeasureSide::onFirstShown(MeasurePage& page) {
  auto& state = page.state();
  // The listener is created once and kept in the page's state. It captures the page as a plain
  // pointer, so the token has to be checked before that pointer is used.
  if (!state.lostListener && manager_) {
    std::weak_ptr<int> token = page.livenessToken();
    MeasurePage* p = &page;
    // A lost sensor stops sampling (not awaited) and tells so; its return restarts nothing.
    state.lostListener = std::make_unique<SensorLostListener>([this, p, token] {
      if (token.expired()) return;
      // The recording ends with the last frame the sensor delivered: the recorder dates its stop
      // by its frames, not by when the stop runs.
      p->measureScheduler().post([p, token] {
        // Checked a second time because the page may go between the posting of this task and its
        // run.
        if (token.expired()) return;
        safeCall("measurement stop", [&] { p->stopSample(); });
      });
      notice_ = Notice::sensorLost;
      p->redraw();
    });
    manager_->addListener(state.lostListener.get());
  }
  PermissionService* permissions = page.context().permissions;
  // Without a permission service the permission counts as granted.
  const bool granted = !permissions || permissions->status(Permission::microphone) == PermissionStatus::granted;
  if (granted) {
    page.startSample();
  } else {
    notice_ = Notice::microphoneDenied;
  }
}

void LiveMeasureSide::onClosed(MeasurePage& page) {
  auto& state = page.state();
  // The manager was given a plain pointer to the listener, so it is withdrawn before the listener
  // is freed.
  if (state.lostListener && manager_) manager_->removeListener(state.lostListener.get());
  state.lostListener.reset();
}

// The replay side.

OfflineMeasureSide::OfflineMeasureSide(std::shared_ptr<SourceController> controller, std::string recordName,
                                       int64_t channels)
    : controller_(std::move(controller)), recordName_(std::move(recordName)), channels_(channels) {}

// A replay counts as busy while it is sampling, that is, while it plays.
bool OfflineMeasureSide::isRecordingOrAnalyzing() const {
  auto* replay = dynamic_cast<WavSourceController*>(controller_.get());
  return replay && replay->sampling;
}

// A stored record has no disabled channels: with three channels the list is {0, 1, 2}.
std::vector<int> OfflineMeasureSide::enabledChannelIndexs() const {
  std::vector<int> list;
  for (int64_t i = 0; i < channels_; ++i) list.push_back(static_cast<int>(i));
  return list;
}

QString OfflineMeasureSide::getStopAndExitMessage() const { return tr2("Stop analysis and exit?", "停止分析并退出?"); }

QWidget* OfflineMeasureSide::buildControlBar(Qt::Orientation orientation, int channel) {
  auto replay = std::dynamic_pointer_cast<WavSourceController>(controller_);
  if (!page_ || !replay) return nullptr;
  // The replay strip draws one channel, so -1, meaning the channels are shown together, is turned
  // into channel 0.
  return new WidgetReplayBar(page_->measureScheduler(), std::move(replay), orientation, std::max(channel, 0));
}

void OfflineMeasureSide::onFirstShown(MeasurePage& page) {
  // The analyzers are prepared so the views have started analyzers before the first play.
  safeCall("replay analyzers", [&] {
    // Preparing does not start the replay. A failure here is caught by safeCall, and the values
    // are still built afterwards.
    if (auto* replay = dynamic_cast<WavSourceController*>(controller_.get())) replay->initAnalyzers();
  });
  page.updateValues();
}

}  // namespace quorvane
