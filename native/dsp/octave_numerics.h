#pragma once
// Small single-precision helpers shared by the octave band lists.

#include <cstdint>

namespace brelix {

// |a - b| < 1e-12: in single precision this is equality for every band frequency.
bool NearlyEqual(float a, float b);
bool NearlyZero(float x);
// (int)(x + 0.5) for x >= 0, (int)(x - 0.5) otherwise.
int32_t RoundHalfAway(float x);

// Index of the value nearest x among count ascending values; a tie picks the upper index.
// Below the first value gives 0, above the last gives count - 1.
int32_t NearestIndex(const float* values, int32_t count, float x);

// x rounded to n significant decimal digits; 0 for x near zero or n <= 0.
float RoundSignificant(float x, int32_t n);

}  // namespace brelix
