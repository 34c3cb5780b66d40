#pragma once
// PCM bytes of the capture buffer to 32-bit signed samples, each format in its own integer range.

#include <cstdint>

namespace brelix {

// Bytes per sample of a format code: 0 -> 1, 2 -> 3, 3 -> 4, any other -> 2.
uint32_t SampleBytes(int32_t formatCode);

// Converts length / SampleBytes(format) samples into destination: 0 unsigned 8-bit (128 is 0),
// 1 signed 16-bit, 2 signed 24-bit, 3 signed 32-bit, all little-endian. Any other format writes
// nothing. Returns the samples written.
uint32_t ConvertSamples(const uint8_t* bytes, uint32_t length, int32_t* destination, int32_t format);

// Converts the two regions of a buffer half as one run of bytes: a sample whose bytes begin at
// the end of region1 and go on at the start of region2 is joined. Writes at most
// (length1 + length2) / SampleBytes(format) samples; returns how many it wrote.
uint32_t ConvertRegions(const uint8_t* region1, uint32_t length1, const uint8_t* region2, uint32_t length2,
                        int32_t* destination, int32_t format);

}  // namespace brelix
