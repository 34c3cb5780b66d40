/*
 * Draws the spectra of several channels as lines thinned to a limited number of columns, with
 * cursors, panning and zooming. A timer started on show calls updateResults, which takes new
 * frames, sets the automatic ranges from whole frames and builds the lines; redraw thins them
 * again if the X axis has changed, converts them to the axis scales and passes them to the chart.
 * Mouse, wheel and pinch input all go through onScaleStart, onScaleUpdate and onScaleEnd, which
 * change the axes and save them at the end. Frames, lines and cursor indexes are parallel lists by
 * channel, and thinnedFor_ records the X axis the lines were built for.
 */
#include "app/ui/measure/widget_fft_graph.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QPinchGesture>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/chart/line_chart_axis_mode_helper.h"
#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/control/source_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"
#include "app/model/formatter.h"
#include "app/model/preference.h"
#include "app/ui/measure/data_visualizer.h"
#include "app/ui/measure/widget_axis_setting.h"
#include "app/ui/shell/kit/format_value.h"
#include "app/ui/shell/kit/save_failure.h"
#include "app/ui/shell/kit/theme.h"

namespace quorvane::ui {

// The threshold is warning, so the debug output of the gesture handlers stays off until logging
// rules enable this category.
Q_LOGGING_CATEGORY(lcGraphGesture, "quorvane.graph.gesture", QtWarningMsg)

using namespace chart;

namespace {

chart::AxisMode chartMode(quorvane::AxisMode m) {
  return m == quorvane::AxisMode::log ? chart::AxisMode::log : chart::AxisMode::linear;
}

// On a logarithmic axis the chart works in exponents, so a value of 1000 is passed as 3. Axis
// limits and cursor positions must go through this to line up with the converted lines.
double shown(const AxisSetting& axis, double v) {
  return axis.mode == quorvane::AxisMode::log ? AxisSetting::log10(v) : v;
}

// The column count given to the thinning on a linear X axis.
constexpr int kColumns = 720;

// Whether lines thinned for one X axis serve another: the same scale and, off automatic, the
// same range (an automatic axis always shows whole frames).
bool sameThinning(const AxisSetting& a, const AxisSetting& b) {
  if (a.mode != b.mode || a.autoRange != b.autoRange) return false;
  return a.autoRange || (a.min == b.min && a.max == b.max);
}

// The first and last of the n leading bins that the X axis shows, with the bin beyond each end
// so that the line runs on to the chart's edges; all n on an automatic axis.
std::pair<std::int64_t, std::int64_t> visibleBins(const std::vector<double>& xs, std::int64_t n,
                                                  const AxisSetting& axis) {
  if (axis.autoRange || !(axis.min < axis.max)) return {0, n - 1};
  // The binary searches need the frequencies in ascending order. With bins at 0, 10, 20 up to 100
  // and an axis from 25 to 62, the first bin is 2 (at 20) and the last is 7 (at 70). A limit that
  // falls exactly on a bin ends at that bin, and the clamp covers an axis that reaches past the
  // data.
  const auto begin = xs.begin(), end = xs.begin() + n;
  const std::int64_t first = std::upper_bound(begin, end, axis.min) - begin - 1;
  const std::int64_t last = std::lower_bound(begin, end, axis.max) - begin;
  return {std::clamp<std::int64_t>(first, 0, n - 1), std::clamp<std::int64_t>(last, 0, n - 1)};
}

// The box of a whole frame's points as its line would hold them (thinning keeps every column's
// ends and extremes; a logarithmic X axis leaves out 0 Hz), so the automatic ranges do not move
// with the part in view.
BoxRange frameBox(const FrameResult& frame, std::int64_t n, bool logX) {
  std::optional<BoxRange> box;
  for (std::int64_t i = logX && n > 0 && frame.x[0] == 0 ? 1 : 0; i < n; ++i) {
    const double x = frame.x[static_cast<std::size_t>(i)], y = frame.y[static_cast<std::size_t>(i)];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    if (!box) {
      box = BoxRange{x, x, y, y};
      continue;
    }
    box->minX = std::min(box->minX, x);
    box->maxX = std::max(box->maxX, x);
    box->minY = std::min(box->minY, y);
    box->maxY = std::max(box->maxY, y);
  }
  // Without a finite point the box is a fixed one with positive limits, which also works on a
  // logarithmic axis.
  return box.value_or(BoxRange{1e-4, 1000, 1e-4, 1000});
}

// The stated length is not relied on alone: the shortest of it and the two lists counts, and a
// negative length counts as 0, so loops up to this value stay inside both lists.
std::int64_t shownLength(const FrameResult& frame) {
  return static_cast<std::int64_t>(std::min<std::size_t>(
      {static_cast<std::size_t>(std::max<std::int64_t>(frame.length, 0)), frame.x.size(), frame.y.size()}));
}

}  // namespace

WidgetFFTGraph::WidgetFFTGraph(Scheduler& scheduler, QWidget* parent)
    : GraphFrame(QStringLiteral("fft"), parent), timer_(scheduler, kPeriod) {
  chart_ = new LineChartWidget(this);
  chart_->setObjectName(QStringLiteral("fft.chart"));
  chart_->setAnimationDuration(0);
  // The chart is a child widget and receives the mouse events over it first; the filter lets the
  // graph pan with them too.
  chart_->installEventFilter(this);
  setChart(chart_);
  addButton(QStringLiteral("xaxis"), QStringLiteral("fft.xaxis"), tr2("X Axis", "横轴设置"),
            [this] { onAxisXSetup(); });
  addButton(QStringLiteral("yaxis"), QStringLiteral("fft.yaxis"), tr2("Y Axis", "纵轴设置"),
            [this] { onAxisYSetup(); });
  cursorButton_ = addButton(QStringLiteral("cursor"), QStringLiteral("fft.cursor"), tr2("Add Cursor", "添加光标"),
                            [this] { onCursorAdd(); });
  grabGesture(Qt::PinchGesture);
  tooltipBuilder_ = TooltipItemsBuilder([this](const std::vector<LineBarSpot>& spots) { return tooltips(spots); });
  leftTitle_ = GetTitle([](double v, const TitleMeta& meta) {
    SideTitle t;
    t.space = 5;
    const QString text = qs(Formatter::formatAuto(v));
    // Labels longer than six characters are dropped, and so are those at the two ends of the axis.
    if (text.size() <= 6 && v != meta.min && v != meta.max) t.text = text;
    return t;
  });
  bottomTitle_ = GetTitle([](double v, const TitleMeta& meta) {
    SideTitle t;
    if (v != meta.min && v != meta.max) t.text = qs(Formatter::formatAuto(v));
    return t;
  });
  // The first redraw needs the chart, the cursor button and the three callbacks, so it comes last.
  redraw();
}

// The analyzers are not owned and must stay alive until replaced. The redraw updates the cursor
// button at once, while the lines stay as they are until updateResults finds other frames.
void WidgetFFTGraph::setInputs(const SourceController* controller, std::vector<const AnalyzerFFT*> analyzers,
                               std::function<void()> addCursor, bool showCursors) {
  controller_ = controller;
  analyzers_ = std::move(analyzers);
  addCursor_ = std::move(addCursor);
  showCursors_ = showCursors;
  redraw();
}

void WidgetFFTGraph::showEvent(QShowEvent* event) {
  GraphFrame::showEvent(event);
  // The stored axes are loaded only while the timer is not running, so a show event during running
  // refreshes does not discard the ranges in use.
  if (!timer_.active()) loadAxisSettings();
  timer_.startWhileVisible(this, [this] { updateResults(); });
}

void WidgetFFTGraph::loadAxisSettings() {
  const Preference& p = Preference::instance();
  axisX_ = p.fftAxisX.copy();
  axisY_ = p.fftAxisY.copy();
  redraw();
}

// Both axes are written together, including the limits last worked out for an automatic one.
void WidgetFFTGraph::saveAxisSettings() {
  Preference& p = Preference::instance();
  p.fftAxisX = axisX_.copy();
  p.fftAxisY = axisY_.copy();
  p.save(reportingSave(this));
}

BoxRange WidgetFFTGraph::getRangeBox(const LineChartBarData& line) {
  // Points that are not finite never set the range; without a finite point the empty range.
  std::optional<BoxRange> box;
  for (const PwSpot& p : line.spots()) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    if (!box) {
      box = BoxRange{p.x, p.x, p.y, p.y};
      continue;
    }
    // The box starts as a single point, so its minimum never exceeds its maximum and a point can
    // widen each direction on one side only.
    if (p.x < box->minX) {
      box->minX = p.x;
    } else if (p.x > box->maxX) {
      box->maxX = p.x;
    }
    if (p.y < box->minY) {
      box->minY = p.y;
    } else if (p.y > box->maxY) {
      box->maxY = p.y;
    }
  }
  return box.value_or(BoxRange{1e-4, 1000, 1e-4, 1000});
}

