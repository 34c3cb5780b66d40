#pragma once
// Point thinning for the line graphs: a series of values becomes chart points, and above four
// points per pixel column only the points that shape each column are kept (its first, lowest,
// highest and last point, plus every point that carries a cursor). Stateless; every operation
// appends to lists the caller owns.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "app/chart/pw_spot.h"

namespace quorvane::ui {

class DataVisualizer {
 public:
  using Spots = std::vector<chart::PwSpot>;
  // The x of the point of an absolute index (start + local index).
  using XFunction = std::function<double(std::int64_t)>;
  // The pixel column of an absolute index.
  using ColumnFunction = std::function<std::int64_t(std::int64_t)>;

  // Columns proportional to the index: trunc(a / (end - 1) * width), 0 .. width.
  // `cursorBins` are local indexes in ascending order; `end` is the length of the whole series
  // (it decides whether thinning happens and scales the columns).
  static void generateSpotsLinear(std::span<const double> values, std::int64_t count, std::int64_t start,
                                  std::int64_t end, std::span<const int> cursorBins, const XFunction& x, int width,
                                  Spots& points, Spots& cursorPoints);

  // Where a series' first lowest and first highest value lie in a run of its indexes.
  struct RunExtremes {
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
  };
  // The value of series s at a local index.
  using ValueFunction = std::function<double(int s, std::int64_t local)>;
  // Fills extremes[s] for every series over the local indexes [from, to).
  using ExtremesFunction = std::function<void(std::int64_t from, std::int64_t to, std::span<RunExtremes> extremes)>;

  // generateSpotsLinear, without cursors, of several series of count values that share start
  // and end and hold no value that is not a number, read through `value` and `extremes` rather
  // than from arrays: stored samples are thinned without being turned into values first, and
  // one call finds a run's extremes in every series. points[s] gets the points of series s,
  // the same points generateSpotsLinear gives.
  static void generateSpotsLinearOfSeries(std::int64_t count, std::int64_t start, std::int64_t end, const XFunction& x,
                                          int width, const ValueFunction& value, const ExtremesFunction& extremes,
                                          std::span<Spots* const> points);

  // Columns for a logarithmic frequency axis of width 720: trunc(ln(max(a, 1)) / ln(end - 1) * 720),
  // so index 0 and 1 share column 0.
  static void generateSpotsLog(std::span<const double> values, std::int64_t count, std::int64_t end,
                               std::span<const int> cursorBins, const XFunction& x, Spots& points, Spots& cursorPoints);

  // The builder both forward to. Without thinning (end <= 4 * width) every value becomes a point
  // and every cursor bin within the values reports its point.
  static void _generateSpotsLinearWithXPosGenerator(std::span<const double> values, std::int64_t count,
                                                    std::int64_t start, std::int64_t end,
                                                    std::span<const int> cursorBins, const XFunction& x, int width,
                                                    const ColumnFunction& column, Spots& points, Spots& cursorPoints);

  static constexpr int kLogWidth = 720;
};

}  // namespace quorvane::ui
