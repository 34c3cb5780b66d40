// The waveform overview over record files made with the record writer: chunked loads on the
// scheduler, spans, bands, superseded loads, failures, and the thinned points against numpy.
#include "app/ui/measure/widget_wave_overview.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/chart/line_chart_widget.h"
#include "app/chart/side_titles_layout.h"
#include "app/engine/record/wav_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/bx_frequency_corrections.h"
#include "app/model/preference.h"
#include "app/ui/shell/kit/page.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/picture_checks.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

using testing::UiHarness;

// The overview's debug lines while a test runs.
QStringList* gLines = nullptr;
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (gLines && type == QtDebugMsg && context.category && QByteArray(context.category) == "quorvane.overview") {
    gLines->append(message);
  }
}

// A record file in the record folder (24 bits unless asked): channel c of frame i is
// sample(c, i); with sensitivities (one per channel) the file carries them in its calibration
// chunk.
std::string writeRecord(const std::string& name, int channels, int rate, int64_t frames,
                        const std::function<int32_t(int, int64_t)>& sample, std::vector<double> sensitivities = {},
                        int bits = 24) {
  std::filesystem::create_directories(Preference::getRecordDirectory());
  const std::string path = Preference::getRecordDirectory() + "/" + name;
  WavFile file;
  file.channels = channels;
  file.sampleRate = rate;
  file.bitsPerSample = bits;
  file.name = name;
  if (!sensitivities.empty()) {
    std::vector<CalibrationTransducer> list;
    for (double sensitivity : sensitivities) {
      CalibrationTransducer t;
      t.sens = sensitivity;
      t.left = "mV";
      t.right = "g";
      list.push_back(t);
    }
    file.calibrations = list;
  }
  EXPECT_TRUE(file.open(path));
  std::vector<int32_t> block;
  for (int64_t i = 0; i < frames;) {
    block.clear();
    const int64_t n = std::min<int64_t>(48000, frames - i);
    for (int64_t k = 0; k < n; ++k) {
      for (int c = 0; c < channels; ++c) block.push_back(sample(c, i + k));
    }
    EXPECT_TRUE(file.writeData(block));
    i += n;
  }
  EXPECT_TRUE(file.close());
  return path;
}

std::shared_ptr<DbRecord> recordOf(const std::string& file, int channels, int rate, double seconds) {
  auto r = std::make_shared<DbRecord>();
  r->dataFile = file;
  r->chs = channels;
  r->freq = rate;
  r->start = LocalDateTime::fromTimePoint(std::chrono::system_clock::time_point{});
  r->stop = LocalDateTime::fromTimePoint(std::chrono::system_clock::time_point{} +
                                         std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6)));
  return r;
}

class WaveOverviewTest : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
    gLines = &lines;
    previous = qInstallMessageHandler(collect);
    QLoggingCategory::setFilterRules(QStringLiteral("quorvane.overview.debug=true"));
    ui.navigator().push(new Page);  // the bottom page, which stays
  }
  void TearDown() override {
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    gLines = nullptr;
    Preference::resetInstance();
    DataDirTest::TearDown();
  }

  WidgetWaveOverview* make(std::shared_ptr<DbRecord> record, bool detailed, double start, double end,
                           WidgetWaveOverview::Options options = {}) {
    return new WidgetWaveOverview(ui.scheduler(), std::move(record), record->dataFile, 0, detailed, start, end,
                                  options);
  }
  // Shows the view on a page of the window.
  void show(WidgetWaveOverview* view) {
    page = new Page;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(view);
    ui.navigator().push(page);
  }
  // Only the steps run; the window's other work waits.
  void runLoads() { ui.settle(); }
  int chunks() const {
    int n = 0;
    for (const QString& l : lines) n += l.startsWith("loading...") ? 1 : 0;
    return n;
  }
  std::vector<int64_t> chunkSizes() const {
    std::vector<int64_t> sizes;
    for (const QString& l : lines) {
      if (!l.startsWith("loading...")) continue;
      QStringList words = l.split(' ');
      sizes.push_back(words[words.size() - 2].toLongLong());
    }
    return sizes;
  }
  const std::vector<chart::VerticalRangeAnnotation>& bands(WidgetWaveOverview* view) {
    return view->chartWidget()->data().rangeAnnotations.verticalRanges;
  }
  std::pair<double, double> xRange(WidgetWaveOverview* view, int channel = 0) {
    const auto& list = view->points().at(channel);
    if (list.empty()) return {NAN, NAN};
    return {list.front().x, list.back().x};
  }

  UiHarness ui;
  Page* page = nullptr;
  QStringList lines;
  QtMessageHandler previous = nullptr;
};

