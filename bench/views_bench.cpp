// Refresh plus offscreen paint of each measurement view at 720 x 400 and 1280 x 800, with a new
// result object every iteration so that every refresh rebuilds: the FFT graph over 2 x 32768
// lines (log-log), the time graph over 2 x 48001 samples, the octave-band graph over 2 x 31 bands
// and the values panel with 6 items of 2 channels. Each view's peer is a plain copy of the same
// values into chart points drawn with one polyline per channel (bars as plain rectangles, the
// panel's texts as plain text) into an image of the same size. Every view must stay well under
// one 60 Hz frame (16 ms); the median and the worst repetition are reported. The thinning itself
// is measured in values per second against a plain copy of the values into points.
// Measured on a loaded 8-core machine (median / worst of 8 repetitions, CPU ms, 720x400 then
// 1280x800): FFT 2.2 / 2.3 and 3.5 / 3.5 (peer 42 and 64); time 2.5 / 3.1 and 5.4 / 5.9 (peer 7.4
// and 11.3); octave bands 1.5 / 2.2 and 3.3 / 3.3; panel 0.9 / 1.2 and 1.3 / 1.4; thinning about
// 250 million values per second (the plain copy 675 million).

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>

#include "app/engine/analysis/analyzer_group.h"
#include "app/engine/control/source_controller.h"
#include "app/model/preference.h"
#include "app/model/scheduler.h"
#include "app/ui/measure/data_visualizer.h"
#include "app/ui/measure/widget_cpb_graph.h"
#include "app/ui/measure/widget_fft_graph.h"
#include "app/ui/measure/widget_time_graph.h"
#include "app/ui/measure/widget_values.h"
#include "bench/bench_support.h"

namespace quorvane::ui {
namespace {

// Timers are armed and never fire: the benchmark drives every refresh itself.
class IdleScheduler : public Scheduler {
 public:
  // Drops the task instead of queueing it, so nothing a view defers through the scheduler ever
  // runs. The benchmarks have to call updateResults, updateValues or tick themselves.
  void post(Task) override {}
  // The pre-increment makes the first id 1, so 0 is not handed out, and one-shot and periodic
  // timers share the counter, so their ids do not collide.
  TimerId singleShot(Duration, Task) override { return ++next_; }
  TimerId periodic(Duration, Task) override { return ++next_; }
  void cancel(TimerId) override {}
  // Both clocks stand still at their epoch: the difference between two readings is zero, however
  // long the benchmark runs.
  std::chrono::steady_clock::time_point steadyNow() const override { return {}; }
  std::chrono::system_clock::time_point wallNow() const override { return {}; }

