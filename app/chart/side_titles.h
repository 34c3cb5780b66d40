#pragma once
// The titles (tick labels) of the chart's four sides.

#include <QString>
#include <optional>

#include "app/chart/axis_side.h"
#include "app/chart/chart_callback.h"
#include "app/chart/chart_text_style.h"

namespace quorvane::chart {

// What a title callback is told about the title it makes. On a log axis min and max are the
// exponents stored in the chart data.
struct TitleMeta {
  double min = 0;
  double max = 0;
  QString formattedValue{};
  AxisSide axisSide = AxisSide::left;
};

// One title as drawn: its text, aligned toward the chart and kept `space` away from it.
struct SideTitle {
  QString text{};
  ChartTextStyle style{.color = Qt::black, .fontSize = 12, .fontWeight = 400};
  double space = 8;

  friend bool operator==(const SideTitle& a, const SideTitle& b) {
    return a.text == b.text && a.style == b.style && sameNumber(a.space, b.space);
  }
};

using GetTitle = Callback<SideTitle(double, const TitleMeta&)>;

// The formatted value with the default style and a gap of 8.
const GetTitle& defaultGetTitle();

struct SideTitles {
  struct Args {
    bool showTitles = false;
    GetTitle getTitlesWidget = defaultGetTitle();
    double reservedSize = 22;
    std::optional<double> interval{};
  };

  SideTitles() : SideTitles(Args{}) {}
  // Throws std::invalid_argument for a zero interval.
  explicit SideTitles(Args args);

  bool showTitles{};
  GetTitle getTitlesWidget{};
  double reservedSize{};
  std::optional<double> interval{};

  // The space the side takes from the chart area.
  double totalReservedSize() const { return showTitles && reservedSize != 0 ? reservedSize : 0; }

  friend bool operator==(const SideTitles& a, const SideTitles& b) {
    return a.showTitles == b.showTitles && a.getTitlesWidget == b.getTitlesWidget &&
           sameNumber(a.reservedSize, b.reservedSize) && sameNumber(a.interval, b.interval);
  }
};

struct AxisTitles {
  double axisNameSize = 16;
  SideTitles sideTitles{};
  bool drawBehindEverything = false;

  friend bool operator==(const AxisTitles& a, const AxisTitles& b) {
    return sameNumber(a.axisNameSize, b.axisNameSize) && a.sideTitles == b.sideTitles &&
           a.drawBehindEverything == b.drawBehindEverything;
  }
};

inline AxisTitles shownAxisTitles(double reservedSize) {
  return AxisTitles{.sideTitles = SideTitles({.showTitles = true, .reservedSize = reservedSize})};
}

struct PwTitlesData {
  bool show = true;
  AxisTitles leftTitles = shownAxisTitles(44);
  AxisTitles topTitles = shownAxisTitles(30);
  AxisTitles rightTitles = shownAxisTitles(44);
  AxisTitles bottomTitles = shownAxisTitles(30);

  const AxisTitles& titlesOf(AxisSide side) const;
  // The total reserved size of a side; nothing at all when the titles are hidden.
  double reservedSize(AxisSide side) const;
  // Whether the side gets a title strip.
  bool showsSide(AxisSide side) const { return reservedSize(side) != 0; }

  friend bool operator==(const PwTitlesData&, const PwTitlesData&) = default;
};

}  // namespace quorvane::chart