// Compares for exact equality. This works because redraw copies the dots from the very points it
// hands to the chart, after their conversion to the axis scales.
bool WidgetFFTGraph::isCursorDot(const PwSpot& point, int channel) const {
  if (channel < 0 || channel >= static_cast<int>(cursorDots_.size())) return false;
  const auto& dots = cursorDots_[static_cast<std::size_t>(channel)];
  return std::find(dots.begin(), dots.end(), point) != dots.end();
}

LineChartBarData WidgetFFTGraph::_buildChartData(const FrameResult& frame, int channel,
                                                 std::vector<int>& cursorIndexes) {
  const std::int64_t n = shownLength(frame);
  const auto [first, last] = visibleBins(frame.x, n, axisX_);
  const std::int64_t count = n > 0 ? last - first + 1 : 0;
  // Cursor bins of the visible part, counted from its first bin.
  std::vector<int> bins;
  for (const Cursor& c : cursors_) {
    // Bin 0 never carries a cursor, and cursors outside the visible bins are left out.
    if (c.index > 0 && c.index < n && c.index >= first && c.index <= last) {
      bins.push_back(static_cast<int>(c.index - first));
    }
  }
  // The cursors may be stored in any order; the thinning gets their bins ascending.
  std::sort(bins.begin(), bins.end());
  LineChartBarData::Spots points, cursorPoints;
  const std::vector<double>& xs = frame.x;
  // All indexes given to the thinning count from the first visible bin. This accessor adds the
  // offset back for the frequencies, and the span below starts at the same bin for the levels, so
  // the two must shift together.
  auto x = [&xs, first](std::int64_t i) { return xs[static_cast<std::size_t>(first + i)]; };
  const std::span<const double> ys(frame.y.data() + first, static_cast<std::size_t>(count));
  if (axisX_.mode == quorvane::AxisMode::log) {
    // Columns even in the logarithm of the bin (of the frequency) across the visible bins; over
    // a whole frame ln(max(a, 1)) / ln(n - 1) x 720.
    const double lnFirst = std::log(static_cast<double>(std::max<std::int64_t>(first, 1)));
    // Raising the bin to at least 1 avoids the logarithm of 0. For 1001 bins in full view the span
    // is ln 1000 = 6.91, so bin 20 falls in column 3.00 / 6.91 x 720 = 312 and bin 500 in column
    // 647: low bins are spread out and high ones share columns.
    const double lnSpan = std::log(static_cast<double>(std::max<std::int64_t>(last, 1))) - lnFirst;
    auto column = [first, lnFirst, lnSpan](std::int64_t a) -> std::int64_t {
      // With a single visible bin, or only bins 0 and 1, the span is 0; everything then goes into
      // column 0 and the division is avoided.
      if (!(lnSpan > 0)) return 0;
      const double ln = std::log(static_cast<double>(std::max<std::int64_t>(first + a, 1)));
      return static_cast<std::int64_t>((ln - lnFirst) / lnSpan * DataVisualizer::kLogWidth);
    };
    DataVisualizer::_generateSpotsLinearWithXPosGenerator(ys, count, 0, count, bins, x, DataVisualizer::kLogWidth,
                                                          column, points, cursorPoints);
    // 0 Hz has no place on a logarithmic axis. The point must go before the cursor positions are
    // looked up below, or each index would be one too high.
    if (!points.empty() && points.front().x == 0) points.erase(points.begin());
  } else {
    DataVisualizer::generateSpotsLinear(ys, count, 0, count, bins, x, kColumns, points, cursorPoints);
  }
  // Records where each cursor point ended up in the thinned line; -1 marks one that is not there,
  // and redraw skips it.
  for (const PwSpot& c : cursorPoints) {
    auto it = std::find(points.begin(), points.end(), c);
    cursorIndexes.push_back(it == points.end() ? -1 : static_cast<int>(it - points.begin()));
  }
  const int line = channel;
  // The check runs when the chart asks about a dot, not here, so it sees the cursor dots that
  // redraw has filled in by then.
  PwDotData dots{.show = true, .checkToShowDot = CheckToShowDot([this, line](const PwSpot& s, const LineChartBarData&) {
                                 return isCursorDot(s, line);
                               })};
  const std::int64_t index = controller_ && channel < static_cast<int>(analyzers_.size())
                                 ? controller_->analyzerChannelIndex(analyzers_[static_cast<std::size_t>(channel)])
                                 : -1;
  return LineChartBarData({.spots = std::move(points),
                           .color = KXTheme::getColorForChannel(static_cast<int>(index)),
                           .lineWidth = 1,
                           .dots = dots});
}