 private:
  TimerId next_ = 0;
};

// Built on first use and kept until the program ends, so it outlives the views, which are locals
// of the benchmark functions and hold on to it.
IdleScheduler& scheduler() {
  static IdleScheduler s;
  return s;
}

// A controller with analyzer groups but no signal source behind it. The benchmarks put results
// straight into the analyzers, and the sampling calls only answer with success or empty values.
class BenchController : public SourceController {
 public:
  // The caller chooses the group type, and the benchmarks later static_cast the groups back to it
  // without a check. The type given here and the type in those casts must therefore stay the same.
  template <typename Group>
  static std::unique_ptr<BenchController> of(int channels) {
    auto c = std::make_unique<BenchController>();
    for (int i = 0; i < channels; ++i) c->analyzerGroups.push_back(std::make_unique<Group>());
    return c;
  }
  // Calls back before returning, so a caller sees the start as done while still inside
  // startSample.
  void startSample(StartCallback done) override { done(true); }
  FileWriteResult stopSample() override { return {}; }
  // Counts every group as enabled. The pointers are borrowed: the controller keeps ownership, so
  // they are valid only while it lives.
  std::vector<AnalyzerGroup*> enabledAnalyzers() const override {
    std::vector<AnalyzerGroup*> g;
    for (const auto& p : analyzerGroups) g.push_back(p.get());
    return g;
  }
  std::string getFFTSampleInformation(const AppLocalizations&) const override { return {}; }
  std::string getAcousticInformation(const AppLocalizations&) const override { return {}; }
};

// The first benchmark argument picks the size: 0 is the small image, anything else the large one.
// The same number ends up in the benchmark's name, where main looks it up.
QSize sizeOf(const benchmark::State& state) { return state.range(0) == 0 ? QSize(720, 400) : QSize(1280, 800); }

// Shows the widget without putting it on a screen, then lets the pending resize, show and layout
// events run. Called before the timed loop, so that this one-time work is not charged to the first
// iteration.
void prepare(QWidget& w, QSize size) {
  w.setAttribute(Qt::WA_DontShowOnScreen);
  w.resize(size);
  w.show();
  QCoreApplication::processEvents();
}

// The image is reused between iterations and render draws over what is already there, so it is
// cleared first. The peers clear theirs too, which keeps the cost equal on both sides.
void paint(QWidget& w, QImage& image) {
  image.fill(Qt::white);
  w.render(&image);
  benchmark::DoNotOptimize(image.constBits());
}

// One polyline per channel through every point, scaled to the image.
void plainLines(const std::vector<std::vector<double>>& xs, const std::vector<std::vector<double>>& ys, QImage& image,
                bool logLog) {
  // The clearing, the copy into points and the drawing are all inside the time measured for the
  // peer.
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (std::size_t c = 0; c < ys.size(); ++c) {
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(ys[c].size()));
    for (std::size_t i = 0; i < ys[c].size(); ++i) {
      double x = xs[c][i], y = ys[c][i];
      if (logLog) {
        // The floor keeps the logarithm finite: the first line of a spectrum is at 0 Hz and
        // becomes -14 instead of minus infinity, which would ruin the bounding box below. The
        // values also go through abs, since a negative one has no logarithm.
        x = std::log10(std::max(x, 1e-14));
        y = std::log10(std::max(std::abs(y), 1e-14));
      }
      poly.append(QPointF(x, y));
    }
    // Each channel is fitted to the image by its own bounding box, not on an axis shared with the
    // other channel.
    const QRectF box = poly.boundingRect();
    QTransform t;
    // Qt applies the last call first, so points are moved and then scaled. The negative height
    // turns the y axis up: for values from -1 to 1 in a 400 pixel image, 1 moves to 0 and lands at
    // the top, while -1 moves to -2 and, times -200, lands at 400. The 1e-12 floor avoids dividing
    // by zero for a flat line.
    t.scale(image.width() / std::max(box.width(), 1e-12), -image.height() / std::max(box.height(), 1e-12));
    t.translate(-box.left(), -box.bottom());
    p.setPen(QPen(c ? Qt::red : Qt::blue, 1));
    p.drawPolyline(t.map(poly));
  }
  p.end();
  benchmark::DoNotOptimize(image.constBits());
}

// Two spectra of 32768 lines: a tone in noise.
std::vector<FrameResultPtr> spectra(int count) {
  // The fixed seed gives the same spectra on every call, so the view and its peer draw identical
  // values.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> noise(1e-6, 1e-4);
  std::vector<FrameResultPtr> frames;
  for (int k = 0; k < count; ++k) {
    auto f = std::make_shared<FrameResult>();
    f->xUnit = "Hz";
    f->yUnit = "g";
    f->x.resize(32768);
    f->y.resize(32768);
    for (std::size_t i = 0; i < 32768; ++i) {
      // The lines run from 0 to just under 24000 Hz (32768 x 0.732421875 = 24000).
      f->x[i] = static_cast<double>(i) * 0.732421875;
      f->y[i] = noise(rng) + (i == 217 + static_cast<std::size_t>(k) ? 1.0 : 0.0);
    }
    f->length = 32768;
    frames.push_back(f);
  }
  return frames;
}

void BM_FFTGraph_RefreshPaint_2x32768(benchmark::State& state) {
  // Declared before the graph and so destroyed after it: the graph is given pointers to this
  // controller and to the analyzers inside its groups.
  auto controller = BenchController::of<AnalyzerGroupVibration>(2);
  auto& a0 = static_cast<AnalyzerGroupVibration&>(*controller->analyzerGroups[0]).fftAnalyzer;
  auto& a1 = static_cast<AnalyzerGroupVibration&>(*controller->analyzerGroups[1]).fftAnalyzer;
  const auto frames = spectra(4);
  WidgetFFTGraph graph(scheduler());
  prepare(graph, sizeOf(state));
  graph.setInputs(controller.get(), {&a0, &a1}, nullptr, true);
  QImage image(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  std::size_t k = 0;
  for (auto _ : state) {
    // Only shared pointers change hands here, no samples are copied. With k = 0 the channels get
    // frames 0 and 1, with k = 3 frames 3 and 0, so each channel sees a different object from the
    // iteration before.
    a0.frameResult = frames[k % 4];
    a1.frameResult = frames[(k + 1) % 4];
    ++k;
    graph.updateResults();
    paint(graph, image);
  }
  // Guards the meaning of the timing: a line of more than 2884 points means the 32768 values were
  // not thinned. The same limit holds for both image sizes, and the test runs after the loop, so
  // it is not timed.
  if (graph.lines().size() != 2 || graph.lines()[0].spots().size() > 721 * 4) bench::Fail("FFT lines not thinned");
}

void BM_Peer_FFTPlainCopy_2x32768(benchmark::State& state) {
  const auto frames = spectra(4);
  QImage image(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  std::size_t k = 0;
  for (auto _ : state) {
    // The copies are made inside the loop on purpose, as they are part of the plain work the view
    // is compared with.
    std::vector<std::vector<double>> xs = {frames[k % 4]->x, frames[(k + 1) % 4]->x};
    std::vector<std::vector<double>> ys = {frames[k % 4]->y, frames[(k + 1) % 4]->y};
    ++k;
    plainLines(xs, ys, image, true);
  }
}

void BM_TimeGraph_RefreshPaint_2x48001(benchmark::State& state) {
  auto controller = BenchController::of<AnalyzerGroupVibration>(2);
  AnalysisProfile profile;
  Preference preference;
  std::vector<const AnalyzerTime*> list;
  for (int c = 0; c < 2; ++c) {
    auto& t =
        static_cast<AnalyzerGroupVibration&>(*controller->analyzerGroups[static_cast<std::size_t>(c)]).timeAnalyzer;
    // The analyzer is told the rate and unit before it receives samples. The data is fed once,
    // outside the timed loop, and each updateValues then works on the same second of signal.
    t.onStart({48000, "g"}, profile, preference);
    std::vector<double> v(48001);
    // 100 Hz for the first channel and 150 Hz for the second. With 48001 samples the last one
    // falls at exactly 1 s, so both ends of the second are included.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(2 * std::numbers::pi * (100 + 50 * c) * i / 48000.0);
    t.onReceive(makeSamples(std::move(v)), 48001, {});
    list.push_back(&t);
  }
  WidgetTimeGraph graph(scheduler());
  prepare(graph, sizeOf(state));
  graph.setInputs(controller.get(), list);
  QImage image(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    graph.updateValues();
    paint(graph, image);
  }
  if (graph.lines().size() != 2 || graph.lines()[0].spots().size() > 721 * 4) bench::Fail("time lines not thinned");
}

void BM_Peer_TimePlainCopy_2x48001(benchmark::State& state) {
  std::vector<std::vector<double>> source(2, std::vector<double>(48001));
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < 48001; ++i)
      source[c][i] = std::sin(2 * std::numbers::pi * (100 + 50.0 * c) * i / 48000.0);
  }
  // The times do not change, so they are built once; only the values are copied in each iteration.
  std::vector<std::vector<double>> xs(2, std::vector<double>(48001));
  for (auto& x : xs) {
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i) / 48000;
  }
  QImage image(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    std::vector<std::vector<double>> ys = source;
    plainLines(xs, ys, image, false);
  }
}