int32_t ramp(int c, int64_t i) { return static_cast<int32_t>((i % 1000) * (c + 1)); }

TEST_F(WaveOverviewTest, LoadsInChunksAsSteps) {
  writeRecord("ten.wav", 1, 48000, 480000, ramp);
  auto* view = make(recordOf("ten.wav", 1, 48000, 10), true, 0, 10);
  show(view);
  EXPECT_FALSE(view->loaded());
  EXPECT_NE(ui.find(QStringLiteral("overview.loading")), nullptr);
  runLoads();
  EXPECT_EQ(chunkSizes(), (std::vector<int64_t>{65536, 65536, 65536, 65536, 65536, 65536, 65536, 21248}));
  ASSERT_TRUE(view->loaded());
  EXPECT_FALSE(view->loadFailed());
  EXPECT_NE(ui.find(QStringLiteral("overview.chart")), nullptr);
  EXPECT_EQ(view->runningLoads(), 0);
  // Chunk boundaries cut columns, yet each column keeps at most its first, lowest, highest and
  // last point.
  std::map<int64_t, int> perColumn;
  for (const auto& p : view->points().at(0)) {
    ++perColumn[static_cast<int64_t>(std::round(p.x * 48000) / (480000 - 1) * 720)];
  }
  for (auto [column, n] : perColumn) EXPECT_LE(n, 4) << column;
}

TEST_F(WaveOverviewTest, SpansOfTheFile) {
  writeRecord("span.wav", 1, 1000, 10000, ramp);  // 10 s at 1 kHz
  struct Case {
    double start, end;
    double firstX, lastX;  // NaN: no points
  };
  const Case cases[] = {
      {-1, -1, 0, 9.999},  // the whole file
      {2, 4, 0, 1.999},    // x counts from the span's start
      {8, 50, 0, 1.999},   // cut at the file's end
      {20, 30, NAN, NAN},  // beyond it: no points
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    auto* view = make(recordOf("span.wav", 1, 1000, 10), true, c.start, c.end);
    show(view);
    runLoads();
    ASSERT_TRUE(view->loaded());
    EXPECT_FALSE(view->loadFailed());
    auto [first, last] = xRange(view);
    if (std::isnan(c.firstX)) {
      EXPECT_TRUE(std::isnan(first));
    } else {
      EXPECT_NEAR(first, c.firstX, 1e-9);
      EXPECT_NEAR(last, c.lastX, 1e-9);
    }
    page->finish();
    ui.settle();
  }
}

TEST_F(WaveOverviewTest, EndBeforeStartFailsTheLoad) {
  writeRecord("back.wav", 1, 1000, 10000, ramp);
  auto* view = make(recordOf("back.wav", 1, 1000, 10), true, 6, 3);
  show(view);
  runLoads();
  EXPECT_TRUE(view->loaded());
  EXPECT_TRUE(view->loadFailed());
  auto* failed = qobject_cast<QLabel*>(ui.find(QStringLiteral("overview.failed")));
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text(), "Record file load failed!");
  EXPECT_EQ(ui.notices().history().size(), 1);
}

