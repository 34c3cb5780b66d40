#pragma once
// One line of a line chart: its spots (shared between copies), colour, width, dots and the
// carried settings that do not change the drawing (curves, steps, areas). The extreme spots are
// derived from the drawable spots when the line is made.

#include <QColor>
#include <QPointF>
#include <memory>
#include <optional>
#include <vector>

#include "app/chart/chart_callback.h"
#include "app/chart/pw_dot_circle_painter.h"
#include "app/chart/pw_line.h"
#include "app/chart/pw_spot.h"

namespace quorvane::chart {

class LineChartBarData;

using CheckToShowDot = Callback<bool(const PwSpot&, const LineChartBarData&)>;
// (spot, x percentage, line, spot index) -> the dot's painter.
using GetDotPainter = Callback<PwDotCirclePainter(const PwSpot&, double, const LineChartBarData&, int)>;
using CheckToShowSpotLine = Callback<bool(const PwSpot&)>;

const CheckToShowDot& showAllDots();
const CheckToShowSpotLine& showAllSpotsBelowLine();
// The line's colour, radius 4 (or `size`), ring of the colour darkened by 40 per cent, width 1.
PwDotCirclePainter defaultDotPainter(const LineChartBarData& bar, std::optional<double> size = {});
const GetDotPainter& defaultGetDotPainter();

struct PwDotData {
  bool show = true;
  CheckToShowDot checkToShowDot = showAllDots();
  GetDotPainter getDotPainter = defaultGetDotPainter();

  friend bool operator==(const PwDotData&, const PwDotData&) = default;
};

struct PwShadow {
  QColor color = Qt::transparent;
  QPointF offset{};
  double blurRadius = 0;

  friend bool operator==(const PwShadow& a, const PwShadow& b) {
    return a.color == b.color && a.offset == b.offset && sameNumber(a.blurRadius, b.blurRadius);
  }
};

struct LineChartStepData {
  double stepFraction = 0.5;
  friend bool operator==(const LineChartStepData& a, const LineChartStepData& b) {
    return sameNumber(a.stepFraction, b.stepFraction);
  }
};

struct BarAreaSpotsLine {
  bool show = false;
  PwLine pwLineStyle{};
  CheckToShowSpotLine checkToShowSpotLine = showAllSpotsBelowLine();
  bool applyCutOffY = true;
  friend bool operator==(const BarAreaSpotsLine&, const BarAreaSpotsLine&) = default;
};

QColor defaultBarAreaColor();

struct BarAreaData {
  bool show = false;
  QColor color = defaultBarAreaColor();
  BarAreaSpotsLine spotsLine{};
  double cutOffY = 0;
  bool applyCutOffY = false;
  friend bool operator==(const BarAreaData& a, const BarAreaData& b) {
    return a.show == b.show && a.color == b.color && a.spotsLine == b.spotsLine && sameNumber(a.cutOffY, b.cutOffY) &&
           a.applyCutOffY == b.applyCutOffY;
  }
};

class LineChartBarData {
 public:
  using Spots = std::vector<PwSpot>;

  struct Args {
    Spots spots{};
    QColor color = Qt::black;
    double lineWidth = 2;
    PwDotData dots{};
    bool show = true;
    double curveSmoothness = 0.35;
    bool preventCurveOverShooting = false;
    double preventCurveOvershootingThreshold = 10;
    bool isStrokeCapRound = false;
    bool isStrokeJoinRound = false;
    BarAreaData belowBarData{};
    BarAreaData aboveBarData{};
    std::vector<int> showingIndicators{};
    DashArray dashArray{};
    PwShadow shadow{};
    bool isStepLineChart = false;
    LineChartStepData lineChartStepData{};
  };

  LineChartBarData() : LineChartBarData(Args{}) {}
  explicit LineChartBarData(Args args);

  const Spots& spots() const { return *spots_; }
  const std::vector<int>& showingIndicators() const { return showingIndicators_; }

  // Extremes of the spots whose coordinates are both finite (the others are gaps); absent
  // without one. The earliest spot wins a tie.
  const std::optional<PwSpot>& mostLeftSpot() const { return mostLeft_; }
  const std::optional<PwSpot>& mostRightSpot() const { return mostRight_; }
  const std::optional<PwSpot>& mostTopSpot() const { return mostTop_; }
  const std::optional<PwSpot>& mostBottomSpot() const { return mostBottom_; }

  LineChartBarData copyWith(std::optional<Spots> spots, std::optional<std::vector<int>> showingIndicators = {}) const;

  QColor color{};
  double lineWidth{};
  PwDotData dots{};
  bool show{};
  double curveSmoothness{};
  bool preventCurveOverShooting{};
  double preventCurveOvershootingThreshold{};
  bool isStrokeCapRound{};
  bool isStrokeJoinRound{};
  BarAreaData belowBarData{};
  BarAreaData aboveBarData{};
  DashArray dashArray{};
  PwShadow shadow{};
  bool isStepLineChart{};
  LineChartStepData lineChartStepData{};

  friend bool operator==(const LineChartBarData& a, const LineChartBarData& b);

 private:
  void deriveExtremes();

  std::shared_ptr<const Spots> spots_{};
  std::vector<int> showingIndicators_{};
  std::optional<PwSpot> mostLeft_, mostRight_, mostTop_, mostBottom_;
};

}  // namespace quorvane::chart
