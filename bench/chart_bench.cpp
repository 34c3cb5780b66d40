// Paint times of the chart widgets at 1200 x 400 with antialiasing, offscreen: the FFT graph's
// log-log chart (2 x 2900 points, drawn point by point), the time graph (2 x 25600 points, more
// than 4096 to a line, so each line is reduced to the extremes of each device pixel column) and
// the octave-band bar chart with a tooltip. The peers draw the same points with one plain
// drawPolyline per line. The reduced line is not pixel-identical to the plain one: with
// antialiasing most inked pixels differ a little in coverage, though the pictures look alike.
// The reduced case measures the difference once before timing and reports it in its counters:
// the pixels the plain lines ink, those that differ at all, and those that differ by more than
// 96 of 255 in a channel (measured: 36924 of 42820 inked pixels differ, 1019 of them by more
// than 96).

// GCC 12 at -O3 warns of "maybe uninitialized" members in the destructors of the designated
// initialiser temporaries below; they are all initialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/chart/bar_chart_widget.h"
#include "app/chart/line_chart_axis_mode_helper.h"
#include "app/chart/line_chart_painter.h"
#include "app/chart/line_chart_widget.h"

namespace quorvane::chart {
namespace {

const QSize kSize(1200, 400);

const PwTitlesData& titles() {
  static const GetTitle label([](double value, const TitleMeta& meta) {
    SideTitle t;
    if (value != meta.min && value != meta.max) t.text = QString::number(value, 'g', 4);
    t.space = 5;
    return t;
  });
  static const PwTitlesData t{
      .leftTitles =
          AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = label, .reservedSize = 60})},
      .topTitles = AxisTitles{},
      .rightTitles = AxisTitles{},
      .bottomTitles = AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = label})}};
  return t;
}

std::vector<PwSpot> spectrum(int n, double peak, double phase) {
  std::vector<PwSpot> spots;
  for (int i = 1; i <= n; ++i) {
    const double f = i * 20000.0 / n;
    spots.push_back({f, 1e-3 + 0.5 / (1 + std::pow((f - peak) / 50, 2)) + 1e-4 * (1 + std::sin(i * 0.7 + phase))});
  }
  return spots;
}

// The FFT graph: log-log, 2 x `points` spots, default dashed grid, one cursor line under the
// lines and a dot on the cursor bin of each line, clipped on all sides.
LineChartData fftChart(int points) {
  const auto a = spectrum(points, 1000, 0);
  const auto b = spectrum(points, 3150, 1);
  const double cursor = std::log10(a[static_cast<size_t>(points / 20)].x);
  const CheckToShowDot atCursor(
      [cursor](const PwSpot& s, const LineChartBarData&) { return std::fabs(s.x - cursor) < 1e-9; });
  const std::vector<LineChartBarData> lines = LineChartAxisModeHelper::adjustByAxisMode(
      {LineChartBarData({.spots = a,
                         .color = QColor(220, 50, 50),
                         .lineWidth = 1,
                         .dots = PwDotData{.show = true, .checkToShowDot = atCursor}}),
       LineChartBarData({.spots = b,
                         .color = QColor(40, 90, 200),
                         .lineWidth = 1,
                         .dots = PwDotData{.show = true, .checkToShowDot = atCursor}})},
      AxisMode::log, AxisMode::log);
  return LineChartData(
      {.lineBarsData = lines,
       .titles = titles(),
       .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
       .lineTouchData = LineTouchData{.tooltipData = {.tooltipBgColor = Qt::white}},
       .extraLinesData =
           ExtraLinesData{.verticalLines = {VerticalLine{.x = cursor, .color = QColor(0, 150, 0), .strokeWidth = 1}},
                          .extraLinesOnTop = false},
       .minX = std::log10(20.0),
       .maxX = std::log10(20000.0),
       .minY = -5.0,
       .maxY = 2.0,
       .clipData = PwClipData::all(),
       .xAxisMode = AxisMode::log,
       .yAxisMode = AxisMode::log});
}