std::vector<CPBResultPtr> bands(int count) {
  std::vector<CPBResultPtr> results;
  for (int k = 0; k < count; ++k) {
    auto r = std::make_shared<CPBResult>();
    for (int i = 0; i < 31; ++i) {
      // Ten bands per decade: i = 0 gives 20, i = 10 gives 200 and i = 30 gives 20000.
      r->x.push_back(20 * std::pow(10.0, i / 10.0));
      // Values step from 0.01 to 0.13 and are never zero, so the decibel conversions stay finite.
      // Adding k shifts the pattern by one band per result, so successive refreshes have different
      // bars.
      r->y.push_back(0.01 + 0.02 * ((i + k) % 7));
    }
    r->yUnit = "Pa";
    results.push_back(r);
  }
  return results;
}

void BM_CPBGraph_RefreshPaint_2x31(benchmark::State& state) {
  auto controller = BenchController::of<AnalyzerGroupAcoustic>(2);
  std::vector<const AnalyzerCPB*> list;
  std::vector<AnalyzerCPB*> analyzers;
  for (auto& g : controller->analyzerGroups) {
    auto& a = static_cast<AnalyzerGroupAcoustic&>(*g).cpbAnalyzer;
    // The level is relative to 2e-5, so the band values span about 54 dB (0.01) to 76 dB (0.13).
    a.toDb = [](double v) { return 20 * std::log10(v / 2e-5); };
    // Both lists point at the same analyzers: the graph takes read-only pointers, while the loop
    // needs writable ones to swap the results.
    list.push_back(&a);
    analyzers.push_back(&a);
  }
  const auto results = bands(4);
  WidgetCPBGraph graph(scheduler());
  prepare(graph, sizeOf(state));
  graph.setInputs(controller.get(), list, nullptr);
  QImage image(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  std::size_t k = 0;
  for (auto _ : state) {
    analyzers[0]->cpbResult = results[k % 4];
    analyzers[1]->cpbResult = results[(k + 1) % 4];
    ++k;
    graph.updateResults();
    paint(graph, image);
  }
  if (graph.chart()->data().barGroups.size() != 31) bench::Fail("CPB bars missing");
}

void BM_Peer_CPBPlainBars_2x31(benchmark::State& state) {
  const auto results = bands(4);
  QImage image(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  std::size_t k = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> ys = {results[k % 4]->y, results[(k + 1) % 4]->y};
    ++k;
    image.fill(Qt::white);
    QPainter p(&image);
    const double w = image.width() / 31.0;
    for (std::size_t i = 0; i < 31; ++i) {
      for (std::size_t c = 0; c < 2; ++c) {
        const double db = 20 * std::log10(ys[c][i] / 2e-5);
        // Each band has a slot of w pixels shared by two bars, the second starting at half the
        // slot, with 2 pixels left free after each. At 4 pixels per dB the tallest bar, about 76
        // dB, is some 305 pixels high and fits the 400 pixel image.
        p.fillRect(QRectF(i * w + c * w / 2, image.height() - db * 4, w / 2 - 2, db * 4), c ? Qt::red : Qt::blue);
      }
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

ValueItems panelItems() {
  ValueItems items;
  for (int i = 0; i < 6; ++i) {
    auto it = std::make_shared<ValueItem>();
    it->name = "Value " + std::to_string(i);
    // The index is captured by value because the reader is called long after this loop has ended.
    // The group's address modulo 97 adds a whole number from 0 to 96, which stays the same for a
    // group from tick to tick and can tell the two channels apart.
    it->valueReader = [i](const AnalyzerGroup& g) {
      return FormatedValue{
          Preference::instance().format(0.001 * i + static_cast<double>(reinterpret_cast<std::uintptr_t>(&g) % 97)),
          "g"};
    };
    items.push_back(it);
  }
  return items;
}

void BM_ValuesPanel_TickPaint_6x2(benchmark::State& state) {
  // This setting belongs to the whole process, so every run sets it anew, before the panel is
  // built. A second argument of 0 means small values, which main reports as compact.
  Preference::instance().showValuesSmall = state.range(1) == 0;
  auto controller = BenchController::of<AnalyzerGroupVibration>(2);
  WidgetValues panel(scheduler());
  prepare(panel, sizeOf(state));
  panel.setConfiguration(controller.get(), 2, panelItems(), -1);
  QImage image(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    panel.tick();
    // No event loop runs here, so objects handed to deleteLater would pile up from one iteration
    // to the next. Delivering the deferred deletes at once frees them and counts that cost as part
    // of the tick.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    paint(panel, image);
  }
  // Six items in three rows: the panel is expected to place two items side by side.
  if (panel.rowCount() != 3) bench::Fail("panel rows");
}

void BM_Peer_ValuesPlainText_6x2(benchmark::State& state) {
  QImage image(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter p(&image);
    for (int i = 0; i < 6; ++i) {
      const QString text = QStringLiteral("Value %1 (g, g): %2,%3")
                               .arg(i)
                               .arg(QString::fromStdString(Preference::instance().format(0.001 * i + 1)))
                               .arg(QString::fromStdString(Preference::instance().format(0.001 * i + 2)));
      // Two columns, filled row by row: at a width of 720, item 3 is in the right column of the
      // second row, at x = 368 and y = 64.
      p.drawText(QPointF((i % 2) * image.width() / 2.0 + 8, 24.0 + (i / 2) * 40), text);
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

std::vector<double> series(std::size_t n) {
  // A fixed seed, so the thinning and the plain copy work on the same million values.
  std::mt19937 rng(9);
  std::normal_distribution<double> d;
  std::vector<double> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

void BM_Thinning_Linear_1e6(benchmark::State& state) {
  const auto v = series(1000000);
  const auto n = static_cast<std::int64_t>(v.size());
  for (auto _ : state) {
    // Fresh lists in every iteration, so the cost of allocating them is included, as it is in the
    // peer.
    DataVisualizer::Spots points, cursors;
    DataVisualizer::generateSpotsLinear(
        v, n, 0, n, {}, [](std::int64_t i) { return i / 48000.0; }, 720, points, cursors);
    benchmark::DoNotOptimize(points.data());
  }
  // Counting values rather than iterations makes the report give values per second.
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Peer_PlainCopy_1e6(benchmark::State& state) {
  const auto v = series(1000000);
  for (auto _ : state) {
    DataVisualizer::Spots points;
    // Reserving first keeps repeated growth out of the peer's time, so it stays a bare copy.
    points.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) points.push_back({i / 48000.0, v[i]});
    benchmark::DoNotOptimize(points.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}

// Called with one value per repetition to form the "max" row. It dereferences the iterator, so the
// list must not be empty.
double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Registers a view or peer at both sizes. The arguments become the suffixes /0 and /1 of its name,
// which the pairs in main rely on.
#define VIEW_BENCH(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("max", worst)
VIEW_BENCH(BM_FFTGraph_RefreshPaint_2x32768);
VIEW_BENCH(BM_Peer_FFTPlainCopy_2x32768);
VIEW_BENCH(BM_TimeGraph_RefreshPaint_2x48001);
VIEW_BENCH(BM_Peer_TimePlainCopy_2x48001);
VIEW_BENCH(BM_CPBGraph_RefreshPaint_2x31);
VIEW_BENCH(BM_Peer_CPBPlainBars_2x31);
// The first argument is the size and the second the style, so /0/1 is the small image with
// showValuesSmall off.
BENCHMARK(BM_ValuesPanel_TickPaint_6x2)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", worst);
VIEW_BENCH(BM_Peer_ValuesPlainText_6x2);
BENCHMARK(BM_Thinning_Linear_1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_PlainCopy_1e6)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::ui

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform when constructed. A platform
  // already set in the environment is respected.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings in a folder of their own, never the user's.
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "quorvane-views-bench";
  std::filesystem::create_directories(data);
  // Set before any benchmark touches the preferences, so that they look in this folder.
  setenv("QUORVANE_DATA_DIR", data.c_str(), 1);
  // Qt needs the application object before the first widget exists, so it is created ahead of the
  // benchmarks and lives until main returns.
  QApplication app(argc, argv);
  bench::MedianReporter reporter;
  reporter.SetUnitName("ms");
  bench::RunInterleaved(argc, argv, reporter, "8");
  using P = bench::Pair;
  // The names must match the registered ones exactly, suffixes included. The plain text peer has
  // no style argument, so the compact and boxed panels of one size share the same peer.
  reporter.PrintPairs("Views: refresh plus paint against a plain copy drawn plainly",
                      {P{"FFT 720x400", "BM_FFTGraph_RefreshPaint_2x32768/0", "BM_Peer_FFTPlainCopy_2x32768/0"},
                       P{"FFT 1280x800", "BM_FFTGraph_RefreshPaint_2x32768/1", "BM_Peer_FFTPlainCopy_2x32768/1"},
                       P{"time 720x400", "BM_TimeGraph_RefreshPaint_2x48001/0", "BM_Peer_TimePlainCopy_2x48001/0"},
                       P{"time 1280x800", "BM_TimeGraph_RefreshPaint_2x48001/1", "BM_Peer_TimePlainCopy_2x48001/1"},
                       P{"CPB 720x400", "BM_CPBGraph_RefreshPaint_2x31/0", "BM_Peer_CPBPlainBars_2x31/0"},
                       P{"CPB 1280x800", "BM_CPBGraph_RefreshPaint_2x31/1", "BM_Peer_CPBPlainBars_2x31/1"},
                       P{"panel compact 720x400", "BM_ValuesPanel_TickPaint_6x2/0/0", "BM_Peer_ValuesPlainText_6x2/0"},
                       P{"panel boxed 720x400", "BM_ValuesPanel_TickPaint_6x2/0/1", "BM_Peer_ValuesPlainText_6x2/0"},
                       P{"panel compact 1280x800", "BM_ValuesPanel_TickPaint_6x2/1/0", "BM_Peer_ValuesPlainText_6x2/1"},
                       P{"panel boxed 1280x800", "BM_ValuesPanel_TickPaint_6x2/1/1", "BM_Peer_ValuesPlainText_6x2/1"},
                       P{"thinning 1e6 values", "BM_Thinning_Linear_1e6", "BM_Peer_PlainCopy_1e6"}});
  benchmark::Shutdown();
  return 0;
}
