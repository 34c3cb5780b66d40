// The live vibration screen as the program opens it (the route's own factory, the real plug-in
// on the shipped simulated accelerometer), both channels shown together, sampled at 2 x 48 kHz
// and recording, and the acoustic screen on the simulated microphone (one channel at 48 kHz, the
// octave bands as its second view), at 540 x 960 (upright) and 1280 x 800 (on its side), with
// the time view or the second view in front. The benchmark owns the screen's clock: before each
// tick it hands the controller exactly the plug-in blocks 125 ms of signal bring (captured once
// from the plug-in and fed round, never paced by a device thread), then moves the clock 125 ms
// on and lets Qt run its queued work, which lays out and repaints what the refreshes changed
// into the window's backing store: every tick is counted with its paint (a tick that did not
// repaint the time graph fails the run). The views' timers all start together, so ticks alternate: one where
// only the time graph refreshes (the "125 ms" tick), one where the time graph, the FFT graph
// (shown or not), the values panel and the record bar refresh at once (the "250 ms" tick, the
// heaviest frame of the screen). After each timed tick the whole window is rendered once more
// into an image, apart from the tick, and reported added to it ("+whole render"): the bound of
// a window system that repaints everything every frame.
//
// Every case runs at the device pixel ratios of a laptop at 125 % and 150 % and a 4K monitor at
// 200 % as well as at 1, each ratio in a process of its own (Qt reads QT_SCALE_FACTOR as it
// starts; --ratio=R runs one), the window keeping its size in logical pixels; the table at the
// end sets each case's ticks at every ratio beside its ticks at 1 and the growth of the pixels.
//
// Beside each tick: the block cost (the analysis and recording of one tick's blocks with no
// view refreshing) and a plain peer drawing the same values into an image of the same size (one
// antialiased polyline per channel through all 48000 samples of the time signal, plus the two
// spectra of 32768 lines in log-log for the 250 ms tick). The goal is every tick under one 60 Hz
// frame (16 ms), worst case included, and a median under 5 ms. Thread CPU time of each single
// tick; the table printed at the end holds the median and the worst over every tick of the run
// (256 a case).
//
// Measured on the shared 8-core machine, pinned to two cores, the window shown on a virtual X
// display (QT_QPA_PLATFORM=xcb), load average 5.7 to 14.4 (ms, median / worst of the tick at
// device pixel ratios 1, 1.25, 1.5 and 2, each ratio a process of its own in one run):
//   vibration 540 x 960   time view, 125 ms tick   3.01 / 4.56   3.27 / 5.29   4.20 / 7.45    6.91 / 10.27
//   vibration 540 x 960   time view, 250 ms tick   4.19 / 8.02   4.99 / 9.09   6.60 / 11.10   7.60 / 12.35
//   vibration 540 x 960   FFT view,  125 ms tick   0.35 / 4.79   0.34 / 6.59   0.40 / 8.23    0.49 / 11.64
//   vibration 540 x 960   FFT view,  250 ms tick   1.68 / 7.56   2.31 / 10.63  2.42 / 10.46   1.63 / 11.88
//   vibration 1280 x 800  time view, 125 ms tick   4.82 / 7.64   5.80 / 9.51   9.09 / 14.41  13.22 / 19.44
//   vibration 1280 x 800  time view, 250 ms tick   5.41 / 9.92   6.93 / 11.74  9.82 / 15.81  13.89 / 19.67
//   vibration 1280 x 800  FFT view,  125 ms tick   0.47 / 1.28   0.48 / 1.12   0.64 / 1.49    0.57 / 1.58
//   vibration 1280 x 800  FFT view,  250 ms tick   1.87 / 7.99   1.78 / 12.16  2.02 / 14.97   2.50 / 20.01
//   acoustic 540 x 960    time view, 125 ms tick   1.76 / 3.39   2.31 / 5.86   3.45 / 6.84    5.67 / 9.31
//   acoustic 540 x 960    time view, 250 ms tick   2.06 / 4.17   2.73 / 5.92   3.97 / 7.07    5.87 / 9.92
//   acoustic 540 x 960    CPB view,  125 ms tick   0.09 / 0.23   0.10 / 0.36   0.13 / 0.42    0.11 / 0.29
//   acoustic 540 x 960    CPB view,  250 ms tick   0.25 / 2.22   0.24 / 3.30   0.28 / 3.98    0.30 / 6.28
//   acoustic 1280 x 800   time view, 125 ms tick   3.46 / 6.29   5.37 / 9.24   8.30 / 12.82  11.87 / 18.25
//   acoustic 1280 x 800   time view, 250 ms tick   3.57 / 6.10   6.41 / 10.19  8.84 / 12.62  12.71 / 18.29
//   acoustic 1280 x 800   CPB view,  125 ms tick   0.11 / 0.31   0.10 / 0.38   0.13 / 0.51    0.14 / 0.40
//   acoustic 1280 x 800   CPB view,  250 ms tick   0.25 / 4.18   0.25 / 5.05   0.28 / 6.45    0.30 / 8.54
// The time views grow by 1.8 to 3.6 times at a ratio of 2, against 4 times the pixels; the
// 1280 x 800 time views at a ratio of 2 still pass 16 ms at their worst on this loaded machine.
// Blocks of one tick with no view: 0.15. Peers at a ratio of 1, 125 / 250 ms tick: 124 / 82 at
// 540 x 960 and 109 / 72 at 1280 x 800 (the screen draws thinned lines: 1 % to 8 % of the
// peer). The time views draw their lines through a coverage mask (a blend a pixel, not a blend
// for every pass of the line over it): the acoustic screen's 1 kHz tone runs every pixel column
// from its lowest to its highest value and back. The mask before its runs (a pass added pixel
// by pixel), in the same run at a ratio of 1: acoustic time view 4.48 / 4.91 at 540 x 960 and
// 8.59 / 6.08 at 1280 x 800, vibration time view 3.40 / 4.00 and 5.20 / 4.49.

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/sensor_source_controller.h"
#include "app/engine/record/db_record_file.h"
#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/engine/sensor/sensor_manager.h"
#include "app/engine/sensor/sensor_source.h"
#include "app/model/brelix.h"
#include "app/model/db_transducers.h"
#include "app/model/json.h"
#include "app/model/preference.h"
#include "app/ui/measure/page_acoustic.h"
#include "app/ui/measure/page_vibration.h"
#include "app/ui/measure/widget_cpb_graph.h"
#include "app/ui/measure/widget_fft_graph.h"
#include "app/ui/measure/widget_time_graph.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/page_routes.h"
#include "bench/bench_support.h"
#include "bench/simulated_plugin.h"
#include "host/program/plugin_host.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kRate = 48000;
constexpr int64_t kTickFrames = kRate / 8;      // 125 ms of signal
constexpr int64_t kCaptureFrames = 8 * kRate;   // the blocks fed round
constexpr int64_t kTicksPerRecording = 60 * 8;  // the recording restarts (untimed) after a minute
constexpr Scheduler::Duration kTick = ui::WidgetTimeGraph::kPeriod;
static_assert(ui::WidgetFFTGraph::kPeriod == 2 * kTick && ui::WidgetValues::kPeriod == 2 * kTick);

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

