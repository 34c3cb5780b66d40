#pragma once
#include <cstdint>
#include <string>

namespace quorvane {

// The digital sensitivity of one device channel: `counts` counts of the sample stream stand for
// `value` of `unit` ("" when unknown).
struct BrelixChannel {
  int64_t counts = 1;
  double value = 1.0;
  std::string unit;

  friend bool operator==(const BrelixChannel&, const BrelixChannel&) = default;
};

}  // namespace quorvane
