#include "app/chart/line_chart_helper.h"

#include <list>
#include <mutex>
#include <utility>

namespace quorvane::chart {
namespace {

struct MinMaxCache {
  std::mutex mutex;
  // Most recent first. A key holds copies of the lines, which share their spots with the caller.
  std::list<std::pair<std::vector<LineChartBarData>, LineChartMinMaxAxisValues>> entries;
};

MinMaxCache& cache() {
  static MinMaxCache instance;
  return instance;
}

}  // namespace

LineChartMinMaxAxisValues LineChartHelper::calculateMaxAxisValues(
    const std::vector<LineChartBarData>& bars) {
  if (bars.empty()) return {};
  MinMaxCache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
      if (it->first == bars) {
        c.entries.splice(c.entries.begin(), c.entries, it);
        LineChartMinMaxAxisValues hit = it->second;
        hit.fromCache = true;
        return hit;
      }
    }
  }
  // The first non-null spot of any line seeds the extent, so a leading line of gaps does not
  // zero the limits of the lines after it.
  const PwSpot* seed = nullptr;
  for (const auto& bar : bars) {
    for (const PwSpot& spot : bar.spots()) {
      if (!spot.isNull()) {
        seed = &spot;
        break;
      }
    }
    if (seed) break;
  }
  if (!seed) return {};
  LineChartMinMaxAxisValues result{seed->x, seed->x, seed->y, seed->y, false};
  for (const auto& bar : bars) {
    if (!bar.mostLeftSpot()) continue;
    if (bar.mostRightSpot()->x > result.maxX) result.maxX = bar.mostRightSpot()->x;
    if (bar.mostLeftSpot()->x < result.minX) result.minX = bar.mostLeftSpot()->x;
    if (bar.mostTopSpot()->y > result.maxY) result.maxY = bar.mostTopSpot()->y;
    if (bar.mostBottomSpot()->y < result.minY) result.minY = bar.mostBottomSpot()->y;
  }
  std::lock_guard lock(c.mutex);
  c.entries.emplace_front(bars, result);
  if (c.entries.size() > kCacheSize) c.entries.pop_back();
  return result;
}

}  // namespace quorvane::chart
