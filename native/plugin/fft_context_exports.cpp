// The FFT analysis exports of the C interface.
#include "native/dsp/fft_context.h"
#include "native/include/brelix_plugin.h"

BRELIX_EXPORT FFTContext* CreateFFTContext(int32_t lines, double sampleRate, const char* unit, int32_t windowType,
                                           int32_t spectrumType, int32_t spectrumUnit, int32_t calculusType,
                                           int32_t recognizePeak) {
  return brelix::NewFFTContext(lines, sampleRate, unit, windowType, spectrumType, spectrumUnit, calculusType,
                               recognizePeak);
}

BRELIX_EXPORT void CalculateFFT(FFTContext* context) { brelix::CalculateFrame(context); }

BRELIX_EXPORT void ReleaseFFTContext(FFTContext* context) { brelix::DeleteFFTContext(context); }