QSize sizeOf(int64_t arg) { return arg == 0 ? QSize(540, 960) : QSize(1280, 800); }
const char* sizeName(int64_t arg) { return arg == 0 ? "540x960" : "1280x800"; }

// Every tick's thread CPU time, by benchmark name, over the whole run.
std::map<std::string, std::vector<double>>& tickTimes() {
  static std::map<std::string, std::vector<double>> times;
  return times;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

enum class Kind { vibration, acoustic };

// Keys of the tick table.
std::string tickName(Kind kind, int64_t size, int64_t view, int64_t tick) {
  return std::string(kind == Kind::acoustic ? "acoustic/" : "vibration/") + std::to_string(size) + "/" +
         std::to_string(view) + "/" + std::to_string(tick);
}
std::string peerName(int64_t size, int64_t tick) { return "peer/" + std::to_string(size) + "/" + std::to_string(tick); }

// The screen in a window of the program's kind, over the plug-in's simulated accelerometer (the
// vibration screen, both channels) or microphone (the acoustic screen, one channel).
class Screen {
 public:
  explicit Screen(Kind kind) : kind_(kind), channels_(kind == Kind::acoustic ? 1 : 2) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-screens-bench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) bench::Fail("cannot make a temporary folder");
    dir_ = made;
    ::setenv("QUORVANE_DATA_DIR", dir_.c_str(), 1);

    // The shipped device list, read by the reader's pace so the capture takes a moment.
    std::ifstream in(QUORVANE_SIM_FILE);
    std::stringstream text;
    text << in.rdbuf();
    Json setup = parseJson(text.str());
    if (!setup.contains("devices")) bench::Fail("no device list in the shipped simulation file");
    setup["pacing"] = "lockstep";
    setup["speed"] = 50.0;
    const std::string devices = dir_ + "/devices.json";
    std::ofstream(devices) << dumpJson(setup);
    bench::RegisterSimulatedPlugin(host_, devices);

    std::optional<std::vector<BrelixDevice>> list;
    Brelix().getBrelixDevices([](const std::string&, int) {},
                              [&](std::vector<BrelixDevice> l) { list = std::move(l); });
    if (!ui.pumpUntil([&] { return list.has_value(); })) bench::Fail("no device list");
    std::shared_ptr<BrelixDevice> device;
    for (const BrelixDevice& d : *list) {
      if (d.id == (kind == Kind::acoustic ? "sim-microphone" : "sim-accelerometer"))
        device = std::make_shared<BrelixDevice>(d);
    }
    if (!device) bench::Fail("no simulated sensor of the screen");
    capture(*device);

    auto source = std::make_shared<SensorSource>();
    source->fromBrelixDevice(device, *sensors_, transducers_);
    Preference::instance().showChsSeparately = false;  // both channels in one graph and panel

    window_ = std::make_unique<QWidget>();
    // Shown for real on a display (QT_QPA_PLATFORM=xcb): each paint is then flushed to the window
    // system as the program's window is, in the tick's time.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) window_->setAttribute(Qt::WA_DontShowOnScreen);
    window_->resize(sizeOf(0));
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget(window_.get());
    layout->addWidget(stack);
    navigator_ = new Navigator(window_.get(), stack, ui);
    window_->show();
    navigator_->push(new Page);  // the home screen's place
    RouteArgs args;
    args.dbRecords = records_;
    args.sensorManager = &manager_;
    args.source = source;
    args.scheduler = &ui;
    if (kind == Kind::acoustic) {
      auto* acoustic = static_cast<AcousticPage*>(standardPageFactories().at(Route::acoustic)(args));
      controller = acoustic->live().liveController();
      page = acoustic;
    } else {
      auto* vibration = static_cast<VibrationPage*>(standardPageFactories().at(Route::vibration)(args));
      controller = vibration->live().liveController();
      page = vibration;
    }
    navigator_->push(page);
    settle();
    if (!ui.pumpUntil([&] { return controller->sampling; })) bench::Fail("sampling did not start");
    if (controller->sampleFrequency != kRate || controller->sampleFormat != format_)
      bench::Fail("the controller samples other than the captured blocks");
    // From here the benchmark hands the blocks over: the device is stopped under the controller,
    // which keeps sampling what it is given.
    bool stopped = false;
    Brelix().stopSample([&] { stopped = true; }, [&](const ChannelError&) { stopped = true; });
    if (!ui.pumpUntil([&] { return stopped; })) bench::Fail("the device did not stop");
    settle();

    auto* record = page->findChild<QAbstractButton*>(QStringLiteral("recordBar.record"));
    if (!record) bench::Fail("no record button");
    record->click();
    settle();
    if (!controller->recorder->isRecording) bench::Fail("the recording did not start");
    timeGraph = page->findChild<ui::WidgetTimeGraph*>();
    for (const char* name : {"time.chart", kind == Kind::acoustic ? "cpb.chart" : "fft.chart"}) {
      auto* chart = page->findChild<QWidget*>(QString::fromUtf8(name));
      if (!chart) bench::Fail("no %s", name);
      chart->installEventFilter(&paints_);
    }
    image_ = windowImage(window_->size());
    check();
  }

  ~Screen() {
    navigator_->finish(page, std::nullopt);  // the page stops sampling and stores the recording
    settle();
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui.runPending();
    host_.shutdown();
    ui.runPending();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Qt's queued work and the scheduler's posted tasks, until both are idle.
  void settle() {
    for (int i = 0; i < 100; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
      if (ui.runPending() == 0) break;
    }
  }

  // Hands the controller the blocks that 125 ms of signal bring and runs their conversion,
  // analysis and recording.
  void feed() {
    owed_ += kTickFrames;
    while (owed_ > 0) {
      const auto& block = blocks_[next_];
      next_ = (next_ + 1) % blocks_.size();
      const auto frames = static_cast<int64_t>(block.size()) / channels_;
      controller->onReceive(block, channels_, frames);
      owed_ -= frames;
    }
    ui.runPending();
    ++ticksRecorded_;
  }

  // One tick of the screen's clock: the timers due, then Qt's queued work, which lays out and
  // repaints what the refreshes changed into the window's backing store.
  void tick() {
    ui.advance(kTick);
    settle();
  }

  // An image of the window at its device pixel ratio.
  QImage windowImage(QSize size) const {
    const qreal ratio = window_->devicePixelRatioF();
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    return image;
  }

  // The whole window painted again into an image, changed or not.
  void renderWhole() {
    image_.fill(Qt::white);
    window_->render(&image_);
    benchmark::DoNotOptimize(image_.constBits());
  }

  // Paint events of the chart in front since the last call.
  int chartPaints() {
    const int n = paints_.count;
    paints_.count = 0;
    return n;
  }

  // The window at the size; a turn relays the screen out (untimed).
  void setSize(QSize size) {
    if (window_->size() == size) return;
    window_->resize(size);
    settle();
    image_ = windowImage(size);
    if (page->landscape() != (size.width() > size.height())) bench::Fail("the screen did not turn");
  }

  void setView(int view) {
    if (page->state().graphView == view) return;
    page->setGraphView(view);
    settle();
  }

  // Starts a new recording once the current one holds a minute, dropping the old file.
  void keepRecordingShort() {
    if (ticksRecorded_ < kTicksPerRecording) return;
    ticksRecorded_ = 0;
    if (auto done = controller->stopRecord(); !done.ok) bench::Fail("%s", done.error.c_str());
    for (auto entry : std::vector<DbRecordFile::Entry>(records_->records)) records_->deleteRecord(entry, true);
    if (!controller->startRecord()) bench::Fail("the recording did not restart");
  }

  // The numbers the screen shows, checked once before anything is timed.
  void check() {
    chartPaints();
    for (int i = 0; i < 24; ++i) {  // 3 s of signal
      feed();
      tick();
    }
    if (chartPaints() < 20) bench::Fail("the time graph is not repainted at its ticks");
    renderWhole();
    if (kind_ == Kind::acoustic) {
      checkAcoustic();
      return;
    }
    auto value = [&](const std::string& name, size_t channel) -> double {
      for (const auto& item : page->state().valueItems) {
        if (item->name == name && channel < item->values.size())
          return std::strtod(item->values[channel].value.c_str(), nullptr);
      }
      return NAN;
    };
    const double rms = value("RMS", 0), peak = value("Peak", 0), noise = value("RMS", 1);
    if (!(rms > 0.705 && rms < 0.709)) bench::Fail("Input 1 RMS %g g, not the tone's 0.707 g", rms);
    if (!(std::fabs(peak - 1.0) < 0.002)) bench::Fail("Input 1 peak %g g, not 1 g", peak);
    if (!(noise > 4.9e-4 && noise < 5.2e-4)) bench::Fail("Input 2 RMS %g g, not the noise's 5e-4 g", noise);
    for (const auto& item : page->state().valueItems) {
      if (item->name == "Main Frequency" && (item->values.empty() || item->values[0].value != "159.2"))
        bench::Fail("Input 1 main frequency is not 159.2 Hz");
    }
    if (page->curChannelId() != -1) bench::Fail("the channels are not shown together");
    if (timeGraph->lines().size() != 2) bench::Fail("the time graph does not draw both channels");
    // A hidden view does no work: the spectra are drawn once their view is in front.
    setView(1);
    for (int i = 0; i < 2; ++i) {
      feed();
      tick();
    }
    if (static_cast<VibrationPage*>(page)->fftGraph()->lines().size() != 2)
      bench::Fail("the FFT graph does not draw both channels");
    setView(0);
    if (!controller->recorder->isRecording || controller->recorder->receivedFrames <= 0)
      bench::Fail("nothing is recorded");
  }

  // The acoustic screen: the microphone's 1 kHz tone in the time graph and as the loudest band.
  Kind kind() const { return kind_; }

  void checkAcoustic() {
    if (timeGraph->lines().size() != 1) bench::Fail("the time graph does not draw the microphone");
    double peak = 0;
    for (const auto& spot : timeGraph->lines()[0].spots()) peak = std::max(peak, std::fabs(spot.y));
    if (!(peak > 0)) bench::Fail("the time graph draws silence");
    setView(1);
    for (int i = 0; i < 4; ++i) {
      feed();
      tick();
    }
    const auto& bands = static_cast<AcousticPage*>(page)->cpbGraph()->lines();
    if (bands.size() != 1 || bands[0].spots().empty()) bench::Fail("the octave-band graph draws no bands");
    const auto& spots = bands[0].spots();
    const auto loudest =
        std::max_element(spots.begin(), spots.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
    if (!(loudest->x > 700 && loudest->x < 1400)) bench::Fail("the loudest band is at %g Hz, not 1 kHz", loudest->x);
    setView(0);
    if (!controller->recorder->isRecording || controller->recorder->receivedFrames <= 0)
      bench::Fail("nothing is recorded");
  }

  const AnalyzerGroupVibration& group(size_t channel) const {
    return static_cast<const AnalyzerGroupVibration&>(*controller->analyzerGroups.at(channel));
  }

  testing::ManualScheduler ui;
  MeasurePage* page = nullptr;
  std::shared_ptr<SensorSourceController> controller;
  ui::WidgetTimeGraph* timeGraph = nullptr;

 private:
  // Blocks of the plug-in as it delivers them, in the format the controller will ask for.
  void capture(const BrelixDevice& device) {
    const Preference& preference = Preference::instance();
    format_ = preference.defSampleFormat;
    // Members, not locals: a late answer of the plug-in must find them.
    Brelix().startSample(
        device, SampleParameter{format_, kRate},
        [this](const std::vector<int32_t>& samples, int64_t chs, int64_t count) {
          if (chs != channels_ || capturedFrames_ >= kCaptureFrames) return;
          blocks_.push_back(samples);
          capturedFrames_ += count;
        },
        [this](bool ok) { captureStarted_ = ok; });
    if (!ui.pumpUntil([&] { return captureStarted_.has_value(); }) || !*captureStarted_)
      bench::Fail("the capture did not start");
    if (!ui.pumpUntil([&] { return capturedFrames_ >= kCaptureFrames; }, 60s)) bench::Fail("the capture stalled");
    bool stopped = false;
    Brelix().stopSample([&] { stopped = true; }, [&](const ChannelError&) { stopped = true; });
    if (!ui.pumpUntil([&] { return stopped; })) bench::Fail("the capture did not stop");
    ui.runPending();
  }

  Kind kind_;
  int64_t channels_;
  std::string dir_;
  host::PluginHost host_{[this](std::function<void()> task) { ui.post(std::move(task)); }};
  std::shared_ptr<DBSensorSourceFile> sensors_ = std::make_shared<DBSensorSourceFile>();
  DbTransducers transducers_;
  SensorManager manager_{sensors_, ui};
  std::shared_ptr<DbRecordFile> records_ = std::make_shared<DbRecordFile>();
  SampleFormat format_ = SampleFormat::PCM24;
  std::vector<std::vector<int32_t>> blocks_;
  int64_t capturedFrames_ = 0;
  std::optional<bool> captureStarted_;
  size_t next_ = 0;
  int64_t owed_ = 0;
  int64_t ticksRecorded_ = 0;
  // Counts the paint events of the visible chart.
  struct PaintCounter : QObject {
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint && static_cast<QWidget*>(watched)->isVisible()) ++count;
      return false;
    }
    int count = 0;
  };
  PaintCounter paints_;
  std::unique_ptr<QWidget> window_;
  Navigator* navigator_ = nullptr;
  QImage image_;
};