void WidgetFFTGraph::updateResults() {
  preference_ = &Preference::instance();
  profile_ = &AnalysisProfile::instance();
  std::vector<FrameResultPtr> frames;
  std::vector<std::string> xUnits, yUnits;
  // Shared between refreshes so that a channel still without a frame keeps the same pointer and
  // does not count as changed.
  static const FrameResultPtr kEmpty = std::make_shared<const FrameResult>();
  for (const AnalyzerFFT* a : analyzers_) {
    FrameResultPtr f = a->frameResult ? a->frameResult : kEmpty;
    yUnits.push_back(f->yUnit);
    xUnits.push_back(f->xUnit);
    frames.push_back(std::move(f));
  }
  // With cursors switched off the list stays empty, and redraw then draws no cursor lines.
  std::vector<Cursor> cursors;
  if (showCursors_) {
    for (const Cursor& c : profile_->fftCursors) cursors.push_back(c.copy());
  }
  // Only another frame object is new data.
  const bool sameCount = frames.size() == frames_.size();
  bool changed = !sameCount;
  for (std::size_t i = 0; sameCount && i < frames.size(); ++i) changed |= frames[i] != frames_[i];
  // Without a new frame nothing is touched, so changed cursors are taken over with the next new
  // frame.
  if (!changed) return;
  // The lines are built with the cursors they will be drawn with.
  cursors_ = std::move(cursors);

  const bool logX = axisX_.mode == quorvane::AxisMode::log;
  if (!frames.empty()) {
    // One box around the frames of all channels, so that they share the same automatic ranges.
    BoxRange box = frameBox(*frames[0], shownLength(*frames[0]), logX);
    for (std::size_t i = 1; i < frames.size(); ++i) box.unite(frameBox(*frames[i], shownLength(*frames[i]), logX));
    if (axisX_.autoRange) {
      axisX_.min = box.minX;
      axisX_.max = box.maxX;
    }
    if (axisY_.autoRange) {
      double lo = box.minY, hi = box.maxY;
      // A linear axis gets a fifth of the span as margin on each side: 0 to 10 becomes -2 to 12. A
      // flat line gets 0.1 on each side, which keeps the minimum below the maximum.
      if (axisY_.mode == quorvane::AxisMode::linear) {
        const double span = hi - lo;
        const double margin = span > 1e-7 ? span / 5 : 0.1;
        lo -= margin;
        hi += margin;
      } else if (lo > 0) {
        // The same margin in decades: 0.01 to 1 spans 2 decades, so k is 0.4 and both ends move by
        // a factor of 2.51, to about 0.004 and 2.51. A flat line uses k = 0.1, a factor of 1.26.
        double k = std::log10(hi / lo) / 5;
        if (k < 1e-7) k = 0.1;
        hi *= std::pow(10.0, k);
        lo /= std::pow(10.0, k);
      } else {
        // Data that reaches 0 or below has no logarithmic lower end, so a fixed positive range is
        // used.
        lo = 1e-7;
        hi = 1;
      }
      axisY_.min = lo;
      axisY_.max = hi;
    }
  }
  // Lines kept from the last refresh were thinned for this axis unless it changed since.
  const bool keep = sameCount && sameThinning(thinnedFor_, axisX_);

  std::vector<LineChartBarData> lines;
  std::vector<std::vector<int>> indexes;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Only channels with a new frame are thinned again. The line and its cursor indexes are kept
    // as a pair, since the indexes count points of that line.
    if (keep && frames[i] == frames_[i]) {
      lines.push_back(lines_[i]);
      indexes.push_back(cursorIndexes_[i]);
      continue;
    }
    std::vector<int> list;
    lines.push_back(_buildChartData(*frames[i], static_cast<int>(i), list));
    indexes.push_back(std::move(list));
  }
  const std::string joined = Preference::concatString(yUnits);
  title_ = analyzers_.empty() ? QString()
                              : qs(analyzers_.front()->spectrumTitle(AppLocalizations::active())) +
                                    (joined.empty() ? QString() : QStringLiteral(" (") + qs(joined) + ")");
  xUnit_ = xUnits.empty() ? QString() : qs(xUnits.front());
  frames_ = std::move(frames);
  lines_ = std::move(lines);
  xUnits_ = std::move(xUnits);
  yUnits_ = std::move(yUnits);
  cursorIndexes_ = std::move(indexes);
  // Must be set before the redraw, which would otherwise find the old axis here and could build
  // all the lines a second time.
  thinnedFor_ = axisX_;
  redraw();
}

