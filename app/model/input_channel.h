#pragma once
#include "app/model/json.h"
#include "app/model/sensitivity.h"

namespace quorvane {

// One input of a sensor source.
class InputChannel {
 public:
  bool enabled = true;
  Sensitivity sensitivity;  // digital input {1, 1.0, ""}, no transducer

  // {"sensitivity", "enabled"}
  Json toMap() const;
  // Resets to the defaults, then reads each key when present. Throws JsonError.
  void fromMap(const Json& map);
  InputChannel makeCopy() const;
};

}  // namespace quorvane
