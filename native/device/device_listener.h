#pragma once
// Receives the captured data: one locked stretch of the capture buffer, in one or two regions.

#include <cstdint>

namespace brelix {

class DeviceListener {
 public:
  virtual ~DeviceListener() = default;
  // On the capture thread while the buffer is locked: must return quickly.
  virtual void OnData(const uint8_t* region1, uint32_t length1, const uint8_t* region2, uint32_t length2,
                      int32_t formatCode) = 0;
};

}  // namespace brelix