TEST_F(WaveOverviewTest, MissingAndRefusedFiles) {
  // Missing: its error as a notice, then the failure text.
  auto* missing = make(recordOf("none.wav", 1, 1000, 10), false, -1, -1);
  show(missing);
  runLoads();
  EXPECT_TRUE(missing->loadFailed());
  EXPECT_NE(ui.find(QStringLiteral("overview.failed")), nullptr);
  EXPECT_EQ(ui.notices().history().size(), 1);
  page->finish();
  ui.advance(std::chrono::seconds(4));

  // Refused (not a WAV file): the failure text, not a spinner forever, and no notice.
  std::filesystem::create_directories(Preference::getRecordDirectory());
  std::ofstream(Preference::getRecordDirectory() + "/text.wav") << "this is not a record file at all, just text";
  auto* refused = make(recordOf("text.wav", 1, 1000, 10), false, -1, -1);
  show(refused);
  runLoads();
  EXPECT_TRUE(refused->loaded());
  EXPECT_TRUE(refused->loadFailed());
  EXPECT_NE(ui.find(QStringLiteral("overview.failed")), nullptr);
  EXPECT_EQ(ui.notices().history().size(), 1);
  refused->setFixedSize(540, 32);
  ui.settle();
  ui.screenshot(QStringLiteral("overview-failed-en"), refused);
  page->finish();
  ui.settle();
  AppLocalizations::setActive("zh");
  auto* chinese = make(recordOf("text.wav", 1, 1000, 10), false, -1, -1);
  chinese->setFixedSize(540, 32);
  show(chinese);
  runLoads();
  auto* text = qobject_cast<QLabel*>(ui.find(QStringLiteral("overview.failed")));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QString::fromUtf8("加载数据文件失败！"));
  ui.screenshot(QStringLiteral("overview-failed-zh"), chinese);
  AppLocalizations::setActive("en");
}

