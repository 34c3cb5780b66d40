#include "native/plugin/core/convert_samples.h"

namespace brelix {

uint32_t SampleBytes(int32_t formatCode) {
  switch (formatCode) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 4;
    default: return 2;
  }
}

uint32_t ConvertSamples(const uint8_t* bytes, uint32_t length, int32_t* destination, int32_t format) {
  const uint32_t n = length / SampleBytes(format);
  switch (format) {
    case 0:
      for (uint32_t i = 0; i < n; ++i) destination[i] = int32_t{bytes[i]} - 128;
      return n;
    case 1:
      for (uint32_t i = 0; i < n; ++i) {
        destination[i] = static_cast<int16_t>(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
      }
      return n;
    case 2:
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* b = bytes + 3 * i;
        uint32_t v = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16);
        destination[i] = static_cast<int32_t>(v << 8) >> 8;  // sign from bit 23
      }
      return n;
    case 3:
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* b = bytes + 4 * i;
        destination[i] = static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                                              (uint32_t{b[3]} << 24));
      }
      return n;
    default:
      return 0;
  }
}

}  // namespace brelix
