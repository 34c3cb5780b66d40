/*
 * Provides the default grid line style and a filter that accepts every value, both as shared
 * callbacks.
 */
#include "app/chart/pw_line.h"

#include "app/chart/chart_utils.h"

namespace quorvane::chart {

PwLine defaultGridLine(double) { return PwLine{chartBlueGrey(), 0.4, std::vector<int>{8, 4}}; }

const GetDrawingGridLine& defaultGridLineCallback() {
  static const GetDrawingGridLine callback(&defaultGridLine);
  return callback;
}

const CheckToShowGrid& showAllGrids() {
  static const CheckToShowGrid callback([](double) { return true; });
  return callback;
}

}  // namespace quorvane::chart
