// The whole program as a user runs it, each case in a process of its own (this binary started
// again with --case=<name>), so that every figure is the whole process's: the plug-in's reader
// threads, the simulated device's producer thread, the UI thread with its real timers and
// paints. The program starts as a user starts it: its main window at the size and place it opens
// at by itself (540 x 960, less tall on a short screen), on the X display where there is one
// (QT_QPA_PLATFORM=xcb: the flushes to the window system and its events are part of every frame;
// offscreen only without a display), the data folder claimed, the language chosen and the wake
// lock on the session bus as the program's main() does, and both shipped simulated devices (the
// accelerometer the vibration screen opens, the microphone the acoustic screen opens) in real
// time.
//
// - Screens: the process's CPU time over a stretch of wall time on a screen, as a share of one
//   core, against the same program on the home screen in the same run (the home screen's own
//   share is the floor: the plug-in's device watch, Qt's idle loop). Before timing, each screen
//   checks that it samples and draws: the chart in front is painted, and the values panel shows
//   the tone the simulated device plays. The share is split into the UI thread's and the other
//   threads' (the plug-in's reader, the simulated device's producer).
// - Startup: from starting the process to the end of the main window's first paint, wall time
//   and the process's CPU time, against a one-window Qt program (the same binary showing one
//   plain window, so that both load the same libraries).
// - Records: a data folder whose records.json lists 70,000 records (as the program's save writes
//   it), from the click on Records to the end of the frame that shows the newest record: the
//   process's CPU and wall time and the UI thread's longest stretch between two waits of its
//   event loop; "records" without the records' files, "records-files" with a distinct small file
//   for every record in the record folder, as a user's folder holds them (the load looks through
//   it for recordings the list does not name), both clicked 2 s after the first paint, when the
//   list read since the window showed is there; "records-files-at-once" clicked at the first
//   paint, while it is still read, against "records-files-first-use", the same click on a
//   program that reads the list at its first use, on the UI thread, as it did before the read
//   had a thread of its own. "recording": with the same folder, the vibration screen opened 2 s
//   after the first paint and Record pressed (the recorder's first use of the list), to the
//   frame that shows "Recording", against "recording-first-use". The goals: no stretch over
//   50 ms, a list clicked at once settled no later than when read at its first use, a peak
//   under 200 MB.
// - Calibration: with the same list (read since the window showed), a run of the vibration schedule
//   on the simulated accelerometer to its stable point; then a save of the list queued (a delete
//   just before, say), the result's save confirmed and Back pressed at once, its question
//   answered: from the confirm to the home screen with every save heard, wall time and the UI
//   thread's longest stretch. The goal: no stretch over 50 ms, whatever the writer has ahead.
// - Peak memory: the largest resident set of each case's process.
//
// Cases run interleaved over repetitions; the table at the end holds the medians, the ratios
// and the load average.
//
// Measured on the shared 8-core machine, pinned to two cores, 5 runs a case, load average 1.4
// to 2.2 (% of one core: whole process, UI thread, other threads; peak resident MB):
//   home                 0.00   0.00   0.00   37.7
//   vibration-time       3.87   3.29   0.58   52.9
//   vibration-spectrum   1.84   1.19   0.71   48.8
//   acoustic-time        4.69   4.21   0.48   46.8
//   acoustic-spectrum    1.11   0.63   0.47   45.9
// The home screen's share is the floor (about 0.002 %: the plug-in's device watch). Startup to
// the first paint: 41.8 ms wall and 40.6 ms CPU against 30.8 and 26.1 ms for one plain window
// (1.36x, 1.56x); peak resident at the first paint 37.6 MB against 29.8 MB.
// Records, 70,000 entries (a 46 MB records.json), on the X display, 5 runs a case (medians: ms
// from the click to the newest record painted, whole process CPU and wall; the UI thread's
// longest stretch; peak resident MB), load average 6.6 falling to 0.8, and pinned to two cores:
//                             cpu     wall   longest   peak      two cores: wall  longest
//   records                  35.5     35.1     27.7   127.8                 32.6     27.8
//   records-files            28.7     28.6     19.3   139.1                 19.9     15.0
//   records-files-at-once   731.0    725.9     13.2   139.4                723.5     13.7
//   records-files-first-use 930.5    929.6    921.7   139.5                715.3    711.6
//   recording                        252.6      4.5   139.2                          4.4 - 5.0
//   recording-first-use              953.6    700.5   145.8                         971.9
// The floor of the load, a plain read of the file's bytes, is 4.4 ms (record_list_bench).
// Calibration, on the X display (Xvfb) of the shared 16-core machine with four other builds
// running, load average 15 to 22, 5 runs a case in two rounds (medians, ms):
//                                          wall, confirm to every save heard     longest stretch
//   a read waits for the queued saves                     2289   2268              2279   2257
//   a read takes the queued save's bytes                  2791   2502              22.6   14.9
// The wall time is the writer's: the list's save and its syncs. Under strace the waiting build's
// UI thread sat 2.9 s in one futex wait that ended as the writer renamed sensors.json into place;
// the other's longest call in the whole case was 7 ms.
//
// The live screens as a user starts the program (the window 540 x 960 at a ratio of 1, 540 x
// 800 at 2 on a 2560 x 1600 X display), three rounds with the cases alternated, pinned to two
// cores, load average 13 to 14 (medians: % of one core for the whole process and, at a ratio of
// 1, the UI thread; UI thread ms a period, median / the worst of the three runs), beside the
// real program started by hand on two other cores in the same run (whole process, three rounds):
//                                  bench                         the real program
//   vibration-time   ratio 1   4.98   3.84   4.78 / 8.68       4.91 - 5.07
//                    ratio 2   7.43          7.82 / 12.39      7.10 - 7.48
//   acoustic-time    ratio 1   4.09   3.00   3.75 / 5.13       4.11 - 4.39
//                    ratio 2   6.86          7.12 / 8.18       6.39 - 6.80
//   vibration FFT    ratio 1   2.96   1.79                     2.72 - 3.01
//                    ratio 2   3.21                            2.84 - 3.21
// The bench reads 0.97 to 1.05 of the real program; in the 1280 x 800 offscreen window with one
// device it read 0.62 to 0.70. At a ratio of 2 the time views cost 1.49 (vibration) and 1.68
// (acoustic) times their cost at 1, against 4 times the pixels: the coverage mask's resolve and
// Qt's blend of it are paid a device pixel. Peers in the same run: Qt's cheapest line 7.56 % at
// a ratio of 1 and 10.88 % at 2 (the time views 0.54 to 0.68 of it); jaaa and its JACK server at
// a 32768-point FFT 0.91 % (the FFT view 3.2 to 3.5 times it).

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/brelix_platform.h"
#include "app/model/data_folder_lock.h"
#include "app/model/file_writer.h"
#include "app/model/json.h"
#include "app/model/platform_services.h"
#include "app/model/preference.h"
#include "app/platform/dbus_wake_lock.h"
#include "app/platform/host_device_info.h"
#include "app/platform/qt_locale_service.h"
#include "app/platform/qt_scheduler.h"
#include "app/ui/calibration/page_calibration.h"
#include "app/ui/calibration/page_calibration_config.h"
#include "app/ui/manage/widget_record_list.h"
#include "app/ui/measure/page_acoustic.h"
#include "app/ui/measure/page_measure.h"
#include "app/ui/measure/page_vibration.h"
#include "app/ui/measure/widget_time_graph.h"
#include "app/ui/shell/data_folder_claim.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/my_app.h"
#include "app/ui/shell/page_home.h"
#include "app/ui/shell/shell_platform.h"
#include "bench/bench_support.h"
#include "bench/record_list_fixture.h"
#include "host/program/plugin_host.h"
#include "host/program/plugin_library.h"