TEST_F(WaveOverviewTest, BandsOfTheStrip) {
  writeRecord("bands.wav", 1, 1000, 3000, ramp);
  struct Case {
    const char* name;
    double recordSeconds;
    double rangeA, rangeB;
    std::vector<double> marks;
    double startTime;
    double cursorStart, cursorEnd;
    std::vector<std::pair<double, double>> expected;  // A-B, marks, cursor
  };
  const Case cases[] = {
      {"both ends given", 100, 10, 20, {30}, 0, 5, 6, {{10, 20}, {30, 30.4}, {5, 6}}},
      {"negative ends: the whole record", 100, -1, -1, {}, 0, 5, 6, {{0, 100}, {5, 6}}},
      {"negative A only", 100, -5, 50, {}, 0, 5, 6, {{0, 50}, {5, 6}}},
      {"a record under 1 s: marks of no width", 0.8, 0, -1, {0.5}, 0, 5, 6, {{0, 0.8}, {0.5, 0.5}, {5, 6}}},
      {"the cursor shifted by the start", 100, 0, 10, {}, 2, 5, 6, {{0, 10}, {3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = recordOf("bands.wav", 1, 1000, c.recordSeconds);
    for (double t : c.marks) record->segments.push_back(std::make_shared<DbRecordSegment>("m", t, 0));
    auto* view = make(record, false, c.startTime, -1, {.isShowSegments = true, .rangeA = c.rangeA, .rangeB = c.rangeB});
    show(view);
    runLoads();
    view->setCursor(c.cursorStart, c.cursorEnd);
    const auto& got = bands(view);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x1, c.expected[i].first, 1e-9) << i;
      EXPECT_NEAR(got[i].x2, c.expected[i].second, 1e-9) << i;
    }
    page->finish();
    ui.settle();
  }
  // A-B, two marks and the cursor within the 3 s of the file, to look at.
  auto record = recordOf("bands.wav", 1, 1000, 3);
  for (double t : {0.3, 2.6}) record->segments.push_back(std::make_shared<DbRecordSegment>("m", t, 0));
  auto* strip = make(record, false, 0, -1, {.isShowSegments = true, .rangeA = 0.8, .rangeB = 1.9});
  strip->setFixedSize(540, 32);
  show(strip);
  runLoads();
  strip->setCursor(2.1, 2.3);
  ui.settle();
  ui.screenshot(QStringLiteral("overview-strip-en"), strip);
  page->finish();
  ui.settle();

  // Without marks and A-B the cursor alone.
  auto* bare = make(recordOf("bands.wav", 1, 1000, 3), false, 0, -1, {.isShowSegments = false});
  show(bare);
  runLoads();
  bare->setCursor(1, 1.125);
  ASSERT_EQ(bands(bare).size(), 1u);
  EXPECT_DOUBLE_EQ(bands(bare)[0].x1, 1.0);
}

// A full-scale tone covers every pixel of the thin strip with its line; each band must still
// colour its own columns, from top to bottom.
TEST_F(WaveOverviewTest, StripBandsShowOverAFullScaleTone) {
  constexpr int kRate = 48000;
  constexpr int32_t kFullScale = (1 << 23) - 1;
  writeRecord("tone.wav", 1, kRate, 3 * kRate, [](int, int64_t i) {
    return static_cast<int32_t>(std::lround(kFullScale * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / kRate)));
  });
  auto record = recordOf("tone.wav", 1, kRate, 3);
  for (double t : {0.3, 2.6}) record->segments.push_back(std::make_shared<DbRecordSegment>("m", t, 0));
  auto* strip = make(record, false, 0, -1, {.isShowSegments = true, .rangeA = 0.8, .rangeB = 1.9});
  strip->setFixedSize(540, 32);
  show(strip);
  runLoads();
  strip->setCursor(2.1, 2.3);
  ui.settle();
  ui.screenshot(QStringLiteral("overview-strip-tone"), strip);
  const QImage image = strip->grab().toImage();
  const double seconds = strip->chartWidget()->data().maxX;
  const int origin = strip->chartWidget()->mapTo(strip, QPoint(0, 0)).x();
  const int width = strip->chartWidget()->width();

  // The share of pixels in the band's columns (its edges left out) that show its hue.
  enum class Hue { yellow, blue, red };
  auto share = [&](double x1, double x2, Hue hue) {
    const int left = origin + static_cast<int>(std::ceil(x1 / seconds * width)) + 1;
    const int right = std::max(left, origin + static_cast<int>(std::floor(x2 / seconds * width)) - 1);
    int hits = 0, all = 0;
    for (int x = left; x < right; ++x) {
      for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        const int r = c.red(), g = c.green(), b = c.blue();
        bool shows = false;
        switch (hue) {
          case Hue::yellow: shows = std::min(r, g) - b > 80; break;
          case Hue::blue: shows = b - std::max(r, g) > 50; break;
          case Hue::red: shows = r - std::max(g, b) > 80; break;
        }
        hits += shows ? 1 : 0;
        ++all;
      }
    }
    return all == 0 ? 0.0 : static_cast<double>(hits) / all;
  };
  struct Band {
    const char* name;
    double x1, x2;
    Hue hue;
  };
  // A mark is 3 / 250 s wide, about two pixels: its whole width counts.
  const double mark = 3.0 / 250.0;
  const Band cases[] = {
      {"A-B", 0.8, 1.9, Hue::yellow},
      {"first mark", 0.3 - mark, 0.3 + 2 * mark, Hue::blue},
      {"second mark", 2.6 - mark, 2.6 + 2 * mark, Hue::blue},
      {"cursor", 2.1, 2.3, Hue::red},
  };
  for (const Band& band : cases) {
    SCOPED_TRACE(band.name);
    const double part = share(band.x1, band.x2, band.hue);
    if (band.hue == Hue::blue) {
      EXPECT_GT(part, 0.3) << "the mark's column is coloured top to bottom";
    } else {
      EXPECT_GT(part, 0.95);
    }
  }
  // Where no band lies, the line is all there is.
  EXPECT_LT(share(0.4, 0.75, Hue::yellow) + share(0.4, 0.75, Hue::red) + share(0.4, 0.75, Hue::blue), 0.01);
}

