/*
 * Picks axis intervals, walks the grid values they produce, and formats numbers for display. An
 * interval from getEfficientInterval can be coarsened by boundedInterval and then walked by
 * iterateThroughAxis, which gets its start from getBestInitialIntervalValue. An unusable interval
 * raises no error on the way: NaN passes through boundedInterval unchanged and ends as an empty
 * list. The functions share no mutable state.
 */
#include "app/chart/chart_utils.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace quorvane::chart {
namespace {

std::string shortestFixed(double value) {
  // 400 characters hold any finite double in positional form, including the long run of zeros of
  // the tiniest ones.
  std::array<char, 400> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (res.ec != std::errc()) return "NaN";
  return std::string(buf.data(), res.ptr);
}

// Expects an input of at least 1, or a non-finite one, which it returns as is. The digit count of
// the whole part gives the power of ten, and the leading value picks the step: 234 has three
// digits, so 2.34 becomes 2 and the result is 200, while 270 gives 500.
double roundAboveOne(double input) {
  if (!std::isfinite(input)) return input;
  std::array<char, 400> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::trunc(input), std::chars_format::fixed, 0);
  const int digits = res.ec == std::errc() ? static_cast<int>(res.ptr - buf.data()) : 1;
  const double scale = std::pow(10.0, digits - 1);
  const double scaled = input / scale;
  if (scaled >= 7.6) return scale * 10;
  if (scaled >= 2.6) return scale * 5;
  if (scaled >= 1.6) return scale * 2;
  return scale;
}

// Shifts the first two significant digits before the decimal point, rounds there and shifts back:
// 0.0034 has two leading zeros, becomes 34, rounds to 50 and returns 0.005. Zero, negative and
// very tiny inputs come back unchanged.
double roundBelowOne(double input) {
  if (input < 0.000001) return input;
  const std::string text = shortestFixed(input);
  int zeros = 0;
  // Starts at index 2 to skip the "0." that a value below 1 begins with.
  for (size_t i = 2; i < text.size() && text[i] == '0'; ++i) ++zeros;
  int decimals = zeros + 2;
  const int available = static_cast<int>(text.size()) - 2;
  if (decimals > available) decimals = available;
  const double factor = std::pow(10.0, decimals);
  return roundAboveOne(input * factor) / factor;
}

// Fixed notation with one decimal of a non-negative finite value, an exact tie rounding up.
std::string oneDecimal(double magnitude) {
  const double quarters = magnitude * 4;
  std::array<char, 400> buf{};
  // An odd number of quarters means a fraction of exactly .25 or .75, the only ties at one decimal
  // a double can hold. 1.25 gives 5 quarters and becomes (12 + 1) / 10 = 1.3.
  if (std::isfinite(quarters) && quarters == std::floor(quarters) && std::fmod(quarters, 2.0) == 1.0) {
    // x.x5 exactly: printf rounds half to even, the display rounds up.
    magnitude = (std::floor(magnitude * 10) + 1) / 10;
  }
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::fixed, 1);
  if (res.ec != std::errc()) return "NaN";
  return std::string(buf.data(), res.ptr);
}

}  // namespace

QString shortestNumberText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  return QString::fromStdString(shortestFixed(value));
}

double Utils::getEfficientInterval(double axisViewSize, double extent) {
  if (!std::isfinite(axisViewSize)) return std::numeric_limits<double>::quiet_NaN();
  double allowed = std::trunc(axisViewSize / 40);
  if (allowed < 1) allowed = 1;
  // An extent of 0 would otherwise give an interval of 0, which the axis walk refuses.
  if (extent == 0) return 1;
  // 200 pixels allow 5 intervals, so an extent of 117 gives 23.4, rounded to 20.
  const double interval = extent / allowed;
  return allowed > 2 ? roundInterval(interval) : interval;
}

double Utils::boundedInterval(double interval, double extent, double axisViewSize) {
  if (!std::isfinite(interval) || !(interval > 0) || !std::isfinite(extent) || !std::isfinite(axisViewSize))
    return interval;
  const double allowed = std::max(1.0, axisViewSize) * kMaxValuesPerPixel;
  const double count = std::fabs(extent) / interval;
  if (!(count > allowed)) return interval;
  // Multiplying by a whole number keeps the values on the original grid: 100 pixels allow 200
  // values, so an extent of 1000 at interval 1 is walked at interval 5.
  return interval * std::ceil(count / allowed);
}