namespace quorvane {
namespace {

constexpr double kScreenSeconds = 10;  // wall time measured on each screen
const char* gSelf = nullptr;           // this binary, started again for each case
constexpr int kRecordEntries = 70000;  // the record list of the Records case
// The records.json the parent wrote for the Records case, which copies it into its data folder.
constexpr const char* kRecordListVariable = "QUORVANE_BENCH_RECORD_LIST";

double processSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// CPU seconds of the calling thread (the UI thread where the cases ask).
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The process's own peak resident set. Not getrusage's: its maximum carries over an exec from the
// parent that started the case, which holds a record list of its own.
long peakKilobytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kb;
}

// ---- The child: one case in a process of its own. Prints one line "key=value ..." and exits.

// Counts the paints of a widget (of any widget in it, watching the application); runs a task
// after the first one, once the paint of the whole frame it belongs to is done.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* within = nullptr) : within_(within) {}
  std::function<void()> afterFirst;
  int count = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    if (within_ && (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != within_)) return false;
    ++count;
    if (count == 1 && afterFirst) {
      // After the frame: the window's widgets are all painted in one go before this runs.
      QTimer::singleShot(0, [f = afterFirst] { f(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* within_;
};

// The UI thread's longest stretch between two waits of its event loop since the last reset: the
// longest time a click or a key could go unanswered. Taken at the poll of GLib's main context,
// which Qt's event loop runs on here (a wait for a reply of the window system within a stretch is
// part of it); an event loop of another kind leaves it unmeasured.
class LoopStretches {
 public:
  static bool install() {
    using Context = void* (*)();
    using SetPoll = void (*)(void*, int (*)(void*, unsigned, int));
    auto context = reinterpret_cast<Context>(dlsym(RTLD_DEFAULT, "g_main_context_default"));
    auto setPoll = reinterpret_cast<SetPoll>(dlsym(RTLD_DEFAULT, "g_main_context_set_poll_func"));
    if (!context || !setPoll) return false;
    setPoll(context(), &LoopStretches::poll);
    installed_ = true;
    return true;
  }
  // Starts again from now, as if the loop had just waited.
  static void reset() {
    longest_ = 0;
    lastWake_ = monotonicSeconds();
  }
  // In ms; -1 when not measured.
  static double longestMs() { return installed_ ? 1e3 * longest_ : -1; }

 private:
  // GLib's poll records are a poll(2) array: an int and two 16-bit fields.
  static int poll(void* fds, unsigned count, int timeout) {
    const double start = monotonicSeconds();
    if (lastWake_ > 0) longest_ = std::max(longest_, start - lastWake_);
    const int ready = ::poll(static_cast<pollfd*>(fds), count, timeout);
    lastWake_ = monotonicSeconds();
    return ready;
  }
  static_assert(sizeof(pollfd) == 8);
  static inline bool installed_ = false;
  static inline double lastWake_ = 0, longest_ = 0;
};

// Notes the process's CPU time once the frame in which the named label is first painted showing
// the text is done.
class LabelShown : public QObject {
 public:
  LabelShown(QString name, QString text) : name_(std::move(name)), text_(std::move(text)) {}
  bool shown = false;
  double cpu = 0, wall = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !pending_ && watched->objectName() == name_) {
      auto* label = qobject_cast<QLabel*>(watched);
      if (label && label->text() == text_) {
        pending_ = true;
        QTimer::singleShot(0, [this] {
          cpu = processSeconds();
          wall = monotonicSeconds();
          shown = true;
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QString name_, text_;
  bool pending_ = false;
};

void runFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs Qt's loop until the condition holds (looked at every 10 ms) or the time is up.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > milliseconds) return false;
    runFor(0.01);
  }
  return true;
}

// The number the values panel shows for an item's first channel (the first item's for no name).
double shownValue(const MeasurePage& page, const std::string& name) {
  for (const auto& item : page.state().valueItems)
    if ((name.empty() || item->name == name) && !item->values.empty())
      return std::strtod(item->values[0].value.c_str(), nullptr);
  return NAN;
}

// The UI thread's CPU time at the start of each paint of the chart in front: from one to the
// next is all the thread did in one period of the screen (its timers, the blocks that came, the
// layout, the paint of the window and its flush to the window system).
struct PeriodWatch : QObject {
  std::vector<double> starts;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) starts.push_back(threadSeconds());
    return false;
  }
};

// The process's and the UI thread's share of a core over kScreenSeconds of the screen in front,
// and the UI thread's periods; prints the case's line.
void measureScreen(const QWidget& window, PeriodWatch& periods) {
  const double cpu0 = processSeconds(), ui0 = threadSeconds(), wall0 = monotonicSeconds();
  periods.starts.clear();
  runFor(kScreenSeconds);
  const double cpu = processSeconds() - cpu0, ui = threadSeconds() - ui0, wall = monotonicSeconds() - wall0;
  std::vector<double> spans;
  for (size_t k = 1; k < periods.starts.size(); ++k) spans.push_back((periods.starts[k] - periods.starts[k - 1]) * 1e3);
  std::sort(spans.begin(), spans.end());
  const double medianSpan = spans.empty() ? 0 : spans[spans.size() / 2];
  const double worstSpan = spans.empty() ? 0 : spans.back();
  std::printf("screen share=%.6f ui=%.6f peak_kb=%ld period_ms=%.4f worst_period_ms=%.4f dpr=%.3f width=%d height=%d\n",
              cpu / wall, ui / wall, peakKilobytes(), medianSpan, worstSpan, window.devicePixelRatioF(), window.width(),
              window.height());
  std::fflush(stdout);
}

// The cheapest 48,000-point line Qt draws, the floor of the time graph: every 125 ms one
// polyline with a cosmetic pen (no antialiasing) through the newest second of a 159.2 Hz tone at
// 48 kHz, in a rectangle placed in the window as the vibration screen's time chart is, in a
// window of the program's size.
class LinePeer : public QWidget {
 public:
  static constexpr int kSamples = 48000;
  LinePeer() {
    tone_.resize(2 * kSamples);
    for (size_t k = 0; k < tone_.size(); ++k) tone_[k] = std::sin(2 * M_PI * 159.2 * static_cast<double>(k) / kSamples);
    line_.resize(kSamples);
    chart_ = new QWidget(this);
    chart_->setObjectName(QStringLiteral("peer.chart"));
    chart_->setAttribute(Qt::WA_OpaquePaintEvent);
    chart_->installEventFilter(this);
    timer_.setInterval(125);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      offset_ = (offset_ + kSamples / 8) % kSamples;
      chart_->update();
    });
    timer_.start();
  }
  QWidget* chart() const { return chart_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The time chart's margins in the program's window: the screen's rows above, its tabs and
    // record bar below, the axis labels at the left.
    chart_->setGeometry(rect().adjusted(68, 205, -17, -157));
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != chart_ || event->type() != QEvent::Paint) return false;
    QPainter painter(chart_);
    painter.fillRect(chart_->rect(), Qt::white);
    const double w = chart_->width(), h = chart_->height();
    for (int k = 0; k < kSamples; ++k)
      line_[k] = QPointF(k * w / kSamples, h / 2 * (1 - 0.9 * tone_[static_cast<size_t>(offset_ + k)]));
    painter.setPen(QPen(QColor(0x21, 0x96, 0xf3), 0));
    painter.drawPolyline(line_);
    return true;
  }