// The chart reports points in its own coordinates, so on a logarithmic axis they are exponents and
// are raised back: 3 becomes 1000. The result has one item for each spot, in the same order, and
// the bar index selects the channel's units.
std::vector<std::optional<LineTooltipItem>> WidgetFFTGraph::tooltips(const std::vector<LineBarSpot>& spots) const {
  std::vector<std::optional<LineTooltipItem>> items;
  const bool logX = axisX_.mode == quorvane::AxisMode::log, logY = axisY_.mode == quorvane::AxisMode::log;
  for (const LineBarSpot& s : spots) {
    const auto bar = static_cast<std::size_t>(s.barIndex());
    const double x = logX ? std::pow(10.0, s.x()) : s.x();
    const double y = logY ? std::pow(10.0, s.y()) : s.y();
    const QString yu = bar < yUnits_.size() ? qs(yUnits_[bar]) : QString();
    const QString xu = bar < xUnits_.size() ? qs(xUnits_[bar]) : QString();
    items.push_back(
        LineTooltipItem{.text = formatValue(preference_, y) + " " + yu + " @ " + formatValue(preference_, x) + " " + xu,
                        .textStyle = ChartTextStyle{.color = s.bar().color, .fontSize = 14, .fontWeight = 700},
                        .textAlign = Qt::AlignHCenter});
  }
  return items;
}