// One screen at a time (each holds the plug-in host of the process), made again when a
// benchmark of the other kind runs.
std::unique_ptr<Screen> screen;

Screen& screenOf(Kind kind) {
  if (!screen || screen->kind() != kind) {
    screen.reset();
    screen = std::make_unique<Screen>(kind);
  }
  return *screen;
}

// One iteration is 250 ms of signal: two ticks, one of them timed. Arguments: size, view (0 time,
// 1 FFT), which tick (0: the time graph's alone, 1: every view's). After the timed tick the whole
// window is rendered once more (untimed, counted apart) as the bound of a full repaint.
void screenTick(benchmark::State& state, Kind kind) {
  // Made before the loop, outside the timing.
  Screen& s = screenOf(kind);
  const int view = static_cast<int>(state.range(1));
  const int timed = static_cast<int>(state.range(2));
  const std::string key = tickName(kind, state.range(0), view, timed);
  auto& times = tickTimes()[key];
  auto& whole = tickTimes()[key + "/whole"];
  double worst = 0;
  int paints = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.keepRecordingShort();
    s.setSize(sizeOf(state.range(0)));
    s.setView(view);
    for (int k = 0; k < 2; ++k) {
      s.feed();
      if (k != timed) {
        s.tick();
        continue;
      }
      s.chartPaints();
      state.ResumeTiming();
      const double begin = threadSeconds();
      s.tick();
      const double spent = threadSeconds() - begin;
      state.PauseTiming();
      // The time graph changes at every tick: a tick that did not paint it measured nothing. A
      // spectrum is new only once per frame of the analysis, some 250 ms ticks apart.
      const int painted = s.chartPaints();
      if (view == 0 && painted == 0) bench::Fail("%s: the time graph was not repainted", key.c_str());
      paints += painted;
      const double renderBegin = threadSeconds();
      s.renderWhole();
      const double render = threadSeconds() - renderBegin;
      times.push_back(spent * 1e3);
      whole.push_back((spent + render) * 1e3);
      worst = std::max(worst, spent * 1e3);
      if (spent > 0.016) std::fprintf(stderr, "%s: a tick of %.1f ms\n", key.c_str(), spent * 1e3);
    }
    state.ResumeTiming();
  }
  if (view == 1 && timed == 1 && paints == 0) bench::Fail("%s: the spectrum was never repainted", key.c_str());
  state.counters["worst_tick_ms"] = worst;
}

