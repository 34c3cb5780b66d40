/*
 * Builds the bar chart records and computes where groups and rods stand horizontally.
 * BarChartGroupData::width gives each group's extent, calculateGroupsX spreads those extents over
 * a view according to the alignment, and calculateGroupAndBarsPosition splits each group centre
 * into rod centres. The last step needs the centres in the same order as the groups. A group's x
 * value plays no part in its placement.
 */
#include "app/chart/bar_chart_data.h"

#include "app/chart/chart_utils.h"

namespace quorvane::chart {

QString toString(BarChartAlignment alignment) {
  switch (alignment) {
    case BarChartAlignment::start: return QStringLiteral("BarChartAlignment.start");
    case BarChartAlignment::end: return QStringLiteral("BarChartAlignment.end");
    case BarChartAlignment::center: return QStringLiteral("BarChartAlignment.center");
    case BarChartAlignment::spaceEvenly: return QStringLiteral("BarChartAlignment.spaceEvenly");
    case BarChartAlignment::spaceAround: return QStringLiteral("BarChartAlignment.spaceAround");
    case BarChartAlignment::spaceBetween: return QStringLiteral("BarChartAlignment.spaceBetween");
  }
  return {};
}

QString toString(TooltipDirection direction) {
  switch (direction) {
    case TooltipDirection::automatic: return QStringLiteral("TooltipDirection.auto");
    case TooltipDirection::top: return QStringLiteral("TooltipDirection.top");
    case TooltipDirection::bottom: return QStringLiteral("TooltipDirection.bottom");
  }
  return {};
}

BarChartRodData::BarChartRodData(Args args)
    : fromY(args.fromY),
      toY(args.toY),
      color(args.color),
      width(args.width),
      borderSide(Utils::normalizeBorderSide(args.borderSide, args.width)),
      backDrawRodData(args.backDrawRodData) {}

double BarChartGroupData::width() const {
  if (rods.empty()) return 0;
  double sum = 0;
  for (const auto& rod : rods) sum += rod.width;
  // The early return matters: with no rods, size() - 1 would wrap to a huge unsigned number. Three
  // rods 8 wide with spaces of 2 give 24 + 4 = 28.
  return sum + static_cast<double>(rods.size() - 1) * barsSpace;
}

// Built field by field: delegating with a temporary Args trips a false warning of GCC 12 at -O3.
BarChartData::BarChartData() : groupsSpace(16), alignment(BarChartAlignment::spaceEvenly), barTouchData() {}

BarChartData::BarChartData(Args args)
    : barGroups(std::move(args.barGroups)),
      groupsSpace(args.groupsSpace),
      alignment(args.alignment),
      barTouchData(std::move(args.barTouchData)) {
  // Inherited fields cannot stand in this constructor's initialiser list, so they are assigned
  // here; clipping and both axis modes have no argument and keep their defaults.
  border = args.border;
  gridData = std::move(args.gridData);
  titles = std::move(args.titles);
  rangeAnnotations = std::move(args.rangeAnnotations);
  minX = 0;
  maxX = 1;
  baselineX = 0;
  minY = args.minY;
  maxY = args.maxY;
  baselineY = args.baselineY;
  backgroundColor = args.backgroundColor;
}

BarChartData BarChartData::copyWith(std::optional<std::vector<BarChartGroupData>> groups,
                                    std::optional<BarTouchData> touch) const {
  BarChartData copy = *this;
  // An absent argument keeps the present value, whereas an empty vector that is given removes all
  // groups.
  if (groups) copy.barGroups = std::move(*groups);
  if (touch) copy.barTouchData = std::move(*touch);
  return copy;
}

std::vector<double> BarChartData::calculateGroupsX(double viewWidth) const {
  const size_t n = barGroups.size();
  std::vector<double> widths(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += widths[i] = barGroups[i].width();
  std::vector<double> centres(n);
  double before = 0;
  const double count = static_cast<double>(n);
  for (size_t i = 0; i < n; ++i) {
    const double w = widths[i];
    const double index = static_cast<double>(i);
    // before is the total width of the groups to the left. Take groups 20 and 30 wide in a view of
    // 110, leaving 60 free: start gives centres 10 and 35, end 70 and 95, spaceEvenly 30 and 75
    // (gaps of 20), spaceAround 25 and 80 (15 outside, 30 between), spaceBetween 10 and 95. Only
    // center reads groupsSpace: with 10 it gives 35 and 70.
    switch (alignment) {
      case BarChartAlignment::start: centres[i] = before + w / 2; break;
      case BarChartAlignment::end: centres[i] = viewWidth - (sum - before - w) - w / 2; break;
      case BarChartAlignment::center:
        centres[i] = (viewWidth - (sum + (count - 1) * groupsSpace)) / 2 + before + index * groupsSpace + w / 2;
        break;
      case BarChartAlignment::spaceEvenly:
        centres[i] = (index + 1) * ((viewWidth - sum) / (count + 1)) + before + w / 2;
        break;
      case BarChartAlignment::spaceAround:
        centres[i] = (2 * index + 1) * ((viewWidth - sum) / (2 * count)) + before + w / 2;
        break;
      case BarChartAlignment::spaceBetween:
        // One group touches the left edge; there is no space to divide (and no division by 0).
        centres[i] = (n > 1 ? index * ((viewWidth - sum) / (count - 1)) : 0) + before + w / 2;
        break;
    }
    before += w;
  }
  return centres;
}

std::vector<GroupBarsPosition> calculateGroupAndBarsPosition(const std::vector<double>& groupsX,
                                                             const std::vector<BarChartGroupData>& groups) {
  std::vector<GroupBarsPosition> result;
  if (groupsX.size() != groups.size()) return result;
  result.reserve(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    const auto& group = groups[g];
    GroupBarsPosition position{groupsX[g], {}};
    // Walks from the group's left edge: centre 50 with two rods 8 wide and a space of 2 has width
    // 18, so it starts at 41 and the rod centres are 45 and 55.
    double x = groupsX[g] - group.width() / 2;
    for (const auto& rod : group.rods) {
      position.barsX.push_back(x + rod.width / 2);
      x += rod.width + group.barsSpace;
    }
    result.push_back(std::move(position));
  }
  return result;
}

}  // namespace quorvane::chart
