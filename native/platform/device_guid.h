#pragma once
// The 16-byte identifier of a capture device, laid out as the Windows GUID record (a 32-bit part,
// two 16-bit parts, eight bytes), because the device's error texts print it in that form.

#include <array>
#include <cstdint>

namespace brelix::platform {

struct DeviceGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  bool isZero() const { return data1 == 0 && data2 == 0 && data3 == 0 && data4 == std::array<uint8_t, 8>{}; }
  friend bool operator==(const DeviceGuid&, const DeviceGuid&) = default;
};

}  // namespace brelix::platform