void BM_VibrationScreen_Tick(benchmark::State& state) { screenTick(state, Kind::vibration); }
void BM_AcousticScreen_Tick(benchmark::State& state) { screenTick(state, Kind::acoustic); }

// The blocks of one tick with no view refreshing: the clock does not move.
void BM_Blocks_OneTick(benchmark::State& state) {
  // Made before the loop, outside the timing.
  Screen& s = screenOf(Kind::vibration);
  auto& times = tickTimes()["blocks"];
  for (auto _ : state) {
    state.PauseTiming();
    s.keepRecordingShort();
    state.ResumeTiming();
    const double begin = threadSeconds();
    s.feed();
    times.push_back((threadSeconds() - begin) * 1e3);
  }
}

// The values the screen draws, copied plainly.
struct PlainValues {
  std::vector<std::vector<double>> time, fftX, fftY;
};

const PlainValues& plainValues() {
  static const PlainValues values = [] {
    PlainValues v;
    for (size_t c = 0; c < 2; ++c) {
      const auto& g = screenOf(Kind::vibration).group(c);
      v.time.push_back(g.timeAnalyzer.snapshot().samples);
      if (!g.fftAnalyzer.frameResult) bench::Fail("no spectrum to copy");
      const auto& f = *g.fftAnalyzer.frameResult;
      v.fftX.emplace_back(f.x.begin(), f.x.begin() + f.length);
      v.fftY.emplace_back(f.y.begin(), f.y.begin() + f.length);
    }
    if (v.time[0].size() < 1000) bench::Fail("no time signal to copy");
    return v;
  }();
  return values;
}

