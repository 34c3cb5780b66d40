// The whole program as a user runs it, each case in a process of its own (this binary started
// again with --case=<name>), so that every figure is the whole process's: the plug-in's reader
// threads, the simulated device's producer thread, the UI thread with its real timers and
// paints. The window is 1280 x 800 on the offscreen platform; the simulated devices are the
// shipped ones (the accelerometer for the vibration screen, the microphone for the acoustic
// screen) in real time.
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
//   process's CPU and wall time; "records" without the records' files, "records-files" with a
//   distinct small file for every record in the record folder, as a user's folder holds them
//   (the load looks through it for recordings the list does not name). The goal: under 1 s of
//   CPU and a peak under 150 MB, with the files.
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
// Records, 70,000 entries (a 46 MB records.json), at a load average of 3.3 to 9.2: from the click
// to the newest record painted 583 to 1099 ms of CPU over three runs of 5 (median; the same
// child started by hand: 0.57 to 1.0 s), peak resident 124 MB. The floor of its load, a plain
// read of the file's bytes, is 4.4 ms (record_list_bench).
//
// The live screens on a virtual X display (QT_QPA_PLATFORM=xcb), each case a process of its
// own, three rounds with the cases alternated, pinned to two cores, load average 9.7 to 15.0
// (medians: % of one core for the whole process and the UI thread; UI thread ms a period,
// median and the worst of the three runs):
//   acoustic-time        ratio 1      3.07   2.28   2.75 / 5.17
//                        ratio 1.25   3.53   2.90   3.50 / 8.25
//                        ratio 1.5    5.19   4.10   4.92 / 8.62
//                        ratio 2      5.42   4.58   5.62 / 8.57
//   vibration-time       ratio 1      4.20   3.28   4.17 / 8.43
//                        ratio 1.25   4.39   3.54   4.29 / 10.16
//                        ratio 1.5    5.85   4.56   5.62 / 10.28
//                        ratio 2      6.62   5.29   6.56 / 10.19
//   vibration-spectrum   ratio 1      2.63   1.57
//                        ratio 1.25   2.52   1.59
//                        ratio 1.5    2.71   1.71
//                        ratio 2      2.84   1.95
// At a ratio of 2 the screens cost 1.1 to 1.8 times what they cost at 1, against 4 times the
// pixels. The same cases with the coverage mask as it was before its runs (a pass added pixel
// by pixel), alternated with these at a ratio of 1: acoustic-time 5.76 % and 5.90 ms a period,
// vibration-time 5.60 % and 5.94 ms, vibration-spectrum 2.46 %.

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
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

#include "app/model/brelix_platform.h"
#include "app/model/json.h"
#include "app/model/platform_services.h"
#include "app/platform/host_device_info.h"
#include "app/platform/qt_locale_service.h"
#include "app/platform/qt_scheduler.h"
#include "app/ui/manage/widget_record_list.h"
#include "app/ui/measure/page_acoustic.h"
#include "app/ui/measure/page_measure.h"
#include "app/ui/measure/page_vibration.h"
#include "app/ui/measure/widget_time_graph.h"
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

// The shipped simulation with only the device of the key, read by the real-time pacing.
std::string devicesFile(const std::string& dir, const std::string& key) {
  std::ifstream in(QUORVANE_SIM_FILE);
  std::stringstream text;
  text << in.rdbuf();
  Json setup = parseJson(text.str());
  Json kept = Json::array();
  for (const Json& d : setup["devices"])
    if (d.value("key", std::string()) == key) kept.push_back(d);
  if (kept.empty()) bench::Fail("no %s in the shipped simulation file", key.c_str());
  setup["devices"] = kept;
  const std::string path = dir + "/devices-" + key + ".json";
  std::ofstream(path) << dumpJson(setup);
  return path;
}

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

// The one plain window of the startup peer.
int childQtWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("Quorvane"));
  window.resize(1280, 800);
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
// newest of the records is painted (the list loads records.json on its first show), whole-process
// CPU and wall time, and the process's peak resident set. Then the check: every record is listed,
// newest first.
int recordsCase(QWidget& window) {
  auto* open = window.findChild<QAbstractButton*>(QString::fromLatin1(HomePage::kRecords));
  if (!open) bench::Fail("no %s button", HomePage::kRecords);
  LabelShown newest(QStringLiteral("records.card0.name"), QStringLiteral("Record %1").arg(kRecordEntries));
  qApp->installEventFilter(&newest);
  const double cpu0 = processSeconds(), wall0 = monotonicSeconds();
  open->click();
  const bool shown = waitFor([&] { return newest.shown; }, 100000);
  qApp->removeEventFilter(&newest);
  if (!shown) bench::Fail("the newest record was never shown");
  auto* list = window.findChild<WidgetRecordList*>();
  if (!list || list->records().size() != static_cast<size_t>(kRecordEntries)) {
    bench::Fail("%zu records listed, not %d", list ? list->records().size() : size_t{0}, kRecordEntries);
  }
  std::printf("records cpu=%.6f wall=%.6f peak_kb=%ld\n", newest.cpu - cpu0, newest.wall - wall0, peakKilobytes());
  std::fflush(stdout);
  return 0;
}

