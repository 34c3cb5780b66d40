/*
 * Plots the latest time signal of each analyzer as a line over seconds, with axis steps fitted to
 * the range. While the graph is shown, a timer runs updateValues(), which takes a snapshot of each
 * analyzer, stores lines, units, title and range in members and ends in redraw(). redraw() only
 * passes those members to the chart, so it can also run before the first update. The controller
 * and the analyzers are held as plain pointers and must stay alive until setInputs() replaces
 * them.
 */
#include "app/ui/measure/widget_time_graph.h"

#include <cmath>

#include "app/engine/analysis/analyzer_time.h"
#include "app/engine/control/source_controller.h"
#include "app/l10n/ui_text.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "app/ui/measure/data_visualizer.h"
#include "app/ui/shell/kit/format_value.h"
#include "app/ui/shell/kit/theme.h"

namespace quorvane::ui {

using namespace chart;

WidgetTimeGraph::WidgetTimeGraph(Scheduler& scheduler, QWidget* parent)
    : GraphFrame(QStringLiteral("time"), parent), timer_(scheduler, kPeriod) {
  chart_ = new LineChartWidget(this);
  chart_->setObjectName(QStringLiteral("time.chart"));
  // The data is replaced at every tick, so the chart jumps to the new lines instead of moving
  // towards them.
  chart_->setAnimationDuration(0);
  setChart(chart_);
  addButtonPlaceholder();
  unitLabel()->setText(QStringLiteral("s"));
  // The tooltip and title callbacks are made once here and handed to the chart again by each
  // redraw().
  tooltipBuilder_ = TooltipItemsBuilder([this](const std::vector<LineBarSpot>& spots) { return tooltips(spots); });
  leftTitle_ = GetTitle([](double v, const TitleMeta& meta) {
    SideTitle t;
    t.space = 5;
    // The two end labels stay blank, since the limits are the data's range plus a margin and need
    // not fall on a round step.
    if (v != meta.min && v != meta.max) t.text = qs(Formatter::formatAuto(v));
    return t;
  });
  bottomTitle_ = GetTitle([](double v, const TitleMeta&) { return SideTitle{.text = qs(Formatter::formatAuto(v))}; });
  title_ = tr2("Time", "时域信号");
  redraw();
}

void WidgetTimeGraph::setInputs(const SourceController* controller, std::vector<const AnalyzerTime*> analyzers) {
  controller_ = controller;
  analyzers_ = std::move(analyzers);
  // The previous lines stay in lines_; clearing ready_ keeps them off the chart until
  // updateValues() has read the new analyzers.
  ready_ = false;
  redraw();
}

void WidgetTimeGraph::showEvent(QShowEvent* event) {
  GraphFrame::showEvent(event);
  timer_.startWhileVisible(this, [this] { updateValues(); });
}

// Aims at about five steps and rounds the step up to a quarter, a half or the whole of a power of
// ten. A range of 12 gives s = 2.4, the first power not below it is 10, and its quarter 2.5 is
// large enough; a range of 30 gives 6 and so 10.
std::optional<double> WidgetTimeGraph::getLinearInterval(double min, double max) {
  const double s = (max - min) / 5;
  // The negated test also catches NaN, which fails both comparisons and gets no interval. A range
  // below 0.0005 gets the smallest step, 1e-4.
  if (!(s >= 1e-4)) return s < 1e-4 ? std::optional<double>(1e-4) : std::nullopt;
  for (int k = -3; k <= 49; ++k) {
    const double c = std::pow(10.0, k);
    if (s <= c) {
      if (s <= c / 4) return c / 4;
      if (s <= c / 2) return c / 2;
      return c;
    }
  }
  // Reached when s is above 1e49, infinity included.
  return std::nullopt;
}

// Doubles 0.25 until at most five steps cover the axis: a length of 10 needs at least 2 and passes
// 0.25, 0.5 and 1 to get there. A NaN length fails the comparison at once and leaves 0.25.
double WidgetTimeGraph::horizontalStep(double maxX) {
  double step = 0.25;
  // A scope is at most an hour long; the bound keeps a non-finite length from looping.
  for (int k = 0; k < 64 && step < maxX / 5; ++k) step *= 2;
  return step;
}

void WidgetTimeGraph::updateValues() {
  preference_ = &Preference::instance();
  std::vector<LineChartBarData> lines;
  std::vector<std::string> units;
  // These values stand when there are no analyzers: 0 to 1 s, and -1 to 1 before the margin.
  double maxX = 1, minY = -1, maxY = 1;
  bool haveRange = false;
  for (const AnalyzerTime* analyzer : analyzers_) {
    const TimeStreamSnapshot snap = analyzer->snapshot();
    maxX = analyzer->scopeLength;
    const double rate = static_cast<double>(analyzer->signalProfile.rate);
    const auto n = static_cast<std::int64_t>(snap.samples.size());
    LineChartBarData::Spots spots, none;
    // The index divided by the rate gives seconds: sample 4800 at a rate of 48000 lies at 0.1 s.
    DataVisualizer::generateSpotsLinear(
        snap.samples, n, 0, n, {}, [rate](std::int64_t i) { return static_cast<double>(i) / rate; }, 720, spots, none);
    const int channel = controller_ ? static_cast<int>(controller_->analyzerChannelIndex(analyzer)) : -1;
    // Values that are not finite never set the range.
    for (const PwSpot& p : spots) {
      if (!std::isfinite(p.y)) continue;
      // The first finite value replaces the starting range instead of widening it, so a signal
      // between 5 and 6 is not stretched down to -1. The flag lives outside the analyzer loop, so
      // the range covers all lines together.
      if (!haveRange) {
        minY = maxY = p.y;
        haveRange = true;
      } else if (p.y < minY) {
        minY = p.y;
      } else if (p.y > maxY) {
        maxY = p.y;
      }
    }
    lines.push_back(LineChartBarData({.spots = std::move(spots),
                                      .color = KXTheme::getColorForChannel(channel),
                                      .lineWidth = 1,
                                      .dots = PwDotData{.show = false}}));
    // One unit is added per line, in the same order, because tooltips() looks the unit up by the
    // line's index.
    units.push_back(analyzer->signalProfile.unit);
  }
  // Joined for the title before units is moved into yUnits_.
  const std::string joined = Preference::concatString(units);
  lines_ = std::move(lines);
  yUnits_ = std::move(units);
  title_ = tr2("Time", "时域信号") + (joined.empty() ? QString() : QStringLiteral("(") + qs(joined) + ")");
  maxX_ = maxX;
  const double span = maxY - minY;
  // A fifth of the span is added at each end, so 5 to 6 becomes 4.8 to 6.2. A flat signal has no
  // span and gets 0.1 instead, or the axis would collapse: a constant 3 gives 2.9 to 3.1.
  const double margin = span >= 1e-7 ? span / 5 : 0.1;
  minY_ = minY - margin;
  maxY_ = maxY + margin;
  ready_ = true;
  redraw();
}

std::vector<std::optional<LineTooltipItem>> WidgetTimeGraph::tooltips(const std::vector<LineBarSpot>& spots) const {
  std::vector<std::optional<LineTooltipItem>> items;
  for (const LineBarSpot& s : spots) {
    const int bar = s.barIndex();
    // An index without a stored unit gives an empty one rather than reading past the end.
    const std::string unit = bar >= 0 && bar < static_cast<int>(yUnits_.size()) ? yUnits_[bar] : std::string();
    items.push_back(LineTooltipItem{
        .text = formatValue(preference_, s.y()) + " " + qs(unit) + " @ " + formatValue(preference_, s.x()) + " s",
        .textStyle = ChartTextStyle{.color = s.bar().color, .fontSize = 14, .fontWeight = 700},
        .textAlign = Qt::AlignHCenter});
  }
  return items;
}

void WidgetTimeGraph::redraw() {
  titleLabel()->setText(title_);
  const double hstep = horizontalStep(maxX_);
  // The same steps go to the side titles and to the grid, so labels and grid lines fall together.
  const std::optional<double> vstep = getLinearInterval(minY_, maxY_);
  PwTitlesData titles;
  titles.leftTitles =
      AxisTitles{.sideTitles = SideTitles(
                     {.showTitles = true, .getTitlesWidget = leftTitle_, .reservedSize = 60, .interval = vstep})};
  titles.bottomTitles =
      AxisTitles{.sideTitles = SideTitles(
                     {.showTitles = true, .getTitlesWidget = bottomTitle_, .reservedSize = 30, .interval = hstep})};
  titles.topTitles = AxisTitles{};
  titles.rightTitles = AxisTitles{};
  LineTouchData touch;
  touch.tooltipData.tooltipBgColor = KXTheme::tooltipFill;
  touch.tooltipData.tooltipItemsBuilder = tooltipBuilder_;
  // lines_ is copied, not moved, because redraw() may run again before the next update.
  chart_->setData(LineChartData({.lineBarsData = ready_ ? lines_ : std::vector<LineChartBarData>{},
                                 .titles = titles,
                                 .border = PwBorderData{},
                                 .lineTouchData = touch,
                                 .gridData = PwGridData({.horizontalInterval = vstep, .verticalInterval = hstep}),
                                 .minX = 0.0,
                                 .maxX = maxX_,
                                 .minY = minY_,
                                 .maxY = maxY_,
                                 .clipData = PwClipData::none()}));
}

}  // namespace quorvane::ui
