/*
 * Provides the default title callback, validates title settings and answers how much space each
 * side reserves.
 */
#include "app/chart/side_titles.h"

#include <stdexcept>

namespace quorvane::chart {

const GetTitle& defaultGetTitle() {
  static const GetTitle callback([](double, const TitleMeta& meta) {
    SideTitle title;
    title.text = meta.formattedValue;
    return title;
  });
  return callback;
}

SideTitles::SideTitles(Args args)
    : showTitles(args.showTitles),
      getTitlesWidget(std::move(args.getTitlesWidget)),
      reservedSize(args.reservedSize),
      interval(args.interval) {
  // Checks for zero only; an absent interval is accepted.
  if (interval && *interval == 0) throw std::invalid_argument("SideTitles.interval couldn't be zero");
}

const AxisTitles& PwTitlesData::titlesOf(AxisSide side) const {
  switch (side) {
    case AxisSide::left: return leftTitles;
    case AxisSide::top: return topTitles;
    case AxisSide::right: return rightTitles;
    case AxisSide::bottom: return bottomTitles;
  }
  // Reached only by a value outside the four enumerators.
  return leftTitles;
}

double PwTitlesData::reservedSize(AxisSide side) const {
  // Two switches can give 0: show for all sides, or showTitles for this one. A default left side
  // gives 44.
  return show ? titlesOf(side).sideTitles.totalReservedSize() : 0;
}

}  // namespace quorvane::chart
