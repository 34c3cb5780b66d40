#pragma once
// The scale of one chart axis. The index is what the settings store.

#include <QString>

namespace quorvane::chart {

enum class AxisMode { linear = 0, log = 1 };

inline QString toString(AxisMode mode) {
  return mode == AxisMode::log ? QStringLiteral("AxisMode.log") : QStringLiteral("AxisMode.linear");
}

}  // namespace quorvane::chart