TEST_F(WaveOverviewTest, TheNewestSpanAloneSetsThePoints) {
  writeRecord("spans.wav", 1, 1000, 400000, ramp);  // 400 s: several chunks per span
  auto* view = make(recordOf("spans.wav", 1, 1000, 400), true, 0, 400);
  show(view);
  // Two spans in quick succession while the first load still runs.
  view->setTimeRange(0, 300);
  view->setTimeRange(100, 200);
  runLoads();
  EXPECT_TRUE(lines.contains("Cancel: 0 -- 300")) << lines.join("\n").toStdString();
  EXPECT_TRUE(lines.contains("Loaded: 100 -- 200"));
  EXPECT_FALSE(lines.contains("Loaded: 0 -- 300"));
  auto [first, last] = xRange(view);
  EXPECT_NEAR(last, 99.999, 1e-6);  // the 100 s of the newest span, not the first load's 400 s
  EXPECT_EQ(view->runningLoads(), 0);
  EXPECT_DOUBLE_EQ(view->startTime(), 100);
}

TEST_F(WaveOverviewTest, CallsBeforeShownAreLostAndChannelsNeedNoRead) {
  writeRecord("chans.wav", 2, 1000, 2000, [](int c, int64_t i) { return static_cast<int32_t>(c == 0 ? i : -i); });
  auto* view = make(recordOf("chans.wav", 2, 1000, 2), false, 0, -1);
  view->setTimeRange(5, 6);
  view->setCursor(1, 2);
  view->setChannel(1);
  view->setRangeAB(0.5, 1);
  EXPECT_DOUBLE_EQ(view->startTime(), 0);
  EXPECT_DOUBLE_EQ(view->cursorEnd(), -1);
  EXPECT_EQ(view->channel(), 0);
  EXPECT_DOUBLE_EQ(view->rangeB(), -1);
  show(view);
  runLoads();
  const int read = chunks();
  ASSERT_EQ(view->points().size(), 2u);
  const double y0 = view->chartWidget()->data().lineBarsData.at(0).spots().back().y;
  view->setChannel(0);  // unchanged: nothing
  view->setChannel(1);
  runLoads();
  EXPECT_EQ(chunks(), read);  // no file read
  const double y1 = view->chartWidget()->data().lineBarsData.at(0).spots().back().y;
  EXPECT_DOUBLE_EQ(y0, 1999);
  EXPECT_DOUBLE_EQ(y1, -1999);
  // The strip keeps the frames of its first load when its span changes.
  view->setTimeRange(1, 2);
  runLoads();
  EXPECT_EQ(chunks(), read);
}

