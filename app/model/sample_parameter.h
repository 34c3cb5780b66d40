#pragma once
#include <cstdint>

#include "app/model/analysis_enums.h"

namespace quorvane {

// The capture settings of one acquisition.
struct SampleParameter {
  SampleFormat format = SampleFormat::PCM16;
  int64_t frequency = 0;  // samples per second per channel
};

}  // namespace quorvane
