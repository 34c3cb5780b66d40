#pragma once
// The FFT analysis behind the C interface: a context record (laid out in brelix_plugin.h) is
// created with its arrays, plan and window, computes one frame per call and is released once.

#include <cstdint>

#include "native/include/brelix_plugin.h"

namespace brelix {

// Null only when the arrays cannot be allocated. Line counts below 2 or not a power of two
// give a record without a plan, and window codes outside 0..4 one without a window: such a
// record computes nothing.
FFTContext* NewFFTContext(int32_t lines, double sampleRate, const char* unit, int32_t windowType,
                             int32_t spectrumType, int32_t spectrumUnit, int32_t calculusType, int32_t recognizePeak);
// One frame (CalculateFFT): the one-frame path for spectrumType 0, the averaged path for 1.
void CalculateFrame(FFTContext* context);
void CalculateAveraged(FFTContext* context);
void DeleteFFTContext(FFTContext* context);

}  // namespace brelix