// One polyline per channel through every point, scaled into the rectangle.
void plainLines(QPainter& p, const QRectF& into, const std::vector<std::vector<double>>* xs,
                const std::vector<std::vector<double>>& ys, bool logLog) {
  for (size_t c = 0; c < ys.size(); ++c) {
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(ys[c].size()));
    for (size_t i = 0; i < ys[c].size(); ++i) {
      double x = xs ? (*xs)[c][i] : static_cast<double>(i) / kRate, y = ys[c][i];
      if (logLog) {
        x = std::log10(std::max(x, 1e-14));
        y = std::log10(std::max(std::abs(y), 1e-14));
      }
      poly.append(QPointF(x, y));
    }
    const QRectF box = poly.boundingRect();
    QTransform t;
    t.translate(into.left(), into.bottom());
    t.scale(into.width() / std::max(box.width(), 1e-12), -into.height() / std::max(box.height(), 1e-12));
    t.translate(-box.left(), -box.top());
    p.setPen(QPen(c ? Qt::red : Qt::blue, 1));
    p.drawPolyline(t.map(poly));
  }
}

// The peer of a tick: the time signals (and for the 250 ms tick the spectra below them) copied
// and drawn into an image of the window's size.
void BM_Peer_PlainLines(benchmark::State& state) {
  const PlainValues& v = plainValues();
  const bool spectra = state.range(1) == 1;
  // The window's size in device pixels, drawn unscaled: a one-pixel line at any ratio.
  QImage image((QSizeF(sizeOf(state.range(0))) * qApp->devicePixelRatio()).toSize(),
               QImage::Format_ARGB32_Premultiplied);
  auto& times = tickTimes()[peerName(state.range(0), state.range(1))];
  for (auto _ : state) {
    const double begin = threadSeconds();
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(0, 0, image.width(), image.height());
    std::vector<std::vector<double>> time = v.time;
    plainLines(p, spectra ? all.adjusted(0, 0, 0, -all.height() / 2) : all, nullptr, time, false);
    if (spectra) {
      std::vector<std::vector<double>> x = v.fftX, y = v.fftY;
      plainLines(p, all.adjusted(0, all.height() / 2, 0, 0), &x, y, true);
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
    times.push_back((threadSeconds() - begin) * 1e3);
  }
}

double worstOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Few fixed iterations: each tick of the screen moves 250 ms of signal through the recorder.
BENCHMARK(BM_VibrationScreen_Tick)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"size", "view", "tick"})
    ->Iterations(32)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", worstOf);