// The program as its main() builds it; then the case's screen.
int childProgram(int argc, char** argv, const std::string& name) {
  QApplication app(argc, argv);
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-program-bench-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  if (!made) bench::Fail("cannot make a temporary folder");
  const std::string dir = made;
  ::setenv("QUORVANE_DATA_DIR", dir.c_str(), 1);
  const bool acoustic = name.rfind("acoustic", 0) == 0;
  const bool records = name == "records" || name == "records-files";
  if (records) {
    const char* list = std::getenv(kRecordListVariable);
    std::error_code ec;
    if (!list || !std::filesystem::copy_file(list, dir + "/records.json", ec)) bench::Fail("no record list to copy");
    if (name == "records-files") bench::WriteRecordFiles(dir, kRecordEntries);
  }
  ::setenv("QUORVANE_DEVICES", ("sim:" + devicesFile(dir, acoustic ? "microphone" : "accelerometer")).c_str(), 1);
  installDocumentsFolder();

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
    DesktopShellPlatform platform(permissions, nullptr);
    QtLocaleService locale;
    {
      MyApp myApp(scheduler, locale, platform);
      QWidget& window = myApp.window();
      window.resize(1280, 800);
      PaintWatch paints(&window);
      app.installEventFilter(&paints);
      if (name == "startup") {
        paints.afterFirst = [&] {
          std::printf("painted cpu=%.6f peak_kb=%ld\n", processSeconds(), peakKilobytes());
          std::fflush(stdout);
          // Not quit(): the main window asks its screens before it closes, and quit() waits for it.
          QCoreApplication::exit(0);
        };
        window.show();
        rc = app.exec();
      } else {
        window.show();
        if (!waitFor([&] { return paints.count > 0; }, 10000)) bench::Fail("the window was never painted");
        MeasurePage* page = nullptr;
        // The UI thread's CPU time at the start of each paint of the chart in front: from one to
        // the next is all the thread did in one period of the screen (its timers, the blocks that
        // came, the layout, the paint of the window and its flush to the window system).
        struct PeriodWatch : QObject {
          std::vector<double> starts;
          bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) starts.push_back(threadSeconds());
            return false;
          }
        } periods;
        if (records) {
          runFor(2);  // the device watch settles
          rc = recordsCase(window);
        } else if (name != "home") {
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
        if (!records) {
          const double cpu0 = processSeconds(), ui0 = threadSeconds(), wall0 = monotonicSeconds();
          periods.starts.clear();
          runFor(kScreenSeconds);
          const double cpu = processSeconds() - cpu0, ui = threadSeconds() - ui0, wall = monotonicSeconds() - wall0;
          std::vector<double> spans;
          for (size_t k = 1; k < periods.starts.size(); ++k)
            spans.push_back((periods.starts[k] - periods.starts[k - 1]) * 1e3);
          std::sort(spans.begin(), spans.end());
          const double medianSpan = spans.empty() ? 0 : spans[spans.size() / 2];
          const double worstSpan = spans.empty() ? 0 : spans.back();
          const qreal ratio = window.devicePixelRatioF();
          std::printf("screen share=%.6f ui=%.6f peak_kb=%ld period_ms=%.4f worst_period_ms=%.4f dpr=%.3f\n",
                      cpu / wall, ui / wall, peakKilobytes(), medianSpan, worstSpan, ratio);
          std::fflush(stdout);
        }
      }
      app.removeEventFilter(&paints);
    }
    BrelixPlatform::setDefaultMessenger(host::BinaryMessenger());
    pluginHost.shutdown();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}

// ---- The parent: starts the cases and collects their lines.

struct ChildResult {
  double wall = 0;  // from starting the process to its line
  std::map<std::string, double> values;
  std::string error;  // why the case failed; empty when it did not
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

const std::vector<std::string> kScreens = {"home", "vibration-time", "vibration-spectrum", "acoustic-time",
                                           "acoustic-spectrum"};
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

void BM_Records(benchmark::State& state) {
  runCase(state, state.range(0) ? "records-files" : "records",
          [](benchmark::State& s, ChildResult& r) { s.counters["cpu_ms"] = r.values["cpu"] * 1e3; });
}

BENCHMARK(BM_Screen)
    ->Apply([](benchmark::internal::Benchmark* b) {
      b->Args({0, 0});  // the home screen, the floor, at a ratio of 1
      for (int screen = 1; screen < static_cast<int>(kScreens.size()); ++screen)
        for (int ratio = 0; ratio < static_cast<int>(kRatios.size()); ++ratio) b->Args({screen, ratio});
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
BENCHMARK(BM_Records)->ArgName("files")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
  std::printf("\nWhole process, 1280 x 800, %.0f s a run (median %% of one core; peak resident MB)\n", kScreenSeconds);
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
  if (!results()["records"].empty() || !results()["records-files"].empty()) {
    auto cpu = [](const ChildResult& r) { return r.values.at("cpu") * 1e3; };
    auto wall = [](const ChildResult& r) { return r.values.at("wall") * 1e3; };
    std::printf("\nRecords, %d entries: from the click to the newest record painted (median ms; peak resident MB)\n",
                kRecordEntries);
    std::printf("%-22s %10s %10s %10s %12s\n", "", "cpu", "wall", "peak MB", "home peak MB");
    for (const char* name : {"records", "records-files"}) {
      if (results()[name].empty()) continue;
      std::printf("%-22s %10.1f %10.1f %10.1f %12.1f\n", name, median(name, cpu), median(name, wall),
                  median(name, peak), results()["home"].empty() ? 0.0 : median("home", peak));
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
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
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
