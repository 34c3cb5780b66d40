/*
 * Builds and compares grid settings. The constructor moves the arguments into public members and
 * only then checks the intervals, so a later assignment to a member is not checked.
 */
#include "app/chart/pw_grid_data.h"

#include <stdexcept>

namespace quorvane::chart {

PwGridData::PwGridData(Args args)
    : show(args.show),
      drawHorizontalLine(args.drawHorizontalLine),
      horizontalInterval(args.horizontalInterval),
      getDrawingHorizontalLine(std::move(args.getDrawingHorizontalLine)),
      checkToShowHorizontalLine(std::move(args.checkToShowHorizontalLine)),
      drawVerticalLine(args.drawVerticalLine),
      verticalInterval(args.verticalInterval),
      getDrawingVerticalLine(std::move(args.getDrawingVerticalLine)),
      checkToShowVerticalLine(std::move(args.checkToShowVerticalLine)) {
  // An absent interval passes, as it means an automatic step. Only zero is refused; a negative or
  // NaN interval gets through.
  if (horizontalInterval && *horizontalInterval == 0)
    throw std::invalid_argument("PwGridData.horizontalInterval couldn't be zero");
  if (verticalInterval && *verticalInterval == 0)
    throw std::invalid_argument("PwGridData.verticalInterval couldn't be zero");
}

// Covers every member, so records differing in one callback are unequal; a new member has to be
// added here too.
bool operator==(const PwGridData& a, const PwGridData& b) {
  return a.show == b.show && a.drawHorizontalLine == b.drawHorizontalLine &&
         sameNumber(a.horizontalInterval, b.horizontalInterval) &&
         a.getDrawingHorizontalLine == b.getDrawingHorizontalLine &&
         a.checkToShowHorizontalLine == b.checkToShowHorizontalLine && a.drawVerticalLine == b.drawVerticalLine &&
         sameNumber(a.verticalInterval, b.verticalInterval) && a.getDrawingVerticalLine == b.getDrawingVerticalLine &&
         a.checkToShowVerticalLine == b.checkToShowVerticalLine;
}

}  // namespace quorvane::chart
