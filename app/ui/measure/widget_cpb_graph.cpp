/*
 * Shows the octave-band levels of several analyzers as grouped bars on a decibel scale. A timer
 * started when the widget is shown calls updateResults, which collects the current results, cuts
 * them to a manual band range, derives the level range and converts what is new into lines; redraw
 * turns those lines into bar groups. The analyzers, results, lines, colours and units are parallel
 * lists with one index per channel, and the tooltip finds its band through that index. Bars are
 * drawn only while ready_ is set, which setInputs clears and a refresh with new results sets.
 */
#include "app/ui/measure/widget_cpb_graph.h"

#include <QPointer>
#include <QPushButton>

#include <cmath>

#include "app/engine/control/source_controller.h"
#include "app/l10n/ui_text.h"
#include "app/model/formatter.h"
#include "app/model/number_text.h"
#include "app/model/preference.h"
#include "app/ui/measure/widget_axis_setting.h"
#include "app/ui/shell/kit/format_value.h"
#include "app/ui/shell/kit/theme.h"

namespace quorvane::ui {

using namespace chart;

namespace {

// The clamp keeps the lookup inside the table: -1 gives "dB" and 7 gives "dB(D)".
const char* dbUnitOf(int weighting) {
  static const char* const kUnits[] = {"dB", "dB(A)", "dB(B)", "dB(C)", "dB(D)"};
  return kUnits[std::clamp(weighting, 0, 4)];
}

}  // namespace

// The title and tooltip callbacks are built once and read the members when they are called, so
// later refreshes need not replace them. The closing redraw hands them to the chart, so it has to
// come after they are set.
WidgetCPBGraph::WidgetCPBGraph(Scheduler& scheduler, QWidget* parent)
    : GraphFrame(QStringLiteral("cpb"), parent), timer_(scheduler, kPeriod) {
  chart_ = new BarChartWidget(this);
  chart_->setObjectName(QStringLiteral("cpb.chart"));
  chart_->setAnimationDuration(0);
  setChart(chart_);
  titleLabel()->setContentsMargins(0, 8, 0, 8);
  addButton(QStringLiteral("xaxis"), QStringLiteral("cpb.xaxis"), tr2("X Axis", "横轴设置"),
            [this] { onXAxisSetting(); });
  addButton(QStringLiteral("cursor"), QStringLiteral("cpb.cursor"), tr2("Add Cursor", "添加光标"),
            [this] { onAddCursor(); });
  leftTitle_ = GetTitle([](double v, const TitleMeta& meta) {
    SideTitle t;
    t.space = 5;
    // Only ticks within 1e-7 above a whole number get a label, and the two ends of the axis stay
    // blank.
    if (std::abs(v - std::trunc(v)) <= 1e-7 && v != meta.min && v != meta.max) {
      t.text = qs(Formatter::formatAuto(std::trunc(v)));
    }
    return t;
  });
  // Positions on the X axis are group numbers, not frequencies; the label is looked up in the
  // first line. The step keeps the labels to eight at most: 30 bands give 30 / 8 + 1 = 4, so
  // groups 0, 4 and so on up to 28 are labelled.
  bottomTitle_ = GetTitle([this](double v, const TitleMeta&) {
    SideTitle t;
    const auto n = lines_.empty() ? 0 : static_cast<std::int64_t>(lines_.front().spots().size());
    const std::int64_t step = std::max<std::int64_t>(n / 8 + 1, 1);
    const auto c = static_cast<std::int64_t>(std::trunc(v));
    if (c >= 0 && c < n && c % step == 0) {
      t.text = qs(Formatter::formatAuto(lines_.front().spots()[static_cast<std::size_t>(c)].x));
    }
    return t;
  });
  // The rod index is the channel and the group index the band. An index outside the current lines
  // gives an item without text.
  tooltipBuilder_ =
      BarTooltipItemBuilder([this](const BarChartGroupData&, int groupIndex, const BarChartRodData& rod, int rodIndex) {
        std::optional<BarTooltipItem> item = BarTooltipItem{};
        if (lines_.empty() || rodIndex < 0 || rodIndex >= static_cast<int>(lines_.size())) return item;
        const auto& spots = lines_[static_cast<std::size_t>(rodIndex)].spots();
        if (groupIndex < 0 || groupIndex >= static_cast<int>(spots.size())) return item;
        const PwSpot& band = spots[static_cast<std::size_t>(groupIndex)];
        const std::string unit = static_cast<std::size_t>(rodIndex) < dbUnits_.size() ? dbUnits_[rodIndex] : "";
        item->text = formatValue(preference_, todB(rodIndex, band.y)) + " " + qs(unit) + " @ " + qs(formatG(band.x)) +
                     " " + xUnit_;
        item->textStyle = ChartTextStyle{.color = rod.color, .fontSize = 14, .fontWeight = 700};
        item->textAlign = Qt::AlignHCenter;
        return item;
      });
  redraw();
}

// The analyzers are neither owned nor checked for null here, and updateResults dereferences each
// of them, so they must stay alive until other inputs replace them. A null controller is allowed:
// the colour lookup then gets channel -1.
void WidgetCPBGraph::setInputs(const SourceController* controller, std::vector<const AnalyzerCPB*> analyzers,
                               std::function<void()> addCursor) {
  controller_ = controller;
  analyzers_ = std::move(analyzers);
  addCursor_ = std::move(addCursor);
  ready_ = false;
  redraw();
}

void WidgetCPBGraph::showEvent(QShowEvent* event) {
  GraphFrame::showEvent(event);
  timer_.startWhileVisible(this, [this] { updateResults(); });
}

// Uses the analyzer's own conversion when it has one, otherwise 20 log10 of the level, so a level
// of 10 gives 20 dB. A channel without an analyzer gives 0.
double WidgetCPBGraph::todB(int channel, double level) const {
  if (channel < 0 || channel >= static_cast<int>(analyzers_.size())) return 0;
  const AnalyzerCPB* a = analyzers_[static_cast<std::size_t>(channel)];
  return a->toDb ? a->toDb(level) : 20 * AxisSetting::log10(level);
}

// Pairs frequencies with levels up to the shorter of the two lists, so a result with unequal lists
// is cut and not read past its end.
LineChartBarData WidgetCPBGraph::_buildChartData(const CPBResult& result, int channel) const {
  LineChartBarData::Spots spots;
  const std::size_t n = std::min(result.x.size(), result.y.size());
  spots.reserve(n);
  for (std::size_t i = 0; i < n; ++i) spots.push_back({result.x[i], result.y[i]});
  const std::int64_t index = controller_ && channel >= 0 && channel < static_cast<int>(analyzers_.size())
                                 ? controller_->analyzerChannelIndex(analyzers_[static_cast<std::size_t>(channel)])
                                 : -1;
  return LineChartBarData({.spots = std::move(spots),
                           .color = KXTheme::getColorForChannel(static_cast<int>(index)),
                           .lineWidth = 1,
                           .dots = PwDotData{.show = false}});
}

void WidgetCPBGraph::updateResults() {
  preference_ = &Preference::instance();
  std::vector<CPBResultPtr> results;
  std::vector<QColor> colors;
  std::vector<std::string> units;
  QString xUnit;
  double minY = 1, maxY = 1;
  // One shared empty result stands for every analyzer that has none yet. As the pointer is the
  // same at each refresh, such a channel does not count as new data below.
  static const CPBResultPtr kEmpty = std::make_shared<const CPBResult>();
  for (const AnalyzerCPB* a : analyzers_) {
    CPBResultPtr r = a->cpbResult ? a->cpbResult : kEmpty;
    // Both ends of the manual range are included. The filtered copy is a new object each time, so
    // with a manual range every refresh that has a channel rebuilds the lines and redraws.
    if (!axisX_.autoRange) {
      auto filtered = std::make_shared<CPBResult>();
      filtered->xUnit = "Hz";
      filtered->yUnit = r->yUnit;
      for (std::size_t i = 0; i < r->x.size(); ++i) {
        if (r->x[i] >= axisX_.min && r->x[i] <= axisX_.max) {
          filtered->x.push_back(r->x[i]);
          if (i < r->y.size()) filtered->y.push_back(r->y[i]);
        }
      }
      r = std::move(filtered);
    }
    const int channel = controller_ ? static_cast<int>(controller_->analyzerChannelIndex(a)) : -1;
    colors.push_back(KXTheme::getColorForChannel(channel));
    units.push_back(dbUnitOf(static_cast<int>(a->profile.cpbWeight)));
    results.push_back(std::move(r));
  }
  if (!results.empty()) {
    xUnit = QStringLiteral("Hz");
    // The level range that stays when no channel offers a usable one.
    minY = 80;
    maxY = 100;
    if (!results.front()->y.empty()) {
      bool first = true;
      for (std::size_t j = 0; j < results.size(); ++j) {
        // The seeds hold the range open to a level of 1 at the bottom and mark silence by low
        // lying above high. With the 20 log10 conversion, levels from 0.003 to 0.2 give
        // floor(-50.5) - 10 = -61 and ceil(-13.98) + 10 = -3. Silence gives -10 and -130, which
        // the test below rejects.
        double low = 1, high = 1e-7;
        for (double l : results[j]->y) {
          // Levels that are not finite never set the range.
          if (l == 0 || !std::isfinite(l)) continue;
          low = std::min(low, l);
          high = std::max(high, l);
        }
        const double lo = std::floor(todB(static_cast<int>(j), low)) - 10;
        const double hi = std::ceil(todB(static_cast<int>(j), high)) + 10;
        // Silent levels give no range of their own (their ends would be inverted).
        if (!(lo < hi)) continue;
        if (first) {
          minY = lo;
          maxY = hi;
          first = false;
        } else {
          minY = std::min(minY, lo);
          maxY = std::max(maxY, hi);
        }
      }
    }
  }
  // Results are compared by pointer, not by content, and old entries can be matched by index only
  // while the number of channels is the same.
  const bool sameCount = results.size() == results_.size();
  std::vector<LineChartBarData> lines;
  bool anyNew = false;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (sameCount && results[i] == results_[i]) {
      lines.push_back(lines_[i]);
    } else {
      lines.push_back(_buildChartData(*results[i], static_cast<int>(i)));
      anyNew = true;
    }
  }
  if (!anyNew) return;
  ready_ = true;
  xUnit_ = xUnit;
  dbUnits_ = units;
  // The stored results and lines are replaced together and only after the loop above, which still
  // reads the old ones.
  results_ = std::move(results);
  lines_ = std::move(lines);
  const std::string joined = Preference::concatString(units);
  title_ = QStringLiteral("CPB Autospectrum") + (joined.empty() ? QString() : QStringLiteral(" (") + qs(joined) + ")");
  // An automatic axis records the first and last band shown, so the dialog opens with those
  // values.
  if (axisX_.autoRange && !lines_.empty() && lines_.front().spots().size() >= 2) {
    axisX_.min = lines_.front().spots().front().x;
    axisX_.max = lines_.front().spots().back().x;
  }
  axisY_.min = minY;
  axisY_.max = maxY;
  colors_ = std::move(colors);
  redraw();
}