// The time graph: 2 x `points` samples on linear axes with explicit grid steps.
LineChartData timeChart(int points) {
  std::vector<PwSpot> a, b;
  for (int i = 0; i < points; ++i) {
    const double t = i / double(points);
    a.push_back({t, 0.8 * std::sin(2 * M_PI * 7 * t) + 0.05 * std::sin(i * 1.7)});
    b.push_back({t, 0.4 * std::sin(2 * M_PI * 3 * t + 1) + 0.05 * std::cos(i * 2.3)});
  }
  return LineChartData(
      {.lineBarsData =
           {LineChartBarData(
                {.spots = a, .color = QColor(220, 50, 50), .lineWidth = 1, .dots = PwDotData{.show = false}}),
            LineChartBarData(
                {.spots = b, .color = QColor(40, 90, 200), .lineWidth = 1, .dots = PwDotData{.show = false}})},
       .titles = titles(),
       .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
       .lineTouchData = LineTouchData{.tooltipData = {.tooltipBgColor = Qt::white}},
       .gridData = PwGridData({.horizontalInterval = 0.5, .verticalInterval = 0.25}),
       .minX = 0.0,
       .maxX = 1.0,
       .minY = -1.2,
       .maxY = 1.2});
}

void paintWidget(benchmark::State& state, BaseChartWidget& chart) {
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    chart.paintChart(painter);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

// The same points through one plain drawPolyline per line, mapped into the same plot rectangle.
std::vector<QPolygonF> plainPolylines(const LineChartData& data, QRectF plot);

void paintPlainPolylines(benchmark::State& state, const LineChartData& data, QRectF plot) {
  const std::vector<QPolygonF> polys = plainPolylines(data, plot);
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < polys.size(); ++i) {
      painter.setPen(QPen(data.lineBarsData[i].color, 1));
      painter.drawPolyline(polys[i]);
    }
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_LineChart_LogLog_EveryPoint_2x2900(benchmark::State& state) {
  LineChartWidget chart;
  chart.resize(kSize);
  chart.setData(fftChart(2900));
  paintWidget(state, chart);
}
BENCHMARK(BM_LineChart_LogLog_EveryPoint_2x2900)->Unit(benchmark::kMillisecond);

void BM_Peer_PlainPolyline_EveryPoint_2x2900(benchmark::State& state) {
  LineChartWidget chart;
  chart.resize(kSize);
  chart.setData(fftChart(2900));
  paintPlainPolylines(state, chart.data(), chart.plotRect());
}
BENCHMARK(BM_Peer_PlainPolyline_EveryPoint_2x2900)->Unit(benchmark::kMillisecond);

std::vector<QPolygonF> plainPolylines(const LineChartData& data, QRectF plot) {
  std::vector<QPolygonF> polys;
  for (const auto& bar : data.lineBarsData) {
    QPolygonF poly;
    for (const auto& s : bar.spots())
      poly.append(QPointF(plot.left() + (s.x - data.minX) / (data.maxX - data.minX) * plot.width(),
                          plot.top() + plot.height() - (s.y - data.minY) / (data.maxY - data.minY) * plot.height()));
    polys.push_back(poly);
  }
  return polys;
}

// The lines alone (no grid, titles or border) as the chart draws them and as the peer does.
void reportPixelDifference(benchmark::State& state, const LineChartWidget& chart) {
  const QRectF plot = chart.plotRect();
  LineChartData lines = chart.shownData();
  lines.gridData = PwGridData({.show = false});
  QImage ours(kSize, QImage::Format_ARGB32_Premultiplied);
  ours.fill(Qt::white);
  {
    QPainter painter(&ours);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(plot.topLeft());
    LineChartPainter::paintContent(painter, plot.size(), lines);
  }
  QImage plain(kSize, QImage::Format_ARGB32_Premultiplied);
  plain.fill(Qt::white);
  {
    QPainter painter(&plain);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto polys = plainPolylines(lines, plot);
    for (size_t i = 0; i < polys.size(); ++i) {
      QPen pen(lines.lineBarsData[i].color, 1);
      pen.setCapStyle(Qt::FlatCap);
      pen.setJoinStyle(Qt::MiterJoin);
      painter.setPen(pen);
      painter.drawPolyline(polys[i]);
    }
  }
  double inked = 0, differing = 0, clearly = 0;
  for (int y = 0; y < kSize.height(); ++y) {
    for (int x = 0; x < kSize.width(); ++x) {
      const QColor a = ours.pixelColor(x, y), b = plain.pixelColor(x, y);
      if (b != QColor(Qt::white)) ++inked;
      const int d =
          std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
      differing += d > 0;
      clearly += d > 96;
    }
  }
  state.counters["inked_px"] = inked;
  state.counters["differ_px"] = differing;
  state.counters["differ_gt96_px"] = clearly;
}

void BM_LineChart_Linear_PixelColumnExtremes_2x25600(benchmark::State& state) {
  LineChartWidget chart;
  chart.resize(kSize);
  chart.setData(timeChart(25600));
  reportPixelDifference(state, chart);
  paintWidget(state, chart);
}
BENCHMARK(BM_LineChart_Linear_PixelColumnExtremes_2x25600)->Unit(benchmark::kMillisecond);

void BM_Peer_PlainPolyline_EveryPoint_2x25600(benchmark::State& state) {
  LineChartWidget chart;
  chart.resize(kSize);
  chart.setData(timeChart(25600));
  paintPlainPolylines(state, chart.data(), chart.plotRect());
}
BENCHMARK(BM_Peer_PlainPolyline_EveryPoint_2x25600)->Unit(benchmark::kMillisecond);

void BM_BarChart_56Groups_2Rods_Tooltip(benchmark::State& state) {
  std::vector<BarChartGroupData> groups;
  for (int i = 0; i < 56; ++i) {
    BarChartGroupData g{.x = i};
    g.rods.push_back(BarChartRodData({.fromY = 20, .toY = 50 + 25 * std::sin(i * 0.3), .color = QColor(220, 50, 50)}));
    g.rods.push_back(BarChartRodData({.fromY = 20, .toY = 45 + 20 * std::cos(i * 0.25), .color = QColor(40, 90, 200)}));
    groups.push_back(g);
  }
  groups[20].showingTooltipIndicators = {1};
  const BarTooltipItemBuilder tooltip([](const BarChartGroupData& g, int, const BarChartRodData& rod, int) {
    return std::optional<BarTooltipItem>(
        BarTooltipItem{.text = QStringLiteral("%1 dB @ %2 Hz").arg(rod.toY, 0, 'f', 1).arg(g.x),
                       .textStyle = ChartTextStyle{.color = rod.color, .fontSize = 14, .fontWeight = 700}});
  });
  // The octave-band graph labels every (n / 8 + 1)-th band.
  static const GetTitle bandLabel([](double value, const TitleMeta&) {
    SideTitle t;
    if (static_cast<int>(value) % (56 / 8 + 1) == 0) t.text = QString::number(static_cast<int>(value));
    return t;
  });
  PwTitlesData barTitles = titles();
  barTitles.bottomTitles.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = bandLabel});
  BarChartWidget chart;
  chart.resize(kSize);
  chart.setData(BarChartData({.barGroups = groups,
                              .barTouchData = BarTouchData{.enabled = false,
                                                           .tooltipData = {.direction = TooltipDirection::automatic,
                                                                           .tooltipItemBuilder = tooltip}},
                              .titles = barTitles,
                              .border = PwBorderData{true, PwBorder::all(Qt::black, 1)},
                              .minY = 20,
                              .maxY = 90}));
  paintWidget(state, chart);
}
BENCHMARK(BM_BarChart_56Groups_2Rods_Tooltip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::chart

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
