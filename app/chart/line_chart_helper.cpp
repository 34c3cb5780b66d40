#include "app/chart/line_chart_helper.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <optional>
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

LineChartMinMaxAxisValues LineChartHelper::calculateMaxAxisValues(const std::vector<LineChartBarData>& bars) {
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
  // Only finite coordinates count (a NaN would blank the whole chart): the extremes of each line
  // are taken from its drawable spots, and lines without one are passed over.
  std::optional<LineChartMinMaxAxisValues> found;
  for (const auto& bar : bars) {
    if (!bar.mostLeftSpot()) continue;
    if (!found) {
      found = LineChartMinMaxAxisValues{bar.mostLeftSpot()->x, bar.mostRightSpot()->x, bar.mostBottomSpot()->y,
                                        bar.mostTopSpot()->y, false};
      continue;
    }
    found->maxX = std::max(found->maxX, bar.mostRightSpot()->x);
    found->minX = std::min(found->minX, bar.mostLeftSpot()->x);
    found->maxY = std::max(found->maxY, bar.mostTopSpot()->y);
    found->minY = std::min(found->minY, bar.mostBottomSpot()->y);
  }
  if (!found) return {};
  const LineChartMinMaxAxisValues result = *found;
  std::lock_guard lock(c.mutex);
  c.entries.emplace_front(bars, result);
  if (c.entries.size() > kCacheSize) c.entries.pop_back();
  return result;
}

}  // namespace quorvane::chart