void WidgetCPBGraph::redraw() {
  titleLabel()->setText(title_);
  unitLabel()->setText(xUnit_);
  std::vector<BarChartGroupData> groups;
  if (ready_) {
    const std::size_t n = lines_.empty() ? 0 : lines_.front().spots().size();
    for (std::size_t i = 0; i < n; ++i) {
      BarChartGroupData group{.x = static_cast<int>(i)};
      // Each group gets a rod for every channel, even without a usable level, because the tooltip
      // takes the rod index as the channel. Such a rod starts and ends at the axis minimum and so
      // has no height.
      for (std::size_t j = 0; j < lines_.size(); ++j) {
        const auto& spots = lines_[j].spots();
        double to = axisY_.min;
        if (i < spots.size() && spots[i].y != 0 && std::isfinite(spots[i].y)) {
          to = todB(static_cast<int>(j), std::abs(spots[i].y));
        }
        const QColor color = j < colors_.size() ? colors_[j] : lines_[j].color;
        group.rods.push_back(BarChartRodData({.fromY = axisY_.min, .toY = to, .color = color}));
      }
      groups.push_back(std::move(group));
    }
  }
  PwTitlesData titles;
  titles.leftTitles =
      AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = leftTitle_, .reservedSize = 60})};
  titles.bottomTitles =
      AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = bottomTitle_, .reservedSize = 30})};
  titles.topTitles = AxisTitles{};
  titles.rightTitles = AxisTitles{};
  BarTouchData touch;
  touch.tooltipData.direction = axisY_.max > 10 ? TooltipDirection::automatic : TooltipDirection::bottom;
  touch.tooltipData.tooltipItemBuilder = tooltipBuilder_;
  chart_->setData(BarChartData({.barGroups = std::move(groups),
                                .barTouchData = touch,
                                .titles = titles,
                                .border = PwBorderData{},
                                .minY = axisY_.min,
                                .maxY = axisY_.max}));
}

// The dialog may answer after the graph is gone, hence the guarded pointer. The redraw still uses
// the existing lines; the new range selects bands at the next updateResults, where the filtering
// is done.
void WidgetCPBGraph::onXAxisSetting() {
  QPointer<WidgetCPBGraph> self(this);
  AxisSettingDialog::showAxisSettingDialog(this, tr2("X Axis", "横轴设置"), axisX_, false,
                                           [self](std::optional<AxisSetting> s) {
                                             if (!self || !s) return;
                                             self->axisX_ = *s;
                                             self->redraw();
                                           });
}

void WidgetCPBGraph::onAddCursor() {
  if (addCursor_) addCursor_();
}

}  // namespace quorvane::ui