// Builds the lines again from the stored frames after a pan, a zoom or a dialog has changed the X
// axis, so a closer view gains detail without waiting for new data. The index lists are cleared
// first because _buildChartData appends to them.
void WidgetFFTGraph::thinForTheXAxis() {
  if (sameThinning(thinnedFor_, axisX_)) return;
  thinnedFor_ = axisX_;
  for (std::size_t i = 0; i < frames_.size() && i < lines_.size() && i < cursorIndexes_.size(); ++i) {
    cursorIndexes_[i].clear();
    lines_[i] = _buildChartData(*frames_[i], static_cast<int>(i), cursorIndexes_[i]);
  }
}

// The order matters: thinning may replace the lines and cursor indexes, the conversion reads the
// lines, and the cursor dots are taken from the converted points.
void WidgetFFTGraph::redraw() {
  thinForTheXAxis();
  titleLabel()->setText(title_);
  unitLabel()->setText(xUnit_);
  cursorButton_->setVisible(showCursors_);
  const std::vector<LineChartBarData> drawn =
      LineChartAxisModeHelper::adjustByAxisMode(lines_, chartMode(axisX_.mode), chartMode(axisY_.mode));
  // The indexes were counted in the unconverted lines, so this relies on the conversion keeping
  // each point at its position. The dots must be complete before setData, as the chart's dot check
  // reads them.
  cursorDots_.assign(drawn.size(), {});
  for (std::size_t c = 0; c < drawn.size() && c < cursorIndexes_.size(); ++c) {
    const auto& spots = drawn[c].spots();
    for (int index : cursorIndexes_[c]) {
      if (index >= 0 && index < static_cast<int>(spots.size()))
        cursorDots_[c].push_back(spots[static_cast<std::size_t>(index)]);
    }
  }
  ExtraLinesData extra;
  extra.extraLinesOnTop = false;
  for (const Cursor& c : cursors_) {
    if (c.index > 0) {
      extra.verticalLines.push_back(
          VerticalLine{.x = shown(axisX_, c.x), .color = KXTheme(this).graphCursorLineColor, .strokeWidth = 1});
    }
  }
  PwTitlesData titles;
  titles.leftTitles =
      AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = leftTitle_, .reservedSize = 60})};
  titles.bottomTitles =
      AxisTitles{.sideTitles = SideTitles({.showTitles = true, .getTitlesWidget = bottomTitle_, .reservedSize = 30})};
  titles.topTitles = AxisTitles{};
  titles.rightTitles = AxisTitles{};
  LineTouchData touch;
  touch.tooltipData.tooltipBgColor = KXTheme::tooltipFill;
  touch.tooltipData.tooltipItemsBuilder = tooltipBuilder_;
  chart_->setData(LineChartData({.lineBarsData = drawn,
                                 .titles = titles,
                                 .border = PwBorderData{},
                                 .lineTouchData = touch,
                                 .extraLinesData = extra,
                                 .minX = shown(axisX_, axisX_.min),
                                 .maxX = shown(axisX_, axisX_.max),
                                 .minY = shown(axisY_, axisY_.min),
                                 .maxY = shown(axisY_, axisY_.max),
                                 .clipData = PwClipData::all(),
                                 .xAxisMode = chartMode(axisX_.mode),
                                 .yAxisMode = chartMode(axisY_.mode)}));
}

