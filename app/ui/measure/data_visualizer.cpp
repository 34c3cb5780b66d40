#include "app/ui/measure/data_visualizer.h"

#include <algorithm>
#include <cmath>

namespace quorvane::ui {

using chart::PwSpot;

namespace {

// Inserts p before the first pending point whose x is not below its own, unless it equals the
// group's first point or a point already pending.
void insertPending(std::vector<PwSpot>& pending, const PwSpot& p, const PwSpot& first) {
  if (p == first) return;
  if (std::find(pending.begin(), pending.end(), p) != pending.end()) return;
  auto at = std::find_if(pending.begin(), pending.end(), [&](const PwSpot& q) { return q.x >= p.x; });
  pending.insert(at, p);
}

}  // namespace

void DataVisualizer::generateSpotsLinear(std::span<const double> values, std::int64_t count, std::int64_t start,
                                         std::int64_t end, std::span<const int> cursorBins, const XFunction& x,
                                         int width, Spots& points, Spots& cursorPoints) {
  const double last = end > 1 ? static_cast<double>(end - 1) : 1.0;
  ColumnFunction column = [last, width](std::int64_t a) {
    return static_cast<std::int64_t>(static_cast<double>(a) / last * width);
  };
  _generateSpotsLinearWithXPosGenerator(values, count, start, end, cursorBins, x, width, column, points, cursorPoints);
}

void DataVisualizer::generateSpotsLog(std::span<const double> values, std::int64_t count, std::int64_t end,
                                      std::span<const int> cursorBins, const XFunction& x, Spots& points,
                                      Spots& cursorPoints) {
  const double lnEnd = end > 2 ? std::log(static_cast<double>(end - 1)) : 1.0;
  ColumnFunction column = [lnEnd](std::int64_t a) {
    return static_cast<std::int64_t>(std::log(static_cast<double>(std::max<std::int64_t>(a, 1))) / lnEnd * kLogWidth);
  };
  _generateSpotsLinearWithXPosGenerator(values, count, 0, end, cursorBins, x, kLogWidth, column, points, cursorPoints);
}

void DataVisualizer::_generateSpotsLinearWithXPosGenerator(std::span<const double> values, std::int64_t count,
                                                           std::int64_t start, std::int64_t end,
                                                           std::span<const int> cursorBins, const XFunction& x,
                                                           int width, const ColumnFunction& column, Spots& points,
                                                           Spots& cursorPoints) {
  count = std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(values.size()));
  if (count == 0) return;
  auto pointAt = [&](std::int64_t i) { return PwSpot{x(start + i), values[static_cast<std::size_t>(i)]}; };

  if (end <= 4 * static_cast<std::int64_t>(std::max(width, 0))) {
    points.reserve(points.size() + static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) points.push_back(pointAt(i));
    for (int b : cursorBins) {
      if (b >= 0 && b < count) cursorPoints.push_back(points[points.size() - static_cast<std::size_t>(count) + b]);
    }
    return;
  }

  // The current cursor bin walks the ascending list; bins below 0 can never match a value.
  std::size_t bin = 0;
  while (bin < cursorBins.size() && cursorBins[bin] < 0) ++bin;
  auto isBin = [&](std::int64_t i) { return bin < cursorBins.size() && cursorBins[bin] == i; };
  auto nextBin = [&](std::int64_t i) {
    while (bin < cursorBins.size() && cursorBins[bin] <= i) ++bin;
  };

  std::vector<PwSpot> pending;
  std::int64_t i = 0;
  while (i < count) {
    const PwSpot first = pointAt(i);
    points.push_back(first);
    if (isBin(i)) {
      cursorPoints.push_back(first);
      nextBin(i);
    }
    pending.clear();
    ++i;
    if (i >= count) break;
    const std::int64_t groupColumn = column(start + i);
    PwSpot highest = first, lowest = first, last = first;
    bool hasLast = false;
    while (i < count) {
      if (hasLast && column(start + i) != groupColumn) break;
      const PwSpot p = pointAt(i);
      last = p;
      hasLast = true;
      if (isBin(i)) {
        pending.push_back(p);
        nextBin(i);
      }
      // A value that is not a number never becomes highest or lowest; one that follows a first
      // point that is not a number takes both.
      if (!std::isnan(p.y)) {
        if (std::isnan(highest.y)) {
          highest = lowest = p;
        } else if (p.y > highest.y) {
          highest = p;
        } else if (p.y < lowest.y) {
          lowest = p;
        }
      }
      ++i;
    }
    if (last == first) continue;
    cursorPoints.insert(cursorPoints.end(), pending.begin(), pending.end());
    insertPending(pending, lowest, first);
    insertPending(pending, highest, first);
    insertPending(pending, last, first);
    points.insert(points.end(), pending.begin(), pending.end());
  }
}

}  // namespace quorvane::ui
