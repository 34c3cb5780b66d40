/*
 * Formats spots as text and cuts a line into runs at its null spots.
 */
#include "app/chart/pw_spot.h"

#include "app/chart/chart_utils.h"

namespace quorvane::chart {

QString PwSpot::toString() const {
  return QStringLiteral("(") + shortestNumberText(x) + QStringLiteral(", ") + shortestNumberText(y) +
         QStringLiteral(")");
}

std::vector<std::vector<PwSpot>> splitByNullSpots(const std::vector<PwSpot>& spots) {
  std::vector<std::vector<PwSpot>> runs(1);
  for (const PwSpot& spot : spots) {
    if (!spot.isNull()) {
      runs.back().push_back(spot);
    } else if (!runs.back().empty()) {
      // A new run opens only after a filled one: A, null, null, B gives [A], [B].
      runs.emplace_back();
    }
  }
  // A trailing null or empty input leaves an empty last run.
  if (runs.back().empty()) runs.pop_back();
  return runs;
}

}  // namespace quorvane::chart