 private:
  std::vector<double> tone_;
  QPolygonF line_;
  QWidget* chart_ = nullptr;
  QTimer timer_;
  int offset_ = 0;
};

int childLinePeer(int argc, char** argv) {
  QApplication app(argc, argv);
  LinePeer window;
  window.resize(MainWindow::kWidth, std::min(MainWindow::kHeight, window.screen()->availableGeometry().height()));
  PaintWatch paints;
  window.chart()->installEventFilter(&paints);
  window.show();
  if (!waitFor([&] { return paints.count >= 3; }, 10000)) bench::Fail("the peer's line is not drawn");
  PeriodWatch periods;
  window.chart()->installEventFilter(&periods);
  measureScreen(window, periods);
  return 0;
}

// The one plain window of the startup peer.
int childQtWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("Quorvane"));
  window.resize(MainWindow::kWidth, MainWindow::kHeight);
  PaintWatch paints(&window);
  paints.afterFirst = [&] {
    std::printf("painted cpu=%.6f peak_kb=%ld\n", processSeconds(), peakKilobytes());
    std::fflush(stdout);
    QCoreApplication::exit(0);
  };
  app.installEventFilter(&paints);
  window.show();
  return app.exec();
}

// The Records case: from the click on Records on the home screen until the frame that shows the
// newest of the records is painted (the list was read since the window showed, or is read at the
// list's first use), whole-process CPU and wall time, the UI thread's longest stretch without a
// wait of its event loop, and the process's peak resident set. Then the check: every record is
// listed, newest first.
int recordsCase(QWidget& window) {
  auto* open = window.findChild<QAbstractButton*>(QString::fromLatin1(HomePage::kRecords));
  if (!open) bench::Fail("no %s button", HomePage::kRecords);
  LabelShown newest(QStringLiteral("records.card0.name"), QStringLiteral("Record %1").arg(kRecordEntries));
  qApp->installEventFilter(&newest);
  const double cpu0 = processSeconds(), wall0 = monotonicSeconds();
  LoopStretches::reset();
  open->click();
  const bool shown = waitFor([&] { return newest.shown; }, 100000);
  const double longest = LoopStretches::longestMs();
  qApp->removeEventFilter(&newest);
  if (!shown) bench::Fail("the newest record was never shown");
  auto* list = window.findChild<WidgetRecordList*>();
  if (!list || list->records().size() != static_cast<size_t>(kRecordEntries)) {
    bench::Fail("%zu records listed, not %d", list ? list->records().size() : size_t{0}, kRecordEntries);
  }
  std::printf("records cpu=%.6f wall=%.6f longest_ms=%.3f peak_kb=%ld\n", newest.cpu - cpu0, newest.wall - wall0,
              longest, peakKilobytes());
  std::fflush(stdout);
  return 0;
}

// The Recording case: on the vibration screen, from the press of Record to the frame that shows
// "Recording" (the recorder's first use of the record list, read since the window showed or
// read then), wall time and the UI thread's longest stretch; then the recording is stopped and
// its entry saved.
int recordingCase(QWidget& window) {
  auto* record = window.findChild<QAbstractButton*>(QStringLiteral("recordBar.record"));
  if (!record) bench::Fail("no record button");
  if (!waitFor([&] { return record->isEnabled(); }, 15000)) bench::Fail("the record button is never enabled");
  LabelShown recording(QStringLiteral("recordBar.state"), QStringLiteral("Recording"));
  qApp->installEventFilter(&recording);
  const double wall0 = monotonicSeconds();
  LoopStretches::reset();
  record->click();
  const bool shown = waitFor([&] { return recording.shown; }, 100000);
  const double longest = LoopStretches::longestMs();
  qApp->removeEventFilter(&recording);
  if (!shown) bench::Fail("the recording never showed");
  std::printf("recording wall=%.6f longest_ms=%.3f peak_kb=%ld\n", recording.wall - wall0, longest, peakKilobytes());
  std::fflush(stdout);
  runFor(1);
  record->click();
  auto* state = window.findChild<QLabel*>(QStringLiteral("recordBar.state"));
  if (!waitFor([&] { return state && state->text() != QStringLiteral("Recording"); }, 30000))
    bench::Fail("the recording did not stop");
  return 0;
}

