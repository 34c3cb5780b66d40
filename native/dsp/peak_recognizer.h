#pragma once
// Locates the main peak of a spectrum with sub-bin accuracy: the largest bin and its larger
// neighbour are matched against the spectral kernel of a Hann window by bisection.

#include <cstdint>

namespace brelix {

struct PeakRecognizer {
  float frequency = 0.0f;  // Hz
  float amplitude = 0.0f;  // in the spectrum's unit
  int32_t iterations = 12;
};

// Magnitude at bin k of an M-point Hann-windowed sinusoid of angular frequency omega
// (radians per sample).
double KernelMagnitude(int32_t k, int32_t m, double omega);

// Bisects between a (at bin h) and b (at bin c) for the frequency whose kernel ratio
// |K(h)| / |K(c)| equals ratio.
double BisectFrequency(double a, double b, int32_t h, int32_t c, int32_t m, double ratio, int32_t iterations);

// bins: B complex (re, im) pairs. False, with the recognizer untouched, when no bin above 0
// has a positive magnitude.
bool RecognizePeak(const float* bins, int32_t binCount, double sampleRate, double df, PeakRecognizer& recognizer);

}  // namespace brelix
