/*
 * Builds, runs and frees the record that holds one spectrum analysis. NewFFTContext allocates the
 * arrays and attaches plan and window; CalculateFrame then takes either the single-frame path or
 * the averaged one. Both window the input in place, transform it, apply the calculus factor, scale
 * the result and optionally look for a peak. The averaged path also keeps its running powers and
 * frame counter in the record between calls. DeleteFFTContext undoes it all and also cleans up a
 * half-built record.
 */
#include "native/dsp/fft_context.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "native/dsp/fft_plan_holder.h"
#include "native/dsp/fft_spectrum.h"
#include "native/dsp/peak_recognizer.h"
#include "native/dsp/qel_window.h"
#include "native/dsp/spectrum_unit_names.h"

namespace brelix {
namespace {

// n & (n - 1) clears the lowest set bit, so only powers of two give 0: 1024 & 1023 is 0, but 1000
// & 999 is 992.
bool IsPlannable(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

float* ZeroFloats(std::size_t count) {
  // At least one float is requested because calloc may return null for size 0, which the caller
  // would take for a failed allocation.
  return static_cast<float*>(std::calloc(std::max<std::size_t>(count, 1), sizeof(float)));
}

FFTPlanHolder* PlanOf(FFTContext* context) { return static_cast<FFTPlanHolder*>(context->plan); }
QelWindow* WindowOf(FFTContext* context) { return static_cast<QelWindow*>(context->window); }

void FindPeak(FFTContext* context, int32_t bins, double df) {
  if (context->recognizePeak == 0) return;
  PeakRecognizer recognizer;
  // Without a recognised peak the record keeps the frequency and amplitude of an earlier frame.
  if (RecognizePeak(context->output, bins, context->sampleRate, df, recognizer)) {
    context->recognizedFrequency = recognizer.frequency;
    context->recognizedPeak = recognizer.amplitude;
  }
}

void CalculateOneFrame(FFTContext* context) {
  const int32_t n = context->lines;
  const int32_t bins = n / 2 + 1;
  const double df = context->sampleRate / n;
  // Overwrites the samples with their windowed values, so the caller has to refill input before
  // each frame or the window is applied twice.
  WindowOf(context)->Apply(context->input, n, context->input);
  // No average is kept on this path, so averageBuffer is free to hold the raw complex spectrum.
  PlanOf(context)->Forward(context->input, context->averageBuffer);
  ConvertSpectrum(context->averageBuffer, bins, df, context->calculusType, context->output);
  ScaleSpectrum(context->output, bins, context->windowSum, context->windowSumOfSquares, context->sampleRate,
                context->spectrumUnit);
  FindPeak(context, bins, df);
}

}  // namespace

FFTContext* NewFFTContext(int32_t lines, double sampleRate, const char* unit, int32_t windowType,
                             int32_t spectrumType, int32_t spectrumUnit, int32_t calculusType, int32_t recognizePeak) {
  // Zeroed memory leaves plan and window null and the frame counter at 0, which lets
  // DeleteFFTContext run at any stage below.
  auto* context = static_cast<FFTContext*>(std::calloc(1, sizeof(FFTContext)));
  if (context == nullptr) return nullptr;
  const std::size_t length = static_cast<std::size_t>(std::max(lines, 0));
  context->lines = lines;
  context->input = ZeroFloats(length);
  // A transform of n real samples gives n / 2 + 1 complex bins, which is n + 2 floats: 1024 lines
  // need 513 bins and 1026 floats.
  context->averageBuffer = ZeroFloats(length + 2);
  context->output = ZeroFloats(length + 2);
  context->recognizePeak = recognizePeak;
  context->calculusType = calculusType;

  std::string outputUnit = ConvertedUnitName(unit != nullptr ? unit : "", calculusType);
  if (spectrumType == 0 || spectrumType == 1) outputUnit = SpectrumUnitName(outputUnit, spectrumUnit);
  context->outputUnit = static_cast<char*>(std::malloc(outputUnit.size() + 1));
  if (context->outputUnit != nullptr) std::memcpy(context->outputUnit, outputUnit.c_str(), outputUnit.size() + 1);

  context->windowType = windowType;
  context->spectrumType = spectrumType;
  context->spectrumUnit = spectrumUnit;
  context->sampleRate = sampleRate;
  if (context->input == nullptr || context->averageBuffer == nullptr || context->output == nullptr ||
      context->outputUnit == nullptr) {
    DeleteFFTContext(context);
    return nullptr;
  }
  try {
    if (IsPlannable(lines)) {
      auto* holder = new FFTPlanHolder(false);
      // Stored before Init so that the catch block can free the holder if Init throws.
      context->plan = holder;
      holder->Init(lines, 0, 0);
    }
    std::unique_ptr<QelWindow> window = MakeWindow(windowType);
    if (window) {
      const WindowCoefficients& coefficients = window->Coefficients(lines);
      context->windowSum = coefficients.sum;
      context->windowSumOfSquares = coefficients.sumOfSquares;
      // Ownership moves to the record last; until then the unique_ptr frees the window if
      // Coefficients throws.
      context->window = window.release();
    }
  } catch (const std::bad_alloc&) {
    DeleteFFTContext(context);
    return nullptr;
  }
  return context;
}

void CalculateFrame(FFTContext* context) {
  if (context == nullptr || context->plan == nullptr || context->window == nullptr) return;
  if (context->spectrumType == 0) {
    CalculateOneFrame(context);
  } else if (context->spectrumType == 1) {
    CalculateAveraged(context);
  }
}

void CalculateAveraged(FFTContext* context) {
  if (context == nullptr || context->plan == nullptr || context->window == nullptr) return;
  const int32_t n = context->lines;
  const int32_t bins = n / 2 + 1;
  const int32_t floats = 2 * bins;
  const double df = context->sampleRate / n;
  // A count below 1 averages a single frame rather than none.
  const int32_t count = std::max(context->averageCount, 1);
  const int32_t mode = context->averageMode;
  // Other modes stop after count frames and leave input, output and average as they are;
  // exponential averaging goes on indefinitely.
  if (mode != static_cast<int32_t>(AverageModeCode::kExponential) && context->fftAverageCounter >= count) return;

  float* output = context->output;
  float* average = context->averageBuffer;
  WindowOf(context)->Apply(context->input, n, context->input);
  PlanOf(context)->Forward(context->input, output);
  for (int32_t k = 0; k < bins; ++k) {
    const float re = output[2 * k], im = output[2 * k + 1];
    // The power takes the real slot and the imaginary one is zeroed, so the averaging can run over
    // all floats alike: 3 + 4i becomes 25 and 0.
    output[2 * k] = re * re + im * im;
    output[2 * k + 1] = 0.0f;
  }

  // The index of this frame within the average. With count 4 in exponential mode it runs 0, 1, 2,
  // 3 and then stays at 3.
  const int32_t k = std::clamp(context->fftAverageCounter, 0, count - 1);
  switch (static_cast<AverageModeCode>(mode)) {
    case AverageModeCode::kLinear:
      AverageLinear(average, output, floats, k);
      break;
    case AverageModeCode::kExponential:
      // The weight falls as count grows: count 1 gives about 0.632, count 10 about 0.095.
      AverageExponential(average, output, floats, k, 1.0f - std::exp(-1.0f / static_cast<float>(count)));
      break;
    case AverageModeCode::kPeakHold:
      AveragePeakHold(average, output, floats, k);
      break;
    default:
      break;
  }
  // Capped at count, so endless exponential averaging cannot overflow the counter.
  context->fftAverageCounter = std::min(context->fftAverageCounter + 1, count);

  const float* source = average;
  if (context->calculusType != static_cast<int32_t>(CalculusCode::kNone)) {
    // Powers scale with |F|^2 of the calculus factor.
    for (int32_t b = 0; b < bins; ++b) {
      const CalculusFactor f = CalculusFactorFor(context->calculusType, BinOmega(b, df));
      // Written to output rather than back into average, since the next frame would otherwise
      // multiply the factor in again. A factor of 0 + 2i scales the power by 4.
      output[2 * b] = average[2 * b] * (f.re * f.re + f.im * f.im);
      output[2 * b + 1] = 0.0f;
    }
    source = output;
  }
  ScaleAveragedSpectrum(source, bins, context->windowSum, context->windowSumOfSquares, context->sampleRate,
                        context->spectrumUnit, output);
  FindPeak(context, bins, df);
}

void DeleteFFTContext(FFTContext* context) {
  if (context == nullptr) return;
  delete WindowOf(context);
  if (FFTPlanHolder* holder = PlanOf(context)) {
    holder->Release();
    delete holder;
  }
  // These came from calloc and malloc, so they need free, while window and holder came from new.
  std::free(context->input);
  std::free(context->output);
  std::free(context->averageBuffer);
  std::free(context->outputUnit);
  std::free(context);
}

}  // namespace brelix