// Presses the shown, enabled button of that name in any window (a dialog's too); false when none.
bool press(const char* name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    for (auto* button : top->findChildren<QAbstractButton*>(QString::fromLatin1(name))) {
      if (button->isVisible() && button->isEnabled()) {
        button->click();
        return true;
      }
    }
  }
  return false;
}

// The Calibration case: the 70,000-record list read since the window showed, a run of the
// vibration schedule on the simulated accelerometer's input 1 to its stable point, and then what a
// user does at once: a save of the record list is queued (a delete just before, say), the result's
// save is confirmed, Back is pressed and its question answered. From the confirm until the home
// screen is back and every save has been heard: wall time and the UI thread's longest stretch.
// Then the check: sensors.json holds the result.
int calibrationCase(MyApp& program, FileWriter& writer) {
  QWidget& window = program.window();
  HomePage& home = program.home();
  if (!waitFor([&] { return !home.dbRecords().loading(); }, 60000)) bench::Fail("the record list is not read");
  home.dbRecords().makesureLoaded();
  if (home.dbRecords().records.size() != static_cast<size_t>(kRecordEntries)) bench::Fail("the record list is short");
  auto* open = window.findChild<QAbstractButton*>(QString::fromLatin1(HomePage::kCalibration));
  if (!open) bench::Fail("no %s button", HomePage::kCalibration);
  CalibrationConfigPage* config = nullptr;
  const bool opened = waitFor(
      [&] {
        config = window.findChild<CalibrationConfigPage*>();
        if (!config) {
          open->click();
          runFor(0.2);
        }
        return config != nullptr && !config->schedules.empty() && !config->marks.empty();
      },
      15000);
  if (!opened) bench::Fail("the calibration set-up did not open");
  config->chosen = config->schedules.front();
  if (config->chosen->name != "Vibration 1g @ 159.2Hz")
    bench::Fail("the first schedule is %s", config->chosen->name.c_str());
  std::fill(config->marks.begin(), config->marks.end(), false);
  config->marks.front() = true;
  config->onOk();
  CalibrationPage* page = nullptr;
  const bool started = waitFor(
      [&] {
        press("dialog.ok");  // "Continue": an input, not a transducer, is calibrated
        page = window.findChild<CalibrationPage*>();
        return page && page->controller() && page->controller()->sampling;
      },
      15000);
  if (!started) bench::Fail("the calibration screen does not sample");
  if (!press("calibration.run")) bench::Fail("no run button");
  auto finished = [&] {
    auto* group = page->controller()->calibrationGroup(0);
    return group && group->recorder.finished();
  };
  if (!waitFor(finished, 60000)) bench::Fail("the run found no stable point");
  press("calibration.run");  // stopped: Save shows
  if (!waitFor([&] { return press("calibration.save"); }, 5000)) bench::Fail("no Save");
  if (!waitFor([&] { return window.findChild<QDialog*>(QStringLiteral("calibration.saveDialog")); }, 5000))
    bench::Fail("no save dialog");

  if (!home.dbRecords().queueSave(Preference::getRecordListFile())) bench::Fail("the record list's save is refused");
  const double wall0 = monotonicSeconds();
  LoopStretches::reset();
  if (!press("dialog.ok")) bench::Fail("no OK in the save dialog");
  home.navigator()->back();
  const bool back = waitFor(
      [&] {
        press("dialog.ok");  // "Calibration result have not saved. Exit anyway?": the save is not heard yet
        return home.navigator()->top() == &home && writer.settled();
      },
      60000);
  const double wall = monotonicSeconds() - wall0;
  const double longest = LoopStretches::longestMs();
  if (!back) bench::Fail("the home screen did not come back, or a save was not heard");
  DBSensorSourceFile stored;
  const auto& sensors = stored.loadAllSensorSources();
  if (sensors.size() != 1 || sensors[0]->inputs.empty() || !sensors[0]->inputs[0].sensitivity.digitalInput.calibrate)
    bench::Fail("sensors.json does not hold the result");
  std::printf("calibration wall=%.6f longest_ms=%.3f peak_kb=%ld\n", wall, longest, peakKilobytes());
  std::fflush(stdout);
  return 0;
}

