#pragma once
#include "app/model/enum_info.h"

namespace quorvane {

// What a transducer measures.
enum class TransducerMeasureType { accelerate, velocity, displacement, force, pressure, voltage };
// A transducer's input mode.
enum class TransducerInputMode { voltage };

QUORVANE_ENUM_INFO(TransducerMeasureType, "accelerate", "velocity", "displacement", "force", "pressure", "voltage");
QUORVANE_ENUM_INFO(TransducerInputMode, "voltage");

}  // namespace quorvane
