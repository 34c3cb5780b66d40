/*
 * Turns raw little-endian PCM into int32_t values, first for one run of bytes and, built on that,
 * for a buffer half that arrives in two pieces. ConvertRegions converts the whole samples of the
 * first piece, joins a split one in a small array, then converts the rest of the second. Nothing
 * is kept between calls, so bytes too few for a last sample are dropped.
 */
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
      // Byte 0 becomes -128, 128 becomes 0 and 255 becomes 127.
      for (uint32_t i = 0; i < n; ++i) destination[i] = int32_t{bytes[i]} - 128;
      return n;
    case 1:
      for (uint32_t i = 0; i < n; ++i) {
        // The cast to int16_t brings in the sign: bytes FF FF join to 65535 and become -1.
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
    default: return 0;
  }
}

uint32_t ConvertRegions(const uint8_t* region1, uint32_t length1, const uint8_t* region2, uint32_t length2,
                        int32_t* destination, int32_t format) {
  const uint32_t b = SampleBytes(format);
  uint32_t written = length1 > 0 ? ConvertSamples(region1, length1, destination, format) : 0;
  const uint32_t tail = length1 % b;
  uint32_t skip = 0;
  // With 3-byte samples and length1 = 7, two samples are whole and tail is 1, so two bytes of
  // region2 complete the third and skip becomes 2.
  if (tail > 0 && length2 >= b - tail) {
    uint8_t joined[4] = {};
    for (uint32_t i = 0; i < tail; ++i) joined[i] = region1[length1 - tail + i];
    for (uint32_t i = tail; i < b; ++i) joined[i] = region2[i - tail];
    written += ConvertSamples(joined, b, destination + written, format);
    skip = b - tail;
  }
  if (length2 > skip) written += ConvertSamples(region2 + skip, length2 - skip, destination + written, format);
  return written;
}

}  // namespace brelix