// The program as its main() builds it; then the case's screen.
int childProgram(int argc, char** argv, const std::string& name) {
  // One heap for every thread, as main() sets it before any thread starts.
  mallopt(M_ARENA_MAX, 1);
  QApplication app(argc, argv);
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-program-bench-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  if (!made) bench::Fail("cannot make a temporary folder");
  const std::string dir = made;
  ::setenv("QUORVANE_DATA_DIR", dir.c_str(), 1);
  const bool acoustic = name.rfind("acoustic", 0) == 0;
  const bool records = name.rfind("records", 0) == 0;
  const bool recordFiles = name.rfind("records-files", 0) == 0;
  // Clicked at the first paint, while the list may still be read; on its first use, the list is
  // read then, as before it had a thread of its own (the peer).
  const bool atOnce = name == "records-files-at-once" || name == "records-files-first-use";
  // Record pressed on the vibration screen with the same list and files.
  const bool recording = name.rfind("recording", 0) == 0;
  // A calibration saved and Back pressed at once, a save of the same list queued ahead.
  const bool calibration = name == "calibration";
  const bool readEarly = name != "records-files-first-use" && name != "recording-first-use";
  if (records || recording || calibration) {
    const char* list = std::getenv(kRecordListVariable);
    std::error_code ec;
    if (!list || !std::filesystem::copy_file(list, dir + "/records.json", ec)) bench::Fail("no record list to copy");
    if (recordFiles || recording) bench::WriteRecordFiles(dir, kRecordEntries);
  }
  // Both shipped devices, as a user starts the program on the simulation.
  ::setenv("QUORVANE_DEVICES", "sim:" QUORVANE_SIM_FILE, 1);
  installDocumentsFolder();
  QtLocaleService locale;
  AppLocalizations::setActive(chooseLanguageCode(locale.uiLanguages()));
  DataFolderLock folderLock;
  if (!claimDataFolder(folderLock, Preference::getAppDirectory()).run) bench::Fail("the data folder is not free");

  int rc = 0;
  {
    QtScheduler scheduler;
    host::PluginLibrary::shared().setPathForTesting(QUORVANE_PLUGIN_FILE);
    host::PluginHost pluginHost([&scheduler](std::function<void()> task) { scheduler.post(std::move(task)); });
    std::string error;
    if (!pluginHost.registerPluginLibrary("BrelixPluginCApiRegisterWithRegistrar", &error))
      bench::Fail("%s", error.c_str());
    BrelixPlatform::setDefaultMessenger(pluginHost.messenger());
    GrantingPermissionService permissions;
    DbusWakeLock wakeLock;
    DesktopShellPlatform platform(permissions, &wakeLock);
    FileWriter writer(scheduler);
    FileWriter::setCurrent(&writer);
    if (!LoopStretches::install()) std::fprintf(stderr, "the event loop is not GLib's: its stretches go unmeasured\n");
    {
      MyApp myApp(scheduler, locale, platform);
      // At the size and place the window opens at by itself.
      QWidget& window = myApp.window();
      PaintWatch paints(&window);
      app.installEventFilter(&paints);
      auto show = [&] {
        window.show();
        if (readEarly) myApp.home().startLoadingRecords();
      };
      if (name == "startup") {
        paints.afterFirst = [&] {
          std::printf("painted cpu=%.6f peak_kb=%ld\n", processSeconds(), peakKilobytes());
          std::fflush(stdout);
          // Not quit(): the main window asks its screens before it closes, and quit() waits for it.
          QCoreApplication::exit(0);
        };
        show();
        rc = app.exec();
      } else {
        show();
        if (!waitFor([&] { return paints.count > 0; }, 10000)) bench::Fail("the window was never painted");
        MeasurePage* page = nullptr;
        PeriodWatch periods;
        if (records) {
          if (!atOnce) runFor(2);  // the device watch settles
          rc = recordsCase(window);
        } else if (calibration) {
          rc = calibrationCase(myApp, writer);
        } else if (name != "home") {
          if (recording) runFor(2);  // a few seconds after the start, as the Records case
          // The sensor is found a moment after the start: the button asks until it is.
          const char* button = acoustic ? HomePage::kAcoustic : HomePage::kVibration;
          auto* open = window.findChild<QAbstractButton*>(QString::fromLatin1(button));
          if (!open) bench::Fail("no %s button", button);
          const bool opened = waitFor(
              [&] {
                page = acoustic ? static_cast<MeasurePage*>(window.findChild<AcousticPage*>())
                                : static_cast<MeasurePage*>(window.findChild<VibrationPage*>());
                if (!page) {
                  open->click();
                  runFor(0.2);
                }
                return page != nullptr;
              },
              15000);
          if (!opened) bench::Fail("the %s screen did not open", name.c_str());
          // The check before timing: the screen samples and draws the device's tone (the time
          // graph's line, and on the vibration screen the tone's RMS in the values panel), then
          // the chart of the view in front is painted again and again.
          auto* timeGraph = page->findChild<ui::WidgetTimeGraph*>();
          if (!timeGraph) bench::Fail("no time graph");
          auto tonePeak = [&] {
            double peak = 0;
            for (const auto& line : timeGraph->lines())
              for (const auto& spot : line.spots()) peak = std::max(peak, std::fabs(spot.y));
            return peak;
          };
          const bool shown = waitFor(
              [&] {
                const double rms = shownValue(*page, "RMS");
                return tonePeak() > 0 && (acoustic || (std::isfinite(rms) && rms > 0));
              },
              15000);
          if (!shown) bench::Fail("%s: the screen does not draw the signal", name.c_str());
          const double rms = shownValue(*page, "RMS");
          if (!acoustic && !(rms > 0.70 && rms < 0.715)) bench::Fail("Input 1 RMS %g g, not the tone's 0.707 g", rms);
          const bool secondView = name.find("spectrum") != std::string::npos;
          if (secondView) page->setGraphView(1);
          const char* chartName = !secondView ? "time.chart" : acoustic ? "cpb.chart" : "fft.chart";
          auto* chart = page->findChild<QWidget*>(QString::fromLatin1(chartName));
          if (!chart) bench::Fail("no %s", chartName);
          PaintWatch chartPaints;
          chart->installEventFilter(&chartPaints);
          if (!waitFor([&] { return chartPaints.count >= 3; }, 15000)) bench::Fail("%s is not repainted", chartName);
          chart->removeEventFilter(&chartPaints);
          chart->installEventFilter(&periods);
        } else {
          runFor(2);  // the device watch settles
        }
        if (recording) {
          rc = recordingCase(window);
        } else if (!records && !calibration) {
          measureScreen(window, periods);
        }
      }
      app.removeEventFilter(&paints);
      // What was asked still reaches the disk (a recording's entry), as at the program's quit.
      while (!writer.settled()) {
        writer.waitIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      }
    }
    FileWriter::setCurrent(nullptr);
    BrelixPlatform::setDefaultMessenger(host::BinaryMessenger());
    pluginHost.shutdown();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}

// ---- The open analyser peer: jaaa on a JACK server of its own, in a process of the case's.

// Whether the program is found on the PATH.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Starts the program with its output dropped; its process id, or -1.
pid_t startQuiet(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Runs the program to its end; its first line of output, empty when it failed.
std::string firstLineOf(const std::string& command) {
  std::FILE* out = popen((command + " 2>/dev/null").c_str(), "r");
  if (!out) return {};
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, out) != nullptr;
  const int status = pclose(out);
  if (!got || status != 0) return {};
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.empty() ? std::string(" ") : text;
}

// CPU seconds of the process's threads (all of them, or only the main one), from the scheduler's
// own per-thread accounting in nanoseconds.
double cpuSecondsOf(pid_t pid, bool mainThreadOnly = false) {
  double total = 0;
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    if (mainThreadOnly && task.path().filename() != std::to_string(pid)) continue;
    std::ifstream stat(task.path() / "schedstat");
    double ns = 0;
    if (stat >> ns) total += ns * 1e-9;
  }
  return total;
}

long peakKilobytesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// jaaa analysing its own generator's 1 kHz sine through a dummy JACK server at 48 kHz and 1024
// frames a period, at a 32768-point FFT (a bandwidth of 1.46 Hz: five steps down from its 46.9
// Hz), the window 900 x 700 so that its generator's buttons show. Set by clicks at the places of
// its buttons (xdotool). Prints a screen line for jaaa and jackd together (jaaa's main thread as
// the UI thread), or "skipped" and why.
int childJaaa() {
  for (const char* program : {"jackd", "jaaa", "jack_connect", "jack_lsp", "xdotool"}) {
    if (!onPath(program)) {
      std::printf("skipped no %s on the PATH\n", program);
      return 0;
    }
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::printf("skipped no X display\n");
    return 0;
  }
  const std::string server = "quorvane-bench-" + std::to_string(getpid());
  ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  const pid_t jackd = startQuiet({"jackd", "-n", server, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024"});
  pid_t jaaa = -1;
  auto stop = [&] {
    for (const pid_t pid : {jaaa, jackd}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  };
  auto fail = [&](const char* why) {
    stop();
    bench::Fail("jaaa: %s", why);
  };
  auto settle = [](double seconds) { usleep(static_cast<useconds_t>(seconds * 1e6)); };
  bool up = false;
  for (int k = 0; k < 50 && !up; ++k, settle(0.1)) up = !firstLineOf("jack_lsp").empty();
  if (!up) fail("the JACK server did not start");
  jaaa = startQuiet({"jaaa", "-J", "-s", server});
  const std::string window = firstLineOf("timeout 10 xdotool search --sync --name 'Audio Analyser'");
  if (window.empty()) fail("its window did not open");
  auto click = [&](int x, int y) {
    const std::string command =
        "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    if (std::system(command.c_str()) != 0) fail("a click was refused");
    settle(0.2);
  };
  if (std::system(("xdotool windowsize " + window + " 900 700").c_str()) != 0) fail("its window cannot be sized");
  settle(0.5);
  for (int k = 0; k < 5; ++k) click(871, 431);  // the bandwidth one step down, 46.9 Hz to 1.46 Hz
  click(831, 479);                              // the generator on output 1
  click(882, 568);                              // its first sine on
  if (std::system("jack_connect jaaa:out_1 jaaa:in_1 >/dev/null 2>&1") != 0) fail("jack_connect failed");
  // The check before timing: the generator's output reaches the analyser's input.
  if (firstLineOf("jack_lsp -c jaaa:in_1 | grep -c jaaa:out_1").empty()) fail("its input is not connected");
  settle(2);
  const double cpu0 = cpuSecondsOf(jaaa) + cpuSecondsOf(jackd), ui0 = cpuSecondsOf(jaaa, true);
  const double wall0 = monotonicSeconds();
  settle(kScreenSeconds);
  const double cpu = cpuSecondsOf(jaaa) + cpuSecondsOf(jackd) - cpu0, ui = cpuSecondsOf(jaaa, true) - ui0;
  const double wall = monotonicSeconds() - wall0;
  int status = 0;
  if (waitpid(jaaa, &status, WNOHANG) != 0) fail("it ended while measured");
  const long peak = peakKilobytesOf(jaaa) + peakKilobytesOf(jackd);
  stop();
  std::printf("screen share=%.6f ui=%.6f peak_kb=%ld period_ms=0 worst_period_ms=0 dpr=1\n", cpu / wall, ui / wall,
              peak);
  return 0;
}

// ---- The parent: starts the cases and collects their lines.

struct ChildResult {
  double wall = 0;  // from starting the process to its line
  std::map<std::string, double> values;
  std::string error;    // why the case failed; empty when it did not
  std::string skipped;  // why an optional peer was not run; empty when it was
};

constexpr unsigned kCaseSeconds = 120;  // a case still running then is stopped and reported

// The last line of a case's error output that says why it failed, or its last line.
std::string reasonIn(const std::string& path) {
  std::ifstream in(path);
  std::string line, last, reason;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    last = line;
    if (line.find("benchmark check failed") != std::string::npos) reason = line;
  }
  return reason.empty() ? last : reason;
}

ChildResult runChild(const std::string& name) {
  ChildResult r;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    r.error = "no pipe";
    return r;
  }
  const std::string errors =
      (std::filesystem::temp_directory_path() / ("quorvane-program-bench-" + std::to_string(getpid()) + ".err"))
          .string();
  const double begin = monotonicSeconds();
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    r.error = "cannot start a case";
    return r;
  }
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    alarm(kCaseSeconds);  // a hung case ends by the signal, and the parent reports it
    const std::string arg = "--case=" + name;
    execl(gSelf, gSelf, arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string line;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
  r.wall = monotonicSeconds() - begin;
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    r.error = "did not end within " + std::to_string(kCaseSeconds) + " s";
  } else if (line.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    r.error = "status " + std::to_string(status) + ": " + reasonIn(errors);
  }
  std::filesystem::remove(errors);
  if (!r.error.empty()) return r;
  if (line.rfind("skipped ", 0) == 0) {
    r.skipped = line.substr(8);
    return r;
  }
  std::istringstream words(line);
  std::string word;
  words >> word;  // the kind of line
  while (words >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) r.values[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
  }
  return r;
}

std::map<std::string, std::vector<ChildResult>>& results() {
  static std::map<std::string, std::vector<ChildResult>> r;
  return r;
}

// Why each optional peer that was left out was.
std::map<std::string, std::string>& skippedPeers() {
  static std::map<std::string, std::string> r;
  return r;
}

// The program's screens, then the peers: the cheapest line Qt draws (the time graph's floor) and
// the open analyser (the FFT view's), optional.
const std::vector<std::string> kScreens = {
    "home", "vibration-time", "vibration-spectrum", "acoustic-time", "acoustic-spectrum", "qt-line", "jaaa"};
// Device pixel ratios of the screens (QT_SCALE_FACTOR in the case's process): a laptop at 125 %,
// at 150 %, a 4K monitor at 200 %. The window keeps its size in logical pixels.
const std::vector<double> kRatios = {1, 1.25, 1.5, 2};

std::string ratioName(double ratio) {
  char text[16];
  std::snprintf(text, sizeof text, "%g", ratio);
  return text;
}

// A screen's case at a ratio other than 1 carries it in its name: "vibration-time@2".
std::string caseName(const std::string& screen, double ratio) {
  return ratio == 1 ? screen : screen + "@" + ratioName(ratio);
}
const std::vector<std::string> kStarts = {"startup", "qt-window"};