// The thinned points keep each pixel column's lowest and highest value: compared column by
// column with numpy's reading of the same file through Python's wave module, over every sample
// size, the sensitivity (a negative one turns the lowest sample into the highest value) and the
// rate's frequency correction, across the seam of two chunks.
// A channel that holds one value all along (a dead input, digital silence, a DC offset) is drawn
// as a flat line at its value, halfway up the plot, with value labels around it; the chart alone
// would give a zero range and put the line on the bottom edge, unlabelled.
TEST_F(WaveOverviewTest, AConstantChannelIsAFlatLineBetweenLabels) {
  const int rate = 8000;
  const struct {
    const char* key;
    int32_t sample;
    std::vector<double> sensitivities;  // none: raw samples
    bool valueLabelled;                 // a round value falls on a label of its own
  } cases[] = {
      {"zero", 0, {}, true},
      {"positive", 1000, {}, true},
      {"negative", -4194304, {12.5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string name = std::string("flat-") + c.key + ".wav";
    writeRecord(
        name, 1, rate, 2 * rate, [&c](int, int64_t) { return c.sample; }, c.sensitivities);
    auto record = recordOf(name, 1, rate, 2);
    if (!c.sensitivities.empty()) {
      CalibrationTransducer t;
      t.sens = c.sensitivities[0];
      record->transducers.push_back(t);
    }
    auto* view = make(record, true, 0, 1);
    view->setFixedSize(540, 240);
    show(view);
    runLoads();
    ASSERT_TRUE(view->loaded());
    ASSERT_FALSE(view->loadFailed());
    ASSERT_FALSE(view->points().at(0).empty());
    const double value = view->points().at(0).front().y;
    for (const auto& p : view->points().at(0)) ASSERT_EQ(p.y, value) << "a constant channel";

    const chart::LineChartData& data = view->chartWidget()->data();
    EXPECT_LT(data.minY, value);
    EXPECT_GT(data.maxY, value);
    EXPECT_DOUBLE_EQ(value - data.minY, data.maxY - value) << "the value halfway up";

    // Labels on the left that read as numbers around the value, one of them the value itself.
    QWidget* chart = view->chartWidget();
    const auto titles = chart::SideTitlesLayout::makeTitles(chart::AxisSide::left, chart->height(), data);
    std::vector<double> shown;
    for (const auto& t : titles) {
      if (t.title.text.isEmpty()) continue;
      bool ok = false;
      shown.push_back(t.title.text.toDouble(&ok));
      EXPECT_TRUE(ok) << t.title.text.toStdString();
    }
    ASSERT_GE(shown.size(), 3u) << "labels around the line";
    EXPECT_LT(*std::min_element(shown.begin(), shown.end()), value);
    EXPECT_GT(*std::max_element(shown.begin(), shown.end()), value);
    if (c.valueLabelled) {
      EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [value](double v) { return v == value; }))
          << "a label at the line's value";
    }

    // In the picture: rows of the plot that are dark nearly all across are the border's top and
    // bottom and the line, which lies halfway between them.
    const QImage image = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
      int dark = 0;
      for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) dark += qGray(image.pixel(x, y)) < 170 ? 1 : 0;
      if (dark > image.width() / 2 * 9 / 10 && (rows.empty() || y > rows.back() + 2)) rows.push_back(y);
    }
    ASSERT_EQ(rows.size(), 3u) << "the border's top and bottom and the line between them";
    EXPECT_NEAR(rows[1], (rows[0] + rows[2]) / 2.0, 2.0) << "the line halfway up";
    // The labels are drawn in the strip left of the plot.
    int inked = 0;
    for (int y = rows[0]; y <= rows[2]; ++y) {
      for (int x = 0; x < 45; ++x) inked += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    EXPECT_GT(inked, 30) << "no labels drawn";
    ui.screenshot(QStringLiteral("overview-flat-%1").arg(c.key), view);
    ui.navigator().back();
    ui.settle();
  }
}

