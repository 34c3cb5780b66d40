#include "app/ui/measure/data_visualizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

// The builder of thinned points. x(a) is the x of absolute index a; groupEnd(a, column) the
// first absolute index after a whose column is not `column` (found by whatever is cheapest for
// the column rule). Inside a group only the values are looked at; x is computed for the points
// that are kept.
template <typename X, typename Column, typename GroupEnd>
void buildSpots(std::span<const double> values, std::int64_t count, std::int64_t start, std::int64_t end,
                std::span<const int> cursorBins, const X& x, int width, const Column& column, const GroupEnd& groupEnd,
                std::vector<PwSpot>& points, std::vector<PwSpot>& cursorPoints) {
  count = std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(values.size()));
  if (count == 0) return;
  const double* const ys = values.data();
  auto pointAt = [&](std::int64_t i) { return PwSpot{x(start + i), ys[i]}; };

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

  std::vector<PwSpot> pending;
  std::int64_t i = 0;
  while (i < count) {
    const PwSpot first = pointAt(i);
    points.push_back(first);
    if (bin < cursorBins.size() && cursorBins[bin] == i) {
      cursorPoints.push_back(first);
      while (bin < cursorBins.size() && cursorBins[bin] <= i) ++bin;
    }
    pending.clear();
    ++i;
    if (i >= count) break;
    // The value after a group's first point always joins the group and sets its column.
    const std::int64_t stop = std::min(count, groupEnd(start + i, column(start + i)) - start);
    for (; bin < cursorBins.size() && cursorBins[bin] < stop; ++bin) {
      if (bin == 0 || cursorBins[bin] != cursorBins[bin - 1]) pending.push_back(pointAt(cursorBins[bin]));
    }
    // A value that is not a number never becomes highest or lowest; one that follows a first
    // point that is not a number takes both.
    std::int64_t highest = -1, lowest = -1;  // -1: the first point
    double high = first.y, low = first.y;
    for (std::int64_t k = i; k < stop; ++k) {
      const double y = ys[k];
      if (std::isnan(y)) continue;
      if (std::isnan(high)) {
        high = low = y;
        highest = lowest = k;
      } else if (y > high) {
        high = y;
        highest = k;
      } else if (y < low) {
        low = y;
        lowest = k;
      }
    }
    const PwSpot last = pointAt(stop - 1);
    i = stop;
    if (last == first) continue;
    cursorPoints.insert(cursorPoints.end(), pending.begin(), pending.end());
    insertPending(pending, lowest < 0 ? first : pointAt(lowest), first);
    insertPending(pending, highest < 0 ? first : pointAt(highest), first);
    insertPending(pending, last, first);
    points.insert(points.end(), pending.begin(), pending.end());
  }
}

// The linear column rule: columns proportional to the index, trunc(a / (end - 1) * width).
struct LinearColumns {
  double last;
  int width;

  LinearColumns(std::int64_t end, int width) : last(end > 1 ? static_cast<double>(end - 1) : 1.0), width(width) {}

  std::int64_t column(std::int64_t a) const { return static_cast<std::int64_t>(static_cast<double>(a) / last * width); }
  // The column rises with the index, so a group ends at the first index of a higher column: a
  // guess from the inverse, moved to the exact first index by the rule itself.
  std::int64_t groupEnd(std::int64_t a, std::int64_t groupColumn) const {
    if (width <= 0) return std::numeric_limits<std::int64_t>::max();
    const double guess = std::ceil(static_cast<double>(groupColumn + 1) * last / width);
    std::int64_t next = guess > static_cast<double>(a + 1) ? static_cast<std::int64_t>(guess) : a + 1;
    while (next > a + 1 && column(next - 1) > groupColumn) --next;
    while (column(next) <= groupColumn) ++next;
    return next;
  }
};

}  // namespace

void DataVisualizer::generateSpotsLinear(std::span<const double> values, std::int64_t count, std::int64_t start,
                                         std::int64_t end, std::span<const int> cursorBins, const XFunction& x,
                                         int width, Spots& points, Spots& cursorPoints) {
  const LinearColumns columns(end, width);
  const auto column = [&columns](std::int64_t a) { return columns.column(a); };
  const auto groupEnd = [&columns](std::int64_t a, std::int64_t groupColumn) {
    return columns.groupEnd(a, groupColumn);
  };
  buildSpots(values, count, start, end, cursorBins, x, width, column, groupEnd, points, cursorPoints);
}

void DataVisualizer::generateSpotsLinearOfSeries(std::int64_t count, std::int64_t start, std::int64_t end,
                                                 const XFunction& x, int width, const ValueFunction& value,
                                                 const ExtremesFunction& extremes, std::span<Spots* const> points) {
  if (count <= 0 || points.empty()) return;
  const int series = static_cast<int>(points.size());
  const auto pointAt = [&](int s, std::int64_t i) { return PwSpot{x(start + i), value(s, i)}; };

  if (end <= 4 * static_cast<std::int64_t>(std::max(width, 0))) {
    for (int s = 0; s < series; ++s) {
      Spots& list = *points[static_cast<size_t>(s)];
      list.reserve(list.size() + static_cast<size_t>(count));
      for (std::int64_t i = 0; i < count; ++i) list.push_back(pointAt(s, i));
    }
    return;
  }

  // The groups of buildSpots: a group's first point, then the points of the column of the
  // index after it; each keeps its first point and, in the order of their indexes, its lowest,
  // highest and last (each once, the first point never twice).
  const LinearColumns columns(end, width);
  std::vector<RunExtremes> runs(static_cast<size_t>(series));
  std::int64_t i = 0;
  while (i < count) {
    const std::int64_t first = i++;
    if (i >= count) {
      for (int s = 0; s < series; ++s) points[static_cast<size_t>(s)]->push_back(pointAt(s, first));
      break;
    }
    const std::int64_t stop = std::min(count, columns.groupEnd(start + i, columns.column(start + i)) - start);
    extremes(first, stop, runs);
    for (int s = 0; s < series; ++s) {
      Spots& list = *points[static_cast<size_t>(s)];
      list.push_back(pointAt(s, first));
      const RunExtremes& run = runs[static_cast<size_t>(s)];
      std::array<std::int64_t, 3> kept{run.lowest, run.highest, stop - 1};
      std::sort(kept.begin(), kept.end());
      for (size_t k = 0; k < kept.size(); ++k) {
        if (kept[k] != first && (k == 0 || kept[k] != kept[k - 1])) list.push_back(pointAt(s, kept[k]));
      }
    }
    i = stop;
  }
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
  // Any column rule: each next index is asked for its column.
  const std::int64_t last = start + std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(values.size()));
  const auto groupEnd = [&column, last](std::int64_t a, std::int64_t groupColumn) {
    std::int64_t next = a + 1;
    while (next < last && column(next) == groupColumn) ++next;
    return next;
  };
  buildSpots(values, count, start, end, cursorBins, x, width, column, groupEnd, points, cursorPoints);
}

}  // namespace quorvane::ui
