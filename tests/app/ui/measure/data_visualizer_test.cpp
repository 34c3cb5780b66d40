/*
 * Checks how a long series is thinned to a few points per pixel column without losing its
 * envelope. A value's column is trunc(index / (end - 1) * width), and a thinned group keeps its
 * first, lowest, highest and last value plus those under cursors. Small tables fix the exact
 * points; larger random series are compared with numpy, with the column rule asked index by index,
 * and with the variant that reads values through functions. Outputs are appended to, so a series
 * can be thinned in chunks that share one end.
 */
#include "app/ui/measure/data_visualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/native/dsp/python_reference.h"

namespace quorvane::ui {
namespace {

using chart::PwSpot;
using Spots = std::vector<PwSpot>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// With x equal to the index, a point can be traced back to its value and its column.
double indexX(std::int64_t a) { return static_cast<double>(a); }

// One row of the thinning table: the input values, the width and the cursor bins, then the points
// and cursor spots expected from them.
struct ThinCase {
  std::string name;
  std::vector<double> values;
  int width;
  std::vector<int> bins;
  Spots points;
  Spots cursors;
};

// Width 1 thins anything above four values: indexes 0 .. n-2 share column 0, the last is column 1.
TEST(DataVisualizerTest, LinearThinningCases) {
  const std::vector<ThinCase> cases = {
      {"no values", {}, 720, {0}, {}, {}},
      {"one value, cursor on it", {7}, 720, {0}, {{0, 7}}, {{0, 7}}},
      {"whole copy reports a doubled bin twice", {1, 2, 3}, 720, {1, 1, 5}, {{0, 1}, {1, 2}, {2, 3}}, {{1, 2}, {1, 2}}},
      {"equal values keep first and last", {1, 1, 1, 1, 1, 1}, 1, {}, {{0, 1}, {4, 1}, {5, 1}}, {}},
      {"cursor inside a group survives", {0, 1, 2, 3, 4, 5}, 1, {2}, {{0, 0}, {2, 2}, {4, 4}, {5, 5}}, {{2, 2}}},
      {"cursor on a group's first point", {0, 1, 2, 3, 4, 5}, 1, {0}, {{0, 0}, {4, 4}, {5, 5}}, {{0, 0}}},
      {"doubled bin once, later bins matched",
       {0, 3, 1, -2, 4, 7},
       1,
       {2, 2, 4},
       {{0, 0}, {2, 1}, {3, -2}, {4, 4}, {5, 7}},
       {{2, 1}, {4, 4}}},
      {"lowest before highest in x", {0, -5, 9, 1, 2, 3}, 1, {}, {{0, 0}, {1, -5}, {2, 9}, {4, 2}, {5, 3}}, {}},
      {"ties keep the earliest", {0, 9, 9, -1, -1, 3}, 1, {}, {{0, 0}, {1, 9}, {3, -1}, {4, -1}, {5, 3}}, {}},
      {"not a number is never an extreme",
       {kNaN, 1, 5, -2, kNaN, 0},
       1,
       {},
       {{0, kNaN}, {2, 5}, {3, -2}, {4, kNaN}, {5, 0}},
       {}},
      {"negative bins are skipped", {0, 1, 2, 3, 4, 5}, 1, {-1, 3}, {{0, 0}, {3, 3}, {4, 4}, {5, 5}}, {{3, 3}}},
  };
  // In the NaN row a group's first and last values are kept even though they are NaN. That row can
  // only match if comparing two spots counts NaN as equal to NaN.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spots points{{-1, -1}}, cursors;  // appended to, never cleared
    const auto n = static_cast<std::int64_t>(c.values.size());
    DataVisualizer::generateSpotsLinear(c.values, n, 0, n, c.bins, indexX, c.width, points, cursors);
    Spots expected{{-1, -1}};
    expected.insert(expected.end(), c.points.begin(), c.points.end());
    EXPECT_EQ(points, expected);
    EXPECT_EQ(cursors, c.cursors);
  }
}

// 4 * 720 is 2880: that many values are copied whole, and one more starts the thinning.
TEST(DataVisualizerTest, FourPointsPerColumnIsTheThinningThreshold) {
  for (int n : {2880, 2881}) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = std::sin(i * 0.37) + (i % 3);
    Spots points, cursors;
    DataVisualizer::generateSpotsLinear(v, n, 0, n, {}, indexX, 720, points, cursors);
    if (n == 2880) {
      EXPECT_EQ(points.size(), 2880u);
    } else {
      EXPECT_LT(points.size(), 2881u);
    }
  }
}