// Both axes offer the logarithmic mode here. The callback does nothing on Cancel or if the graph
// is gone by then; otherwise it redraws, which also thins the lines again if needed, and stores
// both axes.
void WidgetFFTGraph::openAxisDialog(bool x) {
  QPointer<WidgetFFTGraph> self(this);
  AxisSettingDialog::showAxisSettingDialog(this, x ? tr2("X Axis", "横轴设置") : tr2("Y Axis", "纵轴设置"),
                                           x ? axisX_ : axisY_, true, [self, x](std::optional<AxisSetting> s) {
                                             if (!self || !s) return;
                                             (x ? self->axisX_ : self->axisY_) = *s;
                                             self->redraw();
                                             self->saveAxisSettings();
                                           });
}

void WidgetFFTGraph::onAxisXSetup() { openAxisDialog(true); }
void WidgetFFTGraph::onAxisYSetup() { openAxisDialog(false); }

void WidgetFFTGraph::onCursorAdd() {
  if (addCursor_) addCursor_();
}

// True when the factor of one direction lies within 20 percent of the overall factor: with an
// overall 1.5, a factor of 1.7 passes (0.13) and 1.9 does not (0.27). The overall factor has to be
// positive.
bool WidgetFFTGraph::scaleThisDirection(double scale, double directionalScale) {
  return std::abs(directionalScale - scale) / scale < 0.2;
}