double Utils::roundInterval(double input) {
  if (input < 1) return roundBelowOne(input);
  return roundAboveOne(input);
}

double Utils::getBestInitialIntervalValue(double min, double max, double interval, double baseline) {
  double mod = std::fmod(baseline - min, interval);
  // fmod keeps the sign of its first operand, so a baseline below min needs one interval added.
  // With baseline 0, min 3 and interval 5, -3 becomes 2 and the first grid value is 5.
  if (mod < 0) mod += std::fabs(interval);
  // When the next grid value would not lie before max, min itself is returned even if it is off
  // the grid.
  if (std::fabs(max - min) > mod && mod != 0) return min + mod;
  return min;
}

QString Utils::formatNumber(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  std::string text;
  const char* suffix = "";
  if (std::isinf(magnitude)) {
    text = "Infinity";
  } else if (magnitude >= 1e9) {
    text = oneDecimal(magnitude / 1e9);
    suffix = "B";
  } else if (magnitude >= 1e6) {
    text = oneDecimal(magnitude / 1e6);
    suffix = "M";
  } else if (magnitude >= 1e3) {
    text = oneDecimal(magnitude / 1e3);
    suffix = "K";
  } else {
    text = oneDecimal(magnitude);
  }
  // Must run before the suffix is appended: 2000 becomes "2.0", then "2", then "2K".
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return QString::fromStdString((negative ? "-" : "") + text + suffix);
}

BorderSide Utils::normalizeBorderSide(const std::optional<BorderSide>& side, double width) {
  if (!side) return BorderSide{Qt::black, 0};
  BorderSide result = *side;
  if (result.width > width / 2) result.width = width / 2;
  return result;
}

QPointF Utils::calculateRotationOffset(QSizeF) { return {0, 0}; }

std::vector<double> AxisChartHelper::iterateThroughAxis(double min, double max, double baseline, double interval,
                                                        bool minIncluded, bool maxIncluded) {
  std::vector<double> values;
  if (!std::isfinite(interval) || interval <= 0 || !std::isfinite(min) || !std::isfinite(max) ||
      !std::isfinite(baseline))
    return values;
  const double initial = Utils::getBestInitialIntervalValue(min, max, interval, baseline);
  const bool minOnGrid = initial == min;
  // An excluded end is dropped only when it is a grid value: 0 to 9 by 3 with both ends excluded
  // yields 3 and 6. An off-grid end is simply not added.
  const double first = (!minIncluded && minOnGrid) ? initial + interval : initial;
  const double steps = std::trunc((max - min) / interval);
  const bool maxOnGrid = initial + steps * interval == max;
  const double last = (!maxIncluded && maxOnGrid) ? max - interval : max;

  if (minIncluded && !minOnGrid) values.push_back(min);
  // The walk ends where the value passes the last one, stops advancing (an interval lost in
  // the value's precision) or has taken more steps than the extent holds.
  const double limit = last + interval / 100000;
  const double maxSteps = std::max(0.0, steps) + 2;
  double v = first;
  // The small slack in the limit absorbs the error of repeated addition: three steps of 0.1 sum to
  // slightly more than 0.3, yet still count as reaching it.
  for (double taken = 0; v <= limit && taken < maxSteps && values.size() < kMaxValues; ++taken) {
    values.push_back(v);
    const double next = v + interval;
    if (!(next > v)) break;
    v = next;
  }
  if (maxIncluded && !maxOnGrid && values.size() < kMaxValues) values.push_back(max);
  return values;
}

QColor darken(const QColor& color, int percent) {
  const double f = 1 - percent / 100.0;
  auto scale = [f](int c) {
    const int v = static_cast<int>(std::lround(c * f));
    // A percent above 100 would give negative channels and a negative percent could exceed 255, so
    // both are clamped.
    return v < 0 ? 0 : (v > 255 ? 255 : v);
  };
  QColor rgb = color.toRgb();
  return QColor(scale(rgb.red()), scale(rgb.green()), scale(rgb.blue()), rgb.alpha());
}

}  // namespace quorvane::chart