// Runs the named case in a child process once per iteration and keeps its result; `figures`
// sets the counters the case's table reads.
void runCase(benchmark::State& state, const std::string& name,
             const std::function<void(benchmark::State&, ChildResult&)>& figures) {
  state.SetLabel(name);
  for (auto _ : state) {
    ChildResult r = runChild(name);
    if (!r.skipped.empty()) {
      skippedPeers()[name] = r.skipped;
      state.SkipWithError(("skipped: " + r.skipped).c_str());
      break;
    }
    if (!r.error.empty()) {
      state.SkipWithError(("case " + name + " failed, " + r.error).c_str());
      break;
    }
    state.SetIterationTime(r.wall);
    figures(state, r);
    state.counters["peak_MB"] = r.values["peak_kb"] / 1024;
    results()[name].push_back(std::move(r));
  }
}

void BM_Screen(benchmark::State& state) {
  const std::string& screen = kScreens[static_cast<size_t>(state.range(0))];
  const double ratio = kRatios[static_cast<size_t>(state.range(1))];
  runCase(state, caseName(screen, ratio), [](benchmark::State& s, ChildResult& r) {
    s.counters["core_percent"] = r.values["share"] * 100;
    s.counters["period_ms"] = r.values["period_ms"];
  });
}

void BM_Startup(benchmark::State& state) {
  runCase(state, kStarts[static_cast<size_t>(state.range(0))],
          [](benchmark::State& s, ChildResult& r) { s.counters["cpu_ms"] = r.values["cpu"] * 1e3; });
}

const std::vector<std::string> kRecordCases = {"records", "records-files", "records-files-at-once",
                                               "records-files-first-use"};

const std::vector<std::string> kRecordingCases = {"recording", "recording-first-use"};

void BM_Recording(benchmark::State& state) {
  runCase(state, kRecordingCases[static_cast<size_t>(state.range(0))],
          [](benchmark::State& s, ChildResult& r) { s.counters["longest_ms"] = r.values["longest_ms"]; });
}

void BM_Calibration(benchmark::State& state) {
  runCase(state, "calibration",
          [](benchmark::State& s, ChildResult& r) { s.counters["longest_ms"] = r.values["longest_ms"]; });
}

void BM_Records(benchmark::State& state) {
  runCase(state, kRecordCases[static_cast<size_t>(state.range(0))], [](benchmark::State& s, ChildResult& r) {
    s.counters["cpu_ms"] = r.values["cpu"] * 1e3;
    s.counters["longest_ms"] = r.values["longest_ms"];
  });
}