// One pointer starts a pan and two start a zoom; any other count leaves the current mode alone. A
// zoom keeps the ranges it started from, because its factors are measured from the start of the
// gesture and not from the previous update.
void WidgetFFTGraph::onScaleStart(int pointerCount, QPointF focalPoint) {
  qCDebug(lcGraphGesture) << "scale start: pointers" << pointerCount << "focal" << focalPoint;
  if (pointerCount == 1) {
    scaleMode_ = AxisScaleMode::span;
    focal_ = focalPoint;
  } else if (pointerCount == 2) {
    scaleMode_ = AxisScaleMode::scale;
    focal_ = focalPoint;
    zoomOriginX_ = {axisX_.min, axisX_.max};
    zoomOriginY_ = {axisY_.min, axisY_.max};
  }
}

void WidgetFFTGraph::onScaleUpdate(QPointF focalPoint, double scale, double horizontalScale, double verticalScale) {
  qCDebug(lcGraphGesture) << "scale update:" << scale << horizontalScale << verticalScale << "focal" << focalPoint;
  if (scaleMode_ == AxisScaleMode::span) {
    onGraphSpanUpdate(focalPoint);
  } else if (scaleMode_ == AxisScaleMode::scale) {
    // Each direction is zoomed by itself, with factor 1 for the other. The wheel and pinch
    // handlers pass three equal factors, so both directions follow.
    if (scaleThisDirection(scale, horizontalScale)) onGraphScaleUpdate(focalPoint, horizontalScale, 1);
    if (scaleThisDirection(scale, verticalScale)) onGraphScaleUpdate(focalPoint, 1, verticalScale);
  }
}

// The axes are saved once at the end of a gesture and not on every move. Without a gesture in
// progress nothing is saved.
void WidgetFFTGraph::onScaleEnd() {
  qCDebug(lcGraphGesture) << "scale end: mode" << static_cast<int>(scaleMode_);
  if (scaleMode_ == AxisScaleMode::span || scaleMode_ == AxisScaleMode::scale) saveAxisSettings();
  scaleMode_ = AxisScaleMode::none;
  focal_.reset();
}

void WidgetFFTGraph::onGraphSpanUpdate(QPointF focalPoint) {
  if (!focal_) return;
  AxisRange rx, ry;
  const bool movedX = AxisSetting::spanAxis(axisX_, rx, width(), focalPoint.x() - focal_->x());
  // The vertical distance is taken the other way round because pixel rows grow downward while
  // values grow upward.
  const bool movedY = AxisSetting::spanAxis(axisY_, ry, height(), focal_->y() - focalPoint.y());
  if (movedX) {
    axisX_.min = rx.min;
    axisX_.max = rx.max;
  }
  if (movedY) {
    axisY_.min = ry.min;
    axisY_.max = ry.max;
  }
  if (movedX || movedY) {
    // The reference point advances only when an axis has moved, so steps too small to move
    // anything add up until one does.
    focal_ = focalPoint;
    redraw();
  }
}

