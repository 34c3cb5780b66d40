#pragma once
// The two result families of the analyzer groups; each has its own shown-value map in the
// analysis profile.

#include "app/model/enum_info.h"

namespace quorvane {

enum class AnalyzerGroupType { FFT, CPB };
QUORVANE_ENUM_INFO(AnalyzerGroupType, "FFT", "CPB");

}  // namespace quorvane