BENCHMARK(BM_AcousticScreen_Tick)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"size", "view", "tick"})
    ->Iterations(32)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", worstOf);
BENCHMARK(BM_Blocks_OneTick)->Iterations(32)->Unit(benchmark::kMillisecond)->ComputeStatistics("max", worstOf);
BENCHMARK(BM_Peer_PlainLines)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"size", "tick"})
    ->Iterations(32)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", worstOf);

// Median and worst over every single tick of the run, with the block cost and the peer beside;
// with a summary file, each case's line "key median worst" goes there too.
void printTicks(const std::string& summaryPath) {
  std::FILE* summary = summaryPath.empty() ? nullptr : std::fopen(summaryPath.c_str(), "w");
  const auto& times = tickTimes();
  auto stats = [&](const std::string& name) -> std::pair<double, double> {
    auto it = times.find(name);
    if (it == times.end() || it->second.empty()) return {0, 0};
    return {median(it->second), worstOf(it->second)};
  };
  const auto blocks = stats("blocks");
  std::printf(
      "\nVibration screen, 2 channels together x 48 kHz, and acoustic screen, 1 channel x 48 kHz, recording\n"
      "(thread CPU ms per tick, paint included; the peer draws the vibration screen's values)\n");
  std::printf("%-44s %8s %8s %14s %8s %8s %9s\n", "case", "median", "worst", "+whole render", "blocks", "peer",
              "ours/peer");
  bool met = true;
  for (Kind kind : {Kind::vibration, Kind::acoustic}) {
    for (int size = 0; size < 2; ++size) {
      for (int view = 0; view < 2; ++view) {
        for (int tick = 0; tick < 2; ++tick) {
          const auto ours = stats(tickName(kind, size, view, tick));
          if (ours.first <= 0) continue;  // filtered out of this run
          const auto peer = stats(peerName(size, tick));
          const auto whole = stats(tickName(kind, size, view, tick) + "/whole");
          const bool acoustic = kind == Kind::acoustic;
          char label[64];
          std::snprintf(label, sizeof label, "%s %s %s view, %s tick", acoustic ? "acoustic" : "vibration",
                        sizeName(size), view ? (acoustic ? "CPB" : "FFT") : "time", tick ? "250 ms" : "125 ms");
          char bound[32];
          std::snprintf(bound, sizeof bound, "%.2f / %.2f", whole.first, whole.second);
          std::printf("%-44s %8.2f %8.2f %14s %8.2f %8.2f %9.3f\n", label, ours.first, ours.second, bound, blocks.first,
                      peer.first, peer.first > 0 ? ours.first / peer.first : 0.0);
          met = met && ours.second < 16.0;
          if (summary) std::fprintf(summary, "%s|%.4f|%.4f\n", label, ours.first, ours.second);
        }
      }
    }
  }
  std::printf("blocks of one tick: median %.2f, worst %.2f; goal every tick under 16 ms: %s\n", blocks.first,
              blocks.second, met ? "met" : "MISSED");
  if (summary) std::fclose(summary);
}