void WidgetFFTGraph::onGraphScaleUpdate(QPointF local, double xFactor, double yFactor) {
  if (!focal_) return;
  AxisRange rx, ry;
  // Pixel rows run downward while values grow upward: the zoom holds the value under the pointer.
  const bool x =
      AxisSetting::scaleAxis(zoomOriginX_, axisX_.mode, rx, width() - 8 - 16 - 60, local.x() - 8 - 60, xFactor);
  const bool y = AxisSetting::scaleAxis(zoomOriginY_, axisY_.mode, ry, height(), height() - local.y(), yFactor);
  if (x) {
    // An axis left on automatic would lose the zoomed range at the next new frame.
    axisX_.autoRange = false;
    axisX_.min = rx.min;
    axisX_.max = rx.max;
  }
  if (y) {
    axisY_.autoRange = false;
    axisY_.min = ry.min;
    axisY_.max = ry.max;
  }
  if (x || y) redraw();
}

// Watches the chart without consuming anything: the event goes on to the base class, so the chart
// still reacts to touches.
bool WidgetFFTGraph::eventFilter(QObject* watched, QEvent* event) {
  if (watched == chart_) {
    // Presses and drags on the chart pan the graph as well as touching the chart.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
        event->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(event);
      // Gesture positions are in the graph's coordinates, as its width and height are used with
      // them, so positions on the chart are mapped first.
      const QPointF at = chart_->mapTo(this, me->position());
      if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
        dragging_ = true;
        onScaleStart(1, at);
      } else if (event->type() == QEvent::MouseMove && dragging_) {
        onScaleUpdate(at, 1, 1, 1);
      } else if (event->type() == QEvent::MouseButtonRelease && dragging_ && me->button() == Qt::LeftButton) {
        dragging_ = false;
        onScaleEnd();
      }
    }
  }
  return GraphFrame::eventFilter(watched, event);
}

// A left press that reaches the graph itself starts the same pan; its position is already in the
// graph's coordinates. Other buttons go to the base class.
void WidgetFFTGraph::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return GraphFrame::mousePressEvent(event);
  dragging_ = true;
  onScaleStart(1, event->position());
}

void WidgetFFTGraph::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) onScaleUpdate(event->position(), 1, 1, 1);
}

// Only the left button ends the drag, so releasing another one in the middle of it changes
// nothing.
void WidgetFFTGraph::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    dragging_ = false;
    onScaleEnd();
  }
}

void WidgetFFTGraph::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 units for a usual wheel notch. Finer devices send parts of it: 30 units are a
  // quarter notch and give the fourth root of the notch factor. Turning back gives the inverse
  // factor.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return;
  const QPointF at = event->position();
  const double factor = std::pow(kWheelNotchFactor, notches);
  // Each wheel event is a complete zoom gesture, so it starts from the range left by the previous
  // one and saves the axes when done.
  onScaleStart(2, at);
  onScaleUpdate(at, factor, factor, factor);
  onScaleEnd();
  event->accept();
}

bool WidgetFFTGraph::event(QEvent* e) {
  if (e->type() == QEvent::Gesture) {
    auto* ge = static_cast<QGestureEvent*>(e);
    if (auto* pinch = static_cast<QPinchGesture*>(ge->gesture(Qt::PinchGesture))) {
      const QPointF at = mapFromGlobal(pinch->centerPoint());
      // The start records the ranges before the first update applies a factor to them, so it has
      // to come first.
      if (pinch->state() == Qt::GestureStarted) onScaleStart(2, at);
      if (pinch->state() == Qt::GestureUpdated || pinch->state() == Qt::GestureStarted) {
        // The total factor since the start of the pinch is used, which fits the ranges stored at
        // the start; the factor of the last step alone would not.
        const double s = pinch->totalScaleFactor();
        onScaleUpdate(at, s, s, s);
      }
      // A cancelled pinch ends like a finished one: the range reached so far stays and is saved.
      if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled) onScaleEnd();
      ge->accept(pinch);
      return true;
    }
  }
  return GraphFrame::event(e);
}

}  // namespace quorvane::ui