// The x and the column of a value come from its absolute index: a chunk at an offset lands where
// the whole series would put it.
TEST(DataVisualizerTest, ChunksAppendLikeTheWholeSeries) {
  std::mt19937 rng(3);
  std::normal_distribution<double> d;
  std::vector<double> v(20000);
  for (auto& x : v) x = d(rng);
  const auto n = static_cast<std::int64_t>(v.size());
  Spots whole, chunked, none;
  DataVisualizer::generateSpotsLinear(v, n, 0, n, {}, indexX, 720, whole, none);
  // Chunk edges on column boundaries: column(a) = trunc(a / (n - 1) * 720).
  std::int64_t cut = 0;
  while (static_cast<std::int64_t>(static_cast<double>(cut) / (n - 1) * 720) < 300) ++cut;
  // The cut is index 8333, the first one of column 300 (8333 / 19999 * 720 is just over 300). A
  // cut inside a column would split its group, and each half would add a first and a last point of
  // its own. Both chunks are longer than 2880 values, so both are thinned.
  DataVisualizer::generateSpotsLinear(std::span(v).first(static_cast<std::size_t>(cut)), cut, 0, n, {}, indexX, 720,
                                      chunked, none);
  // The second chunk passes its offset as start but keeps the whole length as end, so its columns
  // have the same width as the first chunk's.
  DataVisualizer::generateSpotsLinear(std::span(v).subspan(static_cast<std::size_t>(cut)), n - cut, cut, n, {}, indexX,
                                      720, chunked, none);
  EXPECT_EQ(chunked, whole);
}

TEST(DataVisualizerTest, SineKeepsItsEnvelopeInEveryColumn) {
  const int n = 100000;  // about 3.5 periods per column of 720
  std::vector<double> v(n);
  // Samples lie 2π / 38.7, about 0.162 rad, apart, so one falls within 0.081 rad of each crest.
  // Its value is at least cos(0.081), about 0.997, which leaves room for the 0.99 asked below.
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = std::sin(2 * M_PI * i / 38.7);
  Spots points, cursors;
  DataVisualizer::generateSpotsLinear(v, n, 0, n, {}, indexX, 720, points, cursors);
  // The last index alone lands in column 720, hence 721 slots. The starting values make a column
  // without points fail both checks.
  std::vector<double> lo(721, 10), hi(721, -10);
  for (const auto& p : points) {
    auto c = static_cast<std::size_t>(p.x / (n - 1) * 720);
    lo[c] = std::min(lo[c], p.y);
    hi[c] = std::max(hi[c], p.y);
  }
  for (std::size_t c = 0; c < 720; ++c) {
    EXPECT_LT(lo[c], -0.99) << c;
    EXPECT_GT(hi[c], 0.99) << c;
  }
  // Strictly rising x also shows that a value which is both first and lowest, for example, is
  // added once.
  for (std::size_t k = 1; k < points.size(); ++k) ASSERT_LT(points[k - 1].x, points[k].x) << k;
}

// Per column min, max and count of a random series, computed by numpy with the same column rule.
const char* kColumnScript = R"PY(
import sys, warnings, numpy as np
warnings.simplefilter("ignore")
data = np.fromfile(sys.argv[1], dtype=np.float64)
log = data[0] > 0.5
v = data[1:]
n = len(v)
a = np.arange(n, dtype=np.float64)
if log:
    col = np.trunc(np.log(np.maximum(a, 1.0)) / np.log(n - 1.0) * 720.0).astype(int)
else:
    col = np.trunc(a / (n - 1.0) * 720.0).astype(int)
out = np.full((721, 3), np.nan)
for c in range(721):
    s = v[col == c]
    out[c, 2] = len(s)
    if len(s):
        out[c, 0] = np.nanmin(s)
        out[c, 1] = np.nanmax(s)
out.astype(np.float64).tofile(sys.argv[2])
)PY";