// The device pixel ratios of the screens: a laptop at 125 % and 150 %, a 4K monitor at 200 %.
constexpr const char* kRatios[] = {"1", "1.25", "1.5", "2"};

// Runs this benchmark once a ratio, each in a process of its own with the arguments given, and
// prints every case's ticks at each ratio against its ticks at a ratio of 1 and the growth of
// the pixels.
int runRatios(int argc, char** argv) {
  std::map<std::string, std::map<std::string, std::pair<double, double>>> ticks;  // case, ratio
  std::vector<std::string> order;
  const double loadBefore = bench::OneMinuteLoad();
  for (const char* ratio : kRatios) {
    const std::string summary = (std::filesystem::temp_directory_path() /
                                 ("quorvane-screens-bench-" + std::to_string(getpid()) + "-" + ratio + ".txt"))
                                    .string();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) bench::Fail("cannot start the run at a ratio of %s", ratio);
    if (pid == 0) {
      std::vector<std::string> own = {std::string("--ratio=") + ratio, "--summary=" + summary};
      std::vector<char*> args(argv, argv + argc);
      for (std::string& a : own) args.push_back(a.data());
      args.push_back(nullptr);
      execv(argv[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) bench::Fail("the run at a ratio of %s failed", ratio);
    std::ifstream in(summary);
    std::string line;
    while (std::getline(in, line)) {
      const auto a = line.find('|'), b = line.rfind('|');
      if (a == std::string::npos || a == b) continue;
      const std::string label = line.substr(0, a);
      if (!ticks.count(label)) order.push_back(label);
      ticks[label][ratio] = {std::strtod(line.c_str() + a + 1, nullptr), std::strtod(line.c_str() + b + 1, nullptr)};
    }
    std::filesystem::remove(summary);
  }
  std::printf("\nTicks at each device pixel ratio (thread CPU ms, paint included; window size in logical pixels)\n");
  std::printf("%-44s %6s %8s %8s %10s %8s %9s\n", "case", "ratio", "median", "worst", "ratio 1", "ours/1", "pixels/1");
  bool met = true;
  for (const std::string& label : order) {
    const auto& at = ticks[label];
    const auto one = at.find("1");
    for (const char* ratio : kRatios) {
      const auto it = at.find(ratio);
      if (it == at.end()) continue;
      const double r = std::strtod(ratio, nullptr);
      const double base = one == at.end() ? 0.0 : one->second.first;
      std::printf("%-44s %6s %8.2f %8.2f %10.2f %8.2f %9.2f\n", label.c_str(), ratio, it->second.first,
                  it->second.second, base, base > 0 ? it->second.first / base : 0.0, r * r);
      met = met && it->second.second < 16.0;
    }
  }
  std::printf("goal every tick under 16 ms at every ratio: %s\nload average (1 min): %.2f at start, %.2f at end\n",
              met ? "met" : "MISSED", loadBefore, bench::OneMinuteLoad());
  return 0;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Without --ratio=, one process a device pixel ratio (Qt takes it from the environment once, as
  // it starts), then the ticks of every ratio side by side.
  std::vector<char*> args(argv, argv + argc);
  const auto ratioArg =
      std::find_if(args.begin(), args.end(), [](const char* a) { return !std::strncmp(a, "--ratio=", 8); });
  if (ratioArg == args.end()) return quorvane::runRatios(argc, argv);
  const std::string ratio = *ratioArg + 8;
  std::string summary;
  if (const auto s =
          std::find_if(args.begin(), args.end(), [](const char* a) { return !std::strncmp(a, "--summary=", 10); });
      s != args.end()) {
    summary = *s + 10;
    args.erase(s);
  }
  args.erase(std::find_if(args.begin(), args.end(), [](const char* a) { return !std::strncmp(a, "--ratio=", 8); }));
  ::setenv("QT_SCALE_FACTOR", ratio.c_str(), 1);
  int count = static_cast<int>(args.size());
  QApplication app(count, args.data());
  std::printf("\n==== device pixel ratio %s\n", ratio.c_str());
  quorvane::screenOf(quorvane::Kind::vibration);
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms");
  bench::RunInterleaved(count, args.data(), reporter, "8");
  quorvane::printTicks(summary);
  quorvane::screen.reset();
  benchmark::Shutdown();
  return 0;
}