BENCHMARK(BM_Screen)
    ->Apply([](benchmark::internal::Benchmark* b) {
      b->Args({0, 0});  // the home screen, the floor, at a ratio of 1
      for (int screen = 1; screen < static_cast<int>(kScreens.size()); ++screen) {
        // jaaa draws at the window system's own pixels.
        const int ratios = kScreens[static_cast<size_t>(screen)] == "jaaa" ? 1 : static_cast<int>(kRatios.size());
        for (int ratio = 0; ratio < ratios; ++ratio) b->Args({screen, ratio});
      }
    })
    ->ArgNames({"screen", "ratio"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Startup)
    ->DenseRange(0, static_cast<int>(kStarts.size()) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recording)
    ->DenseRange(0, static_cast<int>(kRecordingCases.size()) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calibration)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Records)
    ->DenseRange(0, static_cast<int>(kRecordCases.size()) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double median(const std::string& name, const std::function<double(const ChildResult&)>& of) {
  std::vector<double> v;
  for (const ChildResult& r : results()[name]) v.push_back(of(r));
  return medianOf(v);
}

void printTables() {
  auto share = [](const ChildResult& r) { return r.values.at("share") * 100; };
  auto ui = [](const ChildResult& r) { return r.values.at("ui") * 100; };
  auto peak = [](const ChildResult& r) { return r.values.at("peak_kb") / 1024; };
  const double home = median("home", share);
  auto size = [](const char* key) {
    return [key](const ChildResult& r) { return r.values.count(key) ? r.values.at(key) : 0.0; };
  };
  std::printf(
      "\nWhole process, the window %.0f x %.0f on the %s platform, %.0f s a run (median %% of one core; peak "
      "resident MB)\n",
      median("home", size("width")), median("home", size("height")), qgetenv("QT_QPA_PLATFORM").constData(),
      kScreenSeconds);
  std::printf("%-22s %10s %12s %12s %12s %10s %10s %10s\n", "screen", "% core", "home % core", "ours/home",
              "ours - home", "UI thread", "others", "peak MB");
  for (const std::string& name : kScreens) {
    if (results()[name].empty()) continue;
    const double ours = median(name, share);
    const double onUi = median(name, ui);
    std::printf("%-22s %10.2f %12.2f %12.2f %12.2f %10.2f %10.2f %10.1f\n", name.c_str(), ours, home,
                home > 0 ? ours / home : 0.0, ours - home, onUi,
                median(name, [&](const ChildResult& r) { return (r.values.at("share") - r.values.at("ui")) * 100; }),
                median(name, peak));
  }
  // Each screen at each device pixel ratio against its own run at a ratio of 1: the cost should
  // grow no faster than the pixels (the square of the ratio). A period is all the UI thread did
  // from one paint of the chart in front to the next.
  auto period = [](const ChildResult& r) { return r.values.at("period_ms"); };
  auto worstPeriod = [](const ChildResult& r) { return r.values.at("worst_period_ms"); };
  std::printf("\nDevice pixel ratios, whole process (median %% of one core; UI thread ms per period)\n");
  std::printf("%-22s %6s %10s %12s %10s %10s %12s %12s\n", "screen", "ratio", "% core", "ratio 1", "ours/1", "pixels/1",
              "period med", "period worst");
  for (const std::string& screen : kScreens) {
    if (screen == "home" || results()[screen].empty()) continue;
    const double one = median(screen, share);
    for (const double ratio : kRatios) {
      const std::string name = caseName(screen, ratio);
      if (results()[name].empty()) continue;
      const double ours = median(name, share);
      std::printf("%-22s %6.2f %10.2f %12.2f %10.2f %10.2f %12.2f %12.2f\n", screen.c_str(),
                  median(name, [](const ChildResult& r) { return r.values.at("dpr"); }), ours, one,
                  one > 0 ? ours / one : 0.0, ratio * ratio, median(name, period), median(name, worstPeriod));
    }
  }
  // The views against their peers in the same run: the time graphs against Qt's cheapest line at
  // the same ratio, the FFT view against jaaa (at its own pixels).
  std::printf("\nPeers (median %% of one core, whole process)\n");
  std::printf("%-22s %6s %10s %-16s %10s %10s\n", "screen", "ratio", "% core", "peer", "peer % core", "ours/peer");
  for (const auto& [screen, peer] : std::vector<std::pair<std::string, std::string>>{
           {"vibration-time", "qt-line"}, {"acoustic-time", "qt-line"}, {"vibration-spectrum", "jaaa"}}) {
    for (const double ratio : kRatios) {
      const std::string name = caseName(screen, ratio);
      const std::string peerName = peer == "jaaa" ? peer : caseName(peer, ratio);
      if (results()[name].empty() || results()[peerName].empty()) continue;
      const double ours = median(name, share), theirs = median(peerName, share);
      std::printf("%-22s %6.2f %10.2f %-16s %10.2f %10.2f\n", screen.c_str(), ratio, ours, peer.c_str(), theirs,
                  theirs > 0 ? ours / theirs : 0.0);
    }
  }
  for (const auto& [peer, why] : skippedPeers()) std::printf("%s: left out, %s\n", peer.c_str(), why.c_str());
  if (!results()["startup"].empty() && !results()["qt-window"].empty()) {
    auto wall = [](const ChildResult& r) { return r.wall * 1e3; };
    auto cpu = [](const ChildResult& r) { return r.values.at("cpu") * 1e3; };
    std::printf("\nStartup to the end of the first paint (median ms; peak resident MB)\n");
    std::printf("%-22s %10s %10s %10s %10s %10s %10s\n", "", "ours wall", "peer wall", "ratio", "ours cpu", "peer cpu",
                "ratio");
    const double ow = median("startup", wall), pw = median("qt-window", wall);
    const double oc = median("startup", cpu), pc = median("qt-window", cpu);
    std::printf("%-22s %10.1f %10.1f %10.2f %10.1f %10.1f %10.2f\n", "program / one window", ow, pw, ow / pw, oc, pc,
                oc / pc);
    std::printf("%-22s %10.1f %10.1f\n", "peak MB at first paint", median("startup", peak), median("qt-window", peak));
  }
  auto ran = [](const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return !results()[n].empty(); });
  };
  if (!results()["calibration"].empty()) {
    auto wall = [](const ChildResult& r) { return r.values.at("wall") * 1e3; };
    auto longest = [](const ChildResult& r) { return r.values.at("longest_ms"); };
    std::printf(
        "\nCalibration saved and Back pressed at once, a save of the %d-record list queued ahead: from the "
        "confirm to the home screen with every save heard, and the UI thread's longest stretch (median ms)\n",
        kRecordEntries);
    std::printf("%-24s %10.1f %10.1f\n", "calibration", median("calibration", wall), median("calibration", longest));
  }
  if (ran(kRecordCases) || ran(kRecordingCases)) {
    auto cpu = [](const ChildResult& r) { return r.values.at("cpu") * 1e3; };
    auto wall = [](const ChildResult& r) { return r.values.at("wall") * 1e3; };
    auto longest = [](const ChildResult& r) { return r.values.at("longest_ms"); };
    std::printf(
        "\nRecords, %d entries: from the click to the newest record painted, and the UI thread's longest stretch "
        "between two waits of its event loop (median ms; peak resident MB)\n",
        kRecordEntries);
    std::printf("%-24s %10s %10s %10s %10s %12s\n", "", "cpu", "wall", "longest", "peak MB", "home peak MB");
    for (const std::string& name : kRecordCases) {
      if (results()[name].empty()) continue;
      std::printf("%-24s %10.1f %10.1f %10.1f %10.1f %12.1f\n", name.c_str(), median(name, cpu), median(name, wall),
                  median(name, longest), median(name, peak), results()["home"].empty() ? 0.0 : median("home", peak));
    }
    const std::string ours = "records-files-at-once", peer = "records-files-first-use";
    for (const std::string& name : kRecordingCases) {
      if (results()[name].empty()) continue;
      std::printf("%-24s %10s %10.1f %10.1f %10.1f\n", name.c_str(), "", median(name, wall), median(name, longest),
                  median(name, peak));
    }
    if (!results()[ours].empty() && !results()[peer].empty()) {
      std::printf(
          "clicked at the first paint, read since the window showed / read at the first use: wall %.2f, "
          "longest stretch %.3f\n",
          median(ours, wall) / median(peer, wall), median(ours, longest) / median(peer, longest));
    }
  }
}

// The record list of the Records case, written once by the program's own save and read back
// before any case runs: every entry, in order.
std::string prepareRecordList() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-program-bench-records-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  if (!made) bench::Fail("cannot make a temporary folder");
  const std::string list = bench::WriteRecordList(made, kRecordEntries);
  DbRecordFile check;
  check.makesureLoaded();
  if (check.records.size() != static_cast<size_t>(kRecordEntries) ||
      check.records.back()->name != "Record " + std::to_string(kRecordEntries)) {
    bench::Fail("the record list reads back %zu entries", check.records.size());
  }
  ::setenv(kRecordListVariable, list.c_str(), 1);
  ::unsetenv("QUORVANE_DATA_DIR");
  return made;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  quorvane::gSelf = argv[0];
  // The window system the program runs on: X where there is a display (its flushes and events
  // are part of every frame), else the offscreen platform, which leaves them out.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--case=", 7) != 0) continue;
    std::string name = argv[i] + 7;
    // The case's device pixel ratio, set before Qt starts.
    if (const auto at = name.find('@'); at != std::string::npos) {
      ::setenv("QT_SCALE_FACTOR", name.substr(at + 1).c_str(), 1);
      name = name.substr(0, at);
    }
    int qtArgc = 1;
    if (name == "qt-window") return quorvane::childQtWindow(qtArgc, argv);
    if (name == "qt-line") return quorvane::childLinePeer(qtArgc, argv);
    if (name == "jaaa") return quorvane::childJaaa();
    return quorvane::childProgram(qtArgc, argv, name);
  }
  // Each case checks what it measures before timing; a failing case is reported in its row and
  // left out of the tables.
  const std::string records = quorvane::prepareRecordList();
  bench::MedianReporter reporter;
  reporter.SetUnitName("see the tables");
  bench::RunInterleaved(argc, argv, reporter, "5");
  quorvane::printTables();
  std::error_code ec;
  std::filesystem::remove_all(records, ec);
  benchmark::Shutdown();
  return 0;
}