// Compares the extremes kept in each column with numpy's for the same values, for linear and
// logarithmic columns.
TEST(DataVisualizerTest, ColumnsKeepTheExtremesOfAReference) {
  if (!brelix::testing::ReferencePythonAvailable()) GTEST_SKIP() << "no numpy";
  for (bool log : {false, true}) {
    SCOPED_TRACE(log ? "log columns" : "linear columns");
    const int n = 100000;
    std::mt19937 rng(log ? 11 : 7);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> v(n);
    for (auto& x : v) x = d(rng);
    // The scattered NaN values must not hide an extreme; the reference skips them with nanmin and
    // nanmax.
    for (int k = 50; k < n; k += 997) v[static_cast<std::size_t>(k)] = kNaN;
    std::vector<int> bins = {1, 5000, 5001, 77777};
    Spots points, cursors;
    if (log) {
      DataVisualizer::generateSpotsLog(v, n, n, bins, indexX, points, cursors);
    } else {
      DataVisualizer::generateSpotsLinear(v, n, 0, n, bins, indexX, 720, points, cursors);
    }
    // The first number tells the script which column rule to use; the series follows it.
    std::vector<double> input{log ? 1.0 : 0.0};
    input.insert(input.end(), v.begin(), v.end());
    auto ref = brelix::testing::RunReferenceScript(kColumnScript, input);
    ASSERT_TRUE(ref && ref->size() == 721 * 3);

    // At most four points per column and one per cursor: 2888 here.
    EXPECT_LE(points.size(), 721u * 4 + bins.size());
    ASSERT_EQ(cursors.size(), bins.size());
    for (std::size_t k = 0; k < bins.size(); ++k) EXPECT_EQ(cursors[k], (PwSpot{double(bins[k]), v[bins[k]]}));

    // Repeats the script's rule. In the logarithmic one the index is raised to at least 1, since
    // log(0) has no finite value.
    auto columnOf = [&](double x) {
      const double a = x;
      return static_cast<std::size_t>(log ? std::trunc(std::log(std::max(a, 1.0)) / std::log(n - 1.0) * 720)
                                          : std::trunc(a / (n - 1.0) * 720));
    };
    // NaN marks a column that has no numeric point yet.
    std::vector<double> lo(721, kNaN), hi(721, kNaN);
    for (const auto& p : points) {
      if (std::isnan(p.y)) continue;
      auto c = columnOf(p.x);
      lo[c] = std::isnan(lo[c]) ? p.y : std::min(lo[c], p.y);
      hi[c] = std::isnan(hi[c]) ? p.y : std::max(hi[c], p.y);
    }
    // A column's values form one group when it and the column before it hold two values or more;
    // columns of a single value join the next group, where every value of the sparse end is kept.
    double prevCount = 2;
    int checked = 0;
    for (std::size_t c = 0; c < 721; ++c) {
      const double count = (*ref)[c * 3 + 2];
      // Empty columns leave prevCount alone, so it describes the last column that held values.
      // They are common at the logarithmic low end: index 1 is in column 0 and index 2 already in
      // column 43.
      if (count == 0) continue;
      if (count >= 2 && prevCount >= 2) {
        EXPECT_EQ(lo[c], (*ref)[c * 3]) << "column " << c;
        EXPECT_EQ(hi[c], (*ref)[c * 3 + 1]) << "column " << c;
        ++checked;
      }
      prevCount = count;
    }
    // Linear columns 0 to 719 hold two or more values each and are all checked, 720 in total;
    // column 720 holds only the last value and is left out.
    EXPECT_GT(checked, log ? 300 : 719);
    if (log) {
      // Index 0 and 1 share column 0, and the sparse low end keeps every value.
      for (int k = 0; k < 30; ++k) EXPECT_EQ(points[static_cast<std::size_t>(k)], (PwSpot{double(k), v[k]})) << k;
      EXPECT_EQ(columnOf(1), 0u);
    }
    for (std::size_t k = 1; k < points.size(); ++k) ASSERT_LT(points[k - 1].x, points[k].x) << k;
  }
}

// The linear columns find where a column ends from the rule's inverse; asking the rule for the
// column of every index must give the same points, whatever the lengths, offsets and widths.
TEST(DataVisualizerTest, LinearColumnEndsMatchTheRuleAskedForEveryIndex) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-1, 1);
  // n values are given, beginning at index start of a series that is end long. The rows include
  // one value above the threshold (5 at width 1, 4097 at width 1024), chunks at the front and the
  // back of a long series, and width 0, where every index falls in column 0.
  const struct {
    std::int64_t n, start, end;
    int width;
  } cases[] = {
      {5, 0, 5, 1},
      {1000, 0, 1000, 3},
      {4097, 0, 4097, 1024},
      {65536, 0, 1 << 20, 720},
      {65536, 65536, 1 << 20, 720},
      {100001, 0, 100001, 719},
      {30000, 123457, 9999991, 97},
      {9, 0, 1000000, 720},
      {20000, 0, 172800000, 720},
      {20000, 172780000, 172800000, 720},
      {3000, 0, 3000, 0},
      {50000, 7, 50007, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " values from " + std::to_string(c.start) + " of " + std::to_string(c.end) +
                 ", width " + std::to_string(c.width));
    std::vector<double> v(static_cast<std::size_t>(c.n));
    for (auto& x : v) x = d(rng);
    for (std::size_t k = 3; k < v.size(); k += 611) v[k] = kNaN;
    // Ascending, with a negative bin, a doubled one, the last value and one past the end.
    const std::vector<int> bins = {
        -2, 0, 1, 1, static_cast<int>(c.n / 2), static_cast<int>(c.n - 1), static_cast<int>(c.n + 3)};
    // Keeps the divisor at 1 for a series of one value, where end - 1 would be 0.
    const double last = c.end > 1 ? static_cast<double>(c.end - 1) : 1.0;
    const int width = c.width;
    const DataVisualizer::ColumnFunction column = [last, width](std::int64_t a) {
      // Dividing first and multiplying afterwards matters: another order can round differently and
      // move an index at a column's edge into its neighbour.
      return static_cast<std::int64_t>(static_cast<double>(a) / last * width);
    };
    Spots points, cursors, everyPoints, everyCursors;
    DataVisualizer::generateSpotsLinear(v, c.n, c.start, c.end, bins, indexX, c.width, points, cursors);
    DataVisualizer::_generateSpotsLinearWithXPosGenerator(v, c.n, c.start, c.end, bins, indexX, c.width, column,
                                                          everyPoints, everyCursors);
    EXPECT_EQ(points, everyPoints);
    EXPECT_EQ(cursors, everyCursors);
  }
}

