#pragma once
// The bar chart records: groups of rods side by side along x, each rod spanning from one y value
// to another, with touch and tooltip settings. The x range is fixed at 0..1 and both axes are
// linear: groups are placed by their alignment, not by x.

#include <QColor>
#include <QMarginsF>
#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

#include "app/chart/axis_chart_data.h"
#include "app/chart/chart_callback.h"
#include "app/chart/chart_text_style.h"
#include "app/chart/pw_spot.h"
#include "app/chart/pw_touch_event.h"

namespace quorvane::chart {

enum class BarChartAlignment { start, end, center, spaceEvenly, spaceAround, spaceBetween };
// `auto` is a C++ keyword; the text form keeps the name "TooltipDirection.auto".
enum class TooltipDirection { automatic, top, bottom };

QString toString(BarChartAlignment alignment);
QString toString(TooltipDirection direction);

struct BackgroundBarChartRodData {
  bool show = false;
  double fromY = 0;
  double toY = 0;
  QColor color = QColor::fromRgba(0xFF607D8Bu);
  friend bool operator==(const BackgroundBarChartRodData& a, const BackgroundBarChartRodData& b) {
    return a.show == b.show && sameNumber(a.fromY, b.fromY) && sameNumber(a.toY, b.toY) && a.color == b.color;
  }
};

class BarChartRodData {
 public:
  struct Args {
    double fromY = 0;
    double toY = 0;
    QColor color = Qt::black;
    double width = 8;
    std::optional<BorderSide> borderSide{};
    BackgroundBarChartRodData backDrawRodData{};
  };
  BarChartRodData() : BarChartRodData(Args{}) {}
  // The outline is normalised: none becomes black of width 0, and it is at most half the rod wide.
  explicit BarChartRodData(Args args);

  double fromY;
  double toY;
  QColor color;
  double width;
  BorderSide borderSide;
  BackgroundBarChartRodData backDrawRodData;

  friend bool operator==(const BarChartRodData& a, const BarChartRodData& b) {
    return sameNumber(a.fromY, b.fromY) && sameNumber(a.toY, b.toY) && sameNumber(a.width, b.width) &&
           a.borderSide == b.borderSide && a.backDrawRodData == b.backDrawRodData && a.color == b.color;
  }
};

struct BarChartGroupData {
  int x = 0;
  std::vector<BarChartRodData> rods{};
  double barsSpace = 2;
  bool groupVertically = false;
  std::vector<int> showingTooltipIndicators{};

  // The rods' widths and the spaces between them.
  double width() const;

  friend bool operator==(const BarChartGroupData& a, const BarChartGroupData& b) {
    return a.x == b.x && a.groupVertically == b.groupVertically && a.rods == b.rods &&
           sameNumber(a.barsSpace, b.barsSpace) && a.showingTooltipIndicators == b.showingTooltipIndicators;
  }
};

struct BarTooltipItem {
  QString text{};
  ChartTextStyle textStyle{};
  Qt::Alignment textAlign = Qt::AlignHCenter;
  Qt::LayoutDirection textDirection = Qt::LeftToRight;
  friend bool operator==(const BarTooltipItem&, const BarTooltipItem&) = default;
};

using BarTooltipItemBuilder =
    Callback<std::optional<BarTooltipItem>(const BarChartGroupData&, int, const BarChartRodData&, int)>;

struct BarTouchTooltipData {
  // The tooltip geometry is fixed.
  static constexpr double kCornerRadius = 4;
  static constexpr double kHorizontalPadding = 16;
  static constexpr double kVerticalPadding = 8;
  static constexpr double kMargin = 16;
  static constexpr double kMaxContentWidth = 120;
  static QColor background() { return Qt::white; }

  TooltipDirection direction = TooltipDirection::automatic;
  BarTooltipItemBuilder tooltipItemBuilder{};

  friend bool operator==(const BarTouchTooltipData&, const BarTouchTooltipData&) = default;
};

struct BarTouchedSpot {
  BarChartGroupData touchedBarGroup{};
  int touchedBarGroupIndex = -1;
  BarChartRodData touchedRodData{};
  int touchedRodDataIndex = -1;
  int touchedStackItemIndex = -1;
  PwSpot spot{};
  QPointF offset{};

  friend bool operator==(const BarTouchedSpot&, const BarTouchedSpot&) = default;
};

struct BarTouchResponse {
  std::optional<BarTouchedSpot> spot{};
};

using BarTouchCallback = Callback<void(const PwTouchEvent&, const std::optional<BarTouchResponse>&)>;

struct BarTouchData {
  bool enabled = true;
  BarTouchCallback touchCallback{};
  BarTouchTooltipData tooltipData{};
  QMarginsF touchExtraThreshold{4, 4, 4, 4};
  bool allowTouchBarBackDraw = false;
  bool handleBuiltInTouches = true;

  BarTouchData copyWith(BarTouchCallback callback) const {
    BarTouchData copy = *this;
    copy.touchCallback = std::move(callback);
    return copy;
  }
  friend bool operator==(const BarTouchData&, const BarTouchData&) = default;
};

// The centre x of each rod of one group.
struct GroupBarsPosition {
  double groupX = 0;
  std::vector<double> barsX{};
};

struct BarChartData : AxisChartData {
  struct Args {
    std::vector<BarChartGroupData> barGroups{};
    double groupsSpace = 16;
    BarChartAlignment alignment = BarChartAlignment::spaceEvenly;
    BarTouchData barTouchData{};
    PwTitlesData titles{};
    PwBorderData border{};
    double minY = 0;
    double maxY = 1;
    PwGridData gridData{};
    RangeAnnotations rangeAnnotations{};
    double baselineY = 0;
    QColor backgroundColor = Qt::transparent;
  };

  BarChartData();
  explicit BarChartData(Args args);

  std::vector<BarChartGroupData> barGroups;
  double groupsSpace;
  BarChartAlignment alignment;
  BarTouchData barTouchData;

  BarChartData copyWith(std::optional<std::vector<BarChartGroupData>> barGroups,
                        std::optional<BarTouchData> barTouchData = {}) const;

  // The centre x of every group over a view of the given width, in group order.
  std::vector<double> calculateGroupsX(double viewWidth) const;

  friend bool operator==(const BarChartData& a, const BarChartData& b) {
    return a.barGroups == b.barGroups && sameNumber(a.groupsSpace, b.groupsSpace) && a.alignment == b.alignment &&
           a.titles == b.titles && a.barTouchData == b.barTouchData && sameNumber(a.maxY, b.maxY) &&
           sameNumber(a.minY, b.minY) && sameNumber(a.baselineY, b.baselineY) && a.gridData == b.gridData &&
           a.border == b.border && a.rangeAnnotations == b.rangeAnnotations && a.backgroundColor == b.backgroundColor;
  }
};

// The rod centres of every group; empty when the counts of centres and groups differ.
std::vector<GroupBarsPosition> calculateGroupAndBarsPosition(const std::vector<double>& groupsX,
                                                             const std::vector<BarChartGroupData>& groups);

}  // namespace quorvane::chart
