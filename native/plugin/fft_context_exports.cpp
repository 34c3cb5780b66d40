// The FFT analysis exports: a context record (laid out in brelix_plugin.h) is created with its
// arrays, plan and window, computes one frame per call and is released once.

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "native/dsp/fft_plan_holder.h"
#include "native/dsp/fft_spectrum.h"
#include "native/dsp/peak_recognizer.h"
#include "native/dsp/qel_window.h"
#include "native/dsp/spectrum_unit_names.h"
#include "native/include/brelix_plugin.h"
#include "native/plugin/context_records.h"

using namespace brelix;

namespace {

bool IsPlannable(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kLineBytes = 64;
// Floats before the spectrum in its array: bin 1, where the passes over the bins start their
// vectors, begins a cache line (and so does bin 1 of the scaled spectrum, half a page on).
constexpr std::size_t kSpectrumLead = 14;
// The amplitude unit's second factor, as the spectrum scaling has it.
constexpr float kSqrt2 = 1.41421356f;

// count zeroed floats (at least one) whose element `lead` begins a cache line, so that the vector
// passes over them never load or store across two lines; the pointer is to that element.
float* NewLineAligned(std::size_t count, std::size_t lead) {
  return new (std::align_val_t{kLineBytes}) float[std::max<std::size_t>(count, 1) + lead]() + lead;
}

void FreeLineAligned(float* values, std::size_t lead) {
  if (values != nullptr) ::operator delete[](values - lead, std::align_val_t{kLineBytes});
}

// The record as made here: the program's part, then the scaling of its unit, worked out once for
// the values it depends on rather than for every frame.
struct FFTRecord : FFTContext {
  SpectrumScale scale;
  int32_t scaleLines = 0;
  int32_t scaleUnit = 0;
  double scaleSampleRate = 0.0;
  double scaleWindowSum = 0.0;
  double scaleWindowSumOfSquares = 0.0;
  bool scaleKnown = false;
  const void* coefficientsWindow = nullptr;
  const WindowCoefficients* coefficients = nullptr;
  PeakSetup peak;
  // Where the one-frame path lets the transform work: the output array (lengthened to hold the
  // plan's work area), which is free until the scaling fills it. The frame then keeps one array
  // fewer in the caches, and the scaling writes lines the transform has just used. Null where
  // the plan uses no work area.
  float* workArea = nullptr;
};

// The scaling of the one-frame path, worked out again only when a value it depends on has changed.
const SpectrumScale& OneFrameScale(FFTContext* context, int32_t bins) {
  FFTRecord& record = *static_cast<FFTRecord*>(context);
  if (!record.scaleKnown || record.scaleLines != context->lines || record.scaleUnit != context->spectrumUnit ||
      record.scaleSampleRate != context->sampleRate || record.scaleWindowSum != context->windowSum ||
      record.scaleWindowSumOfSquares != context->windowSumOfSquares) {
    record.scale = PrepareSpectrumScale(bins, context->windowSum, context->windowSumOfSquares, context->sampleRate,
                                        context->spectrumUnit);
    record.scaleLines = context->lines;
    record.scaleUnit = context->spectrumUnit;
    record.scaleSampleRate = context->sampleRate;
    record.scaleWindowSum = context->windowSum;
    record.scaleWindowSumOfSquares = context->windowSumOfSquares;
    record.scaleKnown = true;
  }
  return record.scale;
}

FFTPlanHolder* PlanOf(FFTContext* context) { return static_cast<FFTPlanHolder*>(context->plan); }
QelWindow* WindowOf(FFTContext* context) { return static_cast<QelWindow*>(context->window); }

void FindPeak(FFTContext* context, int32_t bins, double df, const SquareBlocks* blocks = nullptr) {
  if (context->recognizePeak == 0) return;
  PeakRecognizer recognizer;
  // The recognition's own setup, with the table of its cell tests, worked out again only when the bins or
  // the rates have changed.
  PeakSetup& setup = static_cast<FFTRecord*>(context)->peak;
  if (setup.binCount != bins || setup.sampleRate != context->sampleRate || setup.df != df ||
      setup.iterations != recognizer.iterations) {
    setup = PreparePeakSetup(bins, context->sampleRate, df, recognizer.iterations, true);
  }
  if (RecognizePeak(context->output, setup, recognizer, blocks)) {
    context->recognizedFrequency = recognizer.frequency;
    context->recognizedPeak = recognizer.amplitude;
  }
}

// Up to this many lines the window is applied in the transform's first pass; above, that pass is
// slower by more than a pass of its own over the samples costs.
constexpr int32_t kLargestWindowInTransform = 8192;

// The window's coefficients for the record's lines, looked up again only when the window or the
// lines have changed (the window keeps each length's coefficients until it is destroyed).
const WindowCoefficients& CoefficientsOf(FFTContext* context) {
  FFTRecord& record = *static_cast<FFTRecord*>(context);
  if (record.coefficients == nullptr || record.coefficientsWindow != context->window ||
      record.coefficients->n != context->lines) {
    record.coefficients = &WindowOf(context)->Coefficients(context->lines);
    record.coefficientsWindow = context->window;
  }
  return *record.coefficients;
}

// From this many lines the transform writes the scaled spectrum too, where it can; below, the
// scaling's own pass over bins in the first-level cache costs less than the copy's stores.
constexpr int32_t kSmallestScaledInTransform = 2048;

// Windows input in place and transforms it into out, in one pass where the plan can and that is
// faster. With scaled, the scaled copy is written while the bins leave the transform where the
// plan can: true then. A work area (the record's) is lent to the transform where it is free.
bool WindowAndTransform(FFTContext* context, float* out, const ScaledBins* scaled = nullptr, float* area = nullptr) {
  const int32_t n = context->lines;
  const WindowCoefficients& window = CoefficientsOf(context);
  if (n <= kLargestWindowInTransform && window.hasArray()) {
    if (scaled != nullptr &&
        PlanOf(context)->ForwardWindowedScaled(context->input, window.coefficients.data(), out, *scaled)) {
      return true;
    }
    if (PlanOf(context)->ForwardWindowed(context->input, window.coefficients.data(), out)) return false;
  }
  WindowOf(context)->Apply(context->input, n, context->input);
  if (scaled != nullptr && PlanOf(context)->ForwardWindowedScaled(context->input, nullptr, out, *scaled)) return true;
  if (area != nullptr) {
    PlanOf(context)->ForwardIn(context->input, out, area);
  } else {
    PlanOf(context)->Forward(context->input, out);
  }
  return false;
}

void CalculateOneFrame(FFTContext* context) {
  const int32_t n = context->lines;
  const int32_t bins = n / 2 + 1;
  const double df = context->sampleRate / n;
  const SpectrumScale& scale = OneFrameScale(context, bins);
  float* area = static_cast<FFTRecord*>(context)->workArea;
  const bool calculus = context->calculusType >= 1 && context->calculusType <= 4;
  SquareBlocks blocks;
  // Units that scale float by float are scaled by the transform's own pass over the bins, which
  // also fills the peak search's first pass; bin 0 is scaled here.
  if (n >= kSmallestScaledInTransform && !calculus && scale.known && !scale.squared) {
    const ScaledBins copy{context->output, scale.factor, kSqrt2, scale.timesSqrt2, &blocks};
    if (WindowAndTransform(context, context->averageBuffer, &copy, area)) {
      SpectrumScale first = scale;
      first.binCount = 1;
      ScaleSpectrum(context->averageBuffer, context->output, first);
      FindPeak(context, bins, df, &blocks);
      return;
    }
  } else {
    WindowAndTransform(context, context->averageBuffer, nullptr, area);
  }
  // Otherwise the scaling reads the bins back while they are in the cache, and fills the peak
  // search's first pass on the way; without a calculus step, straight from averageBuffer.
  const float* raw = context->averageBuffer;
  if (calculus) {
    ConvertSpectrum(raw, bins, df, context->calculusType, context->output);
    raw = context->output;
  }
  ScaleSpectrum(raw, context->output, scale, context->recognizePeak != 0 ? &blocks : nullptr);
  FindPeak(context, bins, df, &blocks);
}

void CalculateAveraged(FFTContext* context) {
  const int32_t n = context->lines;
  const int32_t bins = n / 2 + 1;
  const int32_t floats = 2 * bins;
  const double df = context->sampleRate / n;
  // Linear and peak-hold averages end after count frames and keep their result; a count of 0 (or
  // less) asks for an average of no frames, so none is ever computed.
  const int32_t count = context->averageCount;
  const int32_t mode = context->averageMode;
  const bool exponential = mode == static_cast<int32_t>(AverageModeCode::kExponential);
  if (!exponential && context->fftAverageCounter >= count) return;

  float* output = context->output;
  float* average = context->averageBuffer;
  WindowAndTransform(context, output);
  PowerSpectrum(output, bins, output);

  const int32_t k = std::clamp(context->fftAverageCounter, 0, std::max(count - 1, 0));
  switch (static_cast<AverageModeCode>(mode)) {
    case AverageModeCode::kLinear: AverageLinear(average, output, floats, k); break;
    case AverageModeCode::kExponential:
      // Over no frames the weight is the limit 1: the average follows the latest frame.
      AverageExponential(average, output, floats, k,
                         count > 0 ? 1.0f - std::exp(-1.0f / static_cast<float>(count)) : 1.0f);
      break;
    case AverageModeCode::kPeakHold: AveragePeakHold(average, output, floats, k); break;
    default: break;
  }
  context->fftAverageCounter = std::min(context->fftAverageCounter + 1, std::max(count, 0));

  const float* source = average;
  if (context->calculusType != static_cast<int32_t>(CalculusCode::kNone)) {
    // Powers scale with |F|^2 of the calculus factor.
    for (int32_t b = 0; b < bins; ++b) {
      const CalculusFactor f = CalculusFactorFor(context->calculusType, BinOmega(b, df));
      output[2 * b] = average[2 * b] * (f.re * f.re + f.im * f.im);
      output[2 * b + 1] = 0.0f;
    }
    source = output;
  }
  SquareBlocks blocks;
  ScaleAveragedSpectrum(source, bins, context->windowSum, context->windowSumOfSquares, context->sampleRate,
                        context->spectrumUnit, output, context->recognizePeak != 0 ? &blocks : nullptr);
  FindPeak(context, bins, df, &blocks);
}

}  // namespace

// Null when the arrays cannot be allocated. Line counts below 2 or not a power of two give a record
// without a plan, and window codes outside 0..4 one without a window: such a record computes nothing.
BRELIX_EXPORT FFTContext* CreateFFTContext(int32_t lines, double sampleRate, const char* unit, int32_t windowType,
                                           int32_t spectrumType, int32_t spectrumUnit, int32_t calculusType,
                                           int32_t recognizePeak) {
  return records::Guarded<FFTContext*>(nullptr, [&] {
    records::Building<FFTContext, &ReleaseFFTContext> context(new FFTRecord{});
    const std::size_t length = records::CountOf(lines);
    context->lines = lines;
    std::unique_ptr<FFTPlanHolder> holder;
    if (IsPlannable(lines)) {
      holder = std::make_unique<FFTPlanHolder>(false);
      holder->Init(lines, 0, 0);
    }
    context->input = NewLineAligned(length, 0);
    // The raw and the scaled spectrum in one array, the scaled one half a page after a whole
    // number of pages on: the scaling reads one while it writes the other, and with the two a whole
    // number of pages apart the reads would wait for the writes just before them. The scaled one
    // is long enough to hold the transform's work area from bin 1 on, which begins a cache line.
    const std::size_t floats = length + 2;
    const std::size_t areaFloats = holder ? holder->WorkAreaFloats() : 0;
    const std::size_t gap = (kPageBytes + kPageBytes / 2 - floats * sizeof(float) % kPageBytes) % kPageBytes;
    context->averageBuffer =
        NewLineAligned(floats + gap / sizeof(float) + std::max(floats, 2 + areaFloats), kSpectrumLead);
    context->output = context->averageBuffer + floats + gap / sizeof(float);
    if (areaFloats > 0) static_cast<FFTRecord*>(context.get())->workArea = context->output + 2;
    context->recognizePeak = recognizePeak;
    context->calculusType = calculusType;

    std::string outputUnit = ConvertedUnitName(records::TextOrEmpty(unit), calculusType);
    if (spectrumType == 0 || spectrumType == 1) outputUnit = SpectrumUnitName(outputUnit, spectrumUnit);
    context->outputUnit = records::CopyText(outputUnit);

    context->windowType = windowType;
    context->spectrumType = spectrumType;
    context->spectrumUnit = spectrumUnit;
    context->sampleRate = sampleRate;
    context->plan = holder.release();
    std::unique_ptr<QelWindow> window = MakeWindow(windowType);
    if (window) {
      const WindowCoefficients& coefficients = window->Coefficients(lines);
      context->windowSum = coefficients.sum;
      context->windowSumOfSquares = coefficients.sumOfSquares;
      context->window = window.release();
    }
    return context.release();
  });
}

// One frame: the one-frame path for spectrumType 0, the averaged path for 1.
BRELIX_EXPORT void CalculateFFT(FFTContext* context) {
  records::Guarded([&] {
    if (context == nullptr || context->plan == nullptr || context->window == nullptr) return;
    if (context->spectrumType == 0) {
      CalculateOneFrame(context);
    } else if (context->spectrumType == 1) {
      CalculateAveraged(context);
    }
  });
}

BRELIX_EXPORT void ReleaseFFTContext(FFTContext* context) {
  records::Guarded([&] {
    if (context == nullptr) return;
    delete WindowOf(context);
    if (FFTPlanHolder* holder = PlanOf(context)) {
      holder->Release();
      delete holder;
    }
    FreeLineAligned(context->input, 0);
    FreeLineAligned(context->averageBuffer, kSpectrumLead);  // output lies in the same array
    delete[] context->outputUnit;
    delete static_cast<FFTRecord*>(context);
  });
}
