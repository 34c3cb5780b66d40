#pragma once
// Frequency weightings of sound levels (A, B, C, D) applied to octave band powers.

#include <cstdint>

#include "native/dsp/qel_octave_freq_list.h"

namespace brelix {

// Weighting codes as the program numbers them.
enum AcousticWeighting : int32_t {
  kWeightingNone = 0,
  kWeightingA = 1,
  kWeightingB = 2,
  kWeightingC = 3,
  kWeightingD = 4,
};

// The weighting of code at f Hz in dB; 0 dB for codes other than A, B, C, D.
double WeightingDecibels(int32_t code, float f);

// The weighting as a power ratio (10^(dB/10)) or, with powerRatio false, an amplitude ratio.
double WeightingGain(int32_t code, float f, bool powerRatio);

// Multiplies bands[0 ... last - first] (powers of bands first ... last of list) by the power gain
// of the weighting at each band's centre. Codes 0 and -1, codes above 7 and last < first change
// nothing.
void ApplyBandWeighting(float* bands, const QelOctaveFreqList& list, int32_t first, int32_t last, int32_t weighting);

}  // namespace brelix