TEST_F(WaveOverviewTest, ColumnExtremesMatchNumpy) {
  const int rate = 8000;
  const int64_t frames = 80000;  // 10 s: thinned to 720 columns
  const struct {
    int bits;
    std::vector<double> sensitivities;  // one per channel, or none: raw samples
  } cases[] = {
      {24, {12.5}},
      {8, {12.5, -4}},
      {16, {12.5, -4}},
      {24, {12.5, -4}},
      {32, {12.5, -4}},
      {16, {}},
      // A factor so large that values are made before thinning.
      {24, {1e-300, 12.5}},
  };
  for (const auto& c : cases) {
    const int channels = c.sensitivities.empty() ? 2 : static_cast<int>(c.sensitivities.size());
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(channels) + " channels" +
                 (c.sensitivities.empty() ? ", raw" : ""));
    const double top = std::ldexp(1.0, c.bits - 1) - 1;
    const std::string name = "tone" + std::to_string(&c - cases) + ".wav";
    const std::string path = writeRecord(
        name, channels, rate, frames,
        [top](int ch, int64_t i) {
          const double t = static_cast<double>(i);
          return static_cast<int32_t>(std::lround(top * (0.7 * std::sin(0.0137 * t + ch) + 0.02 * ((i * 7919) % 13))));
        },
        c.sensitivities, c.bits);
    auto record = recordOf(name, channels, rate, 10);
    std::string scales;
    for (int ch = 0; ch < channels; ++ch) {
      double scale = 1;
      if (!c.sensitivities.empty()) {
        CalibrationTransducer t;
        t.sens = c.sensitivities[static_cast<size_t>(ch)];
        record->transducers.push_back(t);
        // Values are in the 24-bit range whatever the sample size.
        scale = std::ldexp(1.0, 24 - c.bits) / t.sens / BXFrequencyCorrections::frequencyCorrection(rate);
      }
      char text[32];
      std::snprintf(text, sizeof text, "%.17g, ", scale);
      scales += text;
    }
    auto* view = make(record, true, -1, -1);
    view->setFixedSize(540, 240);  // narrower than 720: 720 columns
    show(view);
    runLoads();
    ASSERT_TRUE(view->loaded());
    ASSERT_FALSE(view->loadFailed());
    const std::string script = "scales = [" + scales + "]\n" + R"(
import sys, wave, numpy as np
with wave.open(sys.argv[1], 'rb') as w:
    n, ch, width = w.getnframes(), w.getnchannels(), w.getsampwidth()
    raw = np.frombuffer(w.readframes(n), dtype=np.uint8).reshape(n, ch, width).astype(np.int64)
v = sum(raw[:, :, b] << (8 * b) for b in range(width))
bits = 8 * width
v = v - 128 if bits == 8 else np.where(v >= 1 << (bits - 1), v - (1 << bits), v)
v = v.astype(np.float64) * np.array(scales)
col = np.trunc(np.arange(n) / (n - 1) * 720).astype(np.int64)
for c in range(ch):
    lo = np.full(721, np.inf); hi = np.full(721, -np.inf)
    np.minimum.at(lo, col, v[:, c]); np.maximum.at(hi, col, v[:, c])
    print(' '.join('%.17g %.17g' % (a, b) for a, b in zip(lo, hi)))
)";
    auto out = testing::runPython(script, path);
    ASSERT_TRUE(out.has_value());
    std::istringstream in(*out);
    for (int ch = 0; ch < channels; ++ch) {
      SCOPED_TRACE("channel " + std::to_string(ch));
      std::vector<double> lo(721), hi(721);
      for (int k = 0; k < 721; ++k) in >> lo[k] >> hi[k];
      std::vector<double> gotLo(721, INFINITY), gotHi(721, -INFINITY);
      const auto& spots = view->points().at(ch);
      for (const auto& s : spots) {
        const auto k = static_cast<int64_t>(std::llround(s.x * rate));
        const auto col =
            static_cast<size_t>(std::trunc(static_cast<double>(k) / static_cast<double>(frames - 1) * 720));
        gotLo[col] = std::min(gotLo[col], s.y);
        gotHi[col] = std::max(gotHi[col], s.y);
      }
      for (int k = 0; k < 721; ++k) {
        if (std::isinf(lo[k])) continue;
        EXPECT_NEAR(gotLo[k], lo[k], 1e-12 * std::fabs(lo[k])) << "column " << k;
        EXPECT_NEAR(gotHi[k], hi[k], 1e-12 * std::fabs(hi[k])) << "column " << k;
      }
      EXPECT_LE(spots.size(), 4u * 721u);
    }
    if (c.bits == 24 && channels == 1) ui.screenshot(QStringLiteral("overview-detailed-en"), view);
  }
}

}  // namespace
}  // namespace quorvane
