#pragma once
// Interval rules, the axis walk and the short number text shared by the grid painter and the
// side titles, so that a grid line and a title fall on the same values.

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

#include "app/chart/pw_border_data.h"

namespace quorvane::chart {

struct Utils {
  // One interval per 40 pixels of the axis, rounded to 1, 2 or 5 times a power of ten when more
  // than two intervals fit. A view size that is not finite gives NaN, which the axis walk refuses.
  static double getEfficientInterval(double axisViewSize, double extent);
  static double roundInterval(double input);
  // The interval, or a whole multiple of it, so that the values along an axis of this many
  // pixels number at most kMaxValuesPerPixel per pixel: a step far finer than the eye can
  // see costs no more than one it can (the values stay on the same grid).
  static constexpr double kMaxValuesPerPixel = 2;
  static double boundedInterval(double interval, double extent, double axisViewSize);
  // The first grid value (baseline + k * interval) at or above min, or min itself.
  static double getBestInitialIntervalValue(double min, double max, double interval, double baseline);
  // "1.5K", "2.5M", "-1.2K", "12.3": one decimal, a tie going to the larger digit.
  static QString formatNumber(double value);
  // No side becomes a black side of width 0; a side wider than half the rod is narrowed to it.
  static BorderSide normalizeBorderSide(const std::optional<BorderSide>& side, double width);
  // Rotation is always 0 here, so the offset is always (0, 0).
  static QPointF calculateRotationOffset(QSizeF size);
};

struct AxisChartHelper {
  // Every value of the axis walk is bounded by this, whatever the interval.
  static constexpr size_t kMaxValues = 100000;
  // The values between min and max on the grid baseline + k * interval, plus min and max where
  // included and off the grid. Refuses (returns nothing for) a non-finite or non-positive
  // interval and non-finite ends.
  static std::vector<double> iterateThroughAxis(double min, double max, double baseline, double interval,
                                                bool minIncluded = true, bool maxIncluded = true);
};

// Red, green and blue each scaled by 1 - percent / 100 and rounded; alpha kept.
QColor darken(const QColor& color, int percent = 40);

// The blue-grey of the default grid line, also the base of other defaults.
inline QColor chartBlueGrey() { return QColor::fromRgba(0xFF607D8Bu); }

// The shortest text that reads back as the same double, in plain positional form.
QString shortestNumberText(double value);

}  // namespace quorvane::chart