// Series read through a value and an extremes function give the points generateSpotsLinear
// gives their arrays, thinned or not, at any offset, with ties and constant runs.
TEST(DataVisualizerTest, SeriesThroughFunctionsThinLikeTheirValues) {
  std::mt19937 rng(9);
  const struct {
    std::int64_t n, start, end;
    int width;
  } cases[] = {
      {1, 0, 1, 720},           {2880, 0, 2880, 720},
      {2881, 0, 2881, 720},     {5, 0, 5, 1},
      {1000, 0, 1000, 3},       {65536, 65536, 1 << 20, 720},
      {100001, 0, 100001, 719}, {30000, 123457, 9999991, 97},
      {9, 0, 1000000, 720},     {20000, 172780000, 172800000, 720},
      {3000, 0, 3000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " values from " + std::to_string(c.start) + " of " + std::to_string(c.end) +
                 ", width " + std::to_string(c.width));
    // Values that tie often, values that hardly do, and one value throughout.
    std::uniform_int_distribution<int> few(-2, 2);
    std::normal_distribution<double> many;
    // The third series keeps the 4.5 it is filled with, so its lowest and highest value tie
    // everywhere.
    std::vector<std::vector<double>> series(3, std::vector<double>(static_cast<std::size_t>(c.n), 4.5));
    for (auto& v : series[0]) v = few(rng);
    for (auto& v : series[1]) v = many(rng);
    // The index counts from the chunk's own first value: with start at 172780000 it still runs
    // from 0 to 19999.
    const DataVisualizer::ValueFunction value = [&](int s, std::int64_t i) {
      return series[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)];
    };
    // Fills one entry per series with the indexes of the lowest and highest value in from .. to -
    // 1. The run must not be empty, as its first value is the starting candidate. Strict
    // comparisons keep the earliest of equal values, as generateSpotsLinear does. The series hold
    // no NaN; one at the start of a run would stay as both extremes, since every comparison with
    // it is false.
    const DataVisualizer::ExtremesFunction extremes = [&](std::int64_t from, std::int64_t to,
                                                          std::span<DataVisualizer::RunExtremes> runs) {
      for (std::size_t s = 0; s < runs.size(); ++s) {
        runs[s] = {from, from};
        for (std::int64_t i = from + 1; i < to; ++i) {
          if (value(static_cast<int>(s), i) < value(static_cast<int>(s), runs[s].lowest)) runs[s].lowest = i;
          if (value(static_cast<int>(s), i) > value(static_cast<int>(s), runs[s].highest)) runs[s].highest = i;
        }
      }
    };
    std::vector<Spots> got(3, Spots{{-1, -1}});  // appended to, never cleared
    // These point into got, which must not be resized while they are in use.
    std::vector<Spots*> lists{&got[0], &got[1], &got[2]};
    DataVisualizer::generateSpotsLinearOfSeries(c.n, c.start, c.end, indexX, c.width, value, extremes, lists);
    for (std::size_t s = 0; s < 3; ++s) {
      Spots want{{-1, -1}}, cursors;
      // The array version gets no bins, because the variant with functions takes none.
      DataVisualizer::generateSpotsLinear(series[s], c.n, c.start, c.end, {}, indexX, c.width, want, cursors);
      EXPECT_EQ(got[s], want) << "series " << s;
    }
  }
}

}  // namespace
}  // namespace quorvane::ui
