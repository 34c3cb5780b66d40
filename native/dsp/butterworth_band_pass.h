#pragma once
// Fourth-order Butterworth band-pass filters as cascades of four second-order sections, designed
// by the bilinear transform: the band filters of the octave band lists.

#include "native/dsp/iir_filter_desc.h"

namespace brelix {

// The band-pass over [lower, upper] Hz for the sampling rate in Hz (0 < lower < upper < rate / 2):
// -3 dB at both edges, unit gain at the band's centre (the geometric centre of the prewarped
// edges). Four sections, each numerator 1, 0, -1 (a zero at DC and one at the Nyquist frequency)
// and denominator 1, a1, a2; each section has unit gain at the centre, and the sections are
// ordered by pole radius, the pole nearest the unit circle first. The name and label stay empty.
IirFilterDesc ButterworthBandPass(double lower, double upper, double rate);

}  // namespace brelix
