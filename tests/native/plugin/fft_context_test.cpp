/*
 * Checks the FFT record by feeding it synthetic frames and comparing its spectrum, counters, unit
 * text and recognized peak with values worked out independently. MakeContext creates a record,
 * Feed copies a frame in and runs one calculation, and BinMagnitude reads a bin back. Expected
 * values come from closed formulas for tones placed on whole bins, or from running window,
 * transform, scaling and peak search one after the other. Averaging mode and count are not
 * creation arguments, so averaged tests set them on the record before the first frame.
 */
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/dsp/cpu_features.h"
#include "native/dsp/fft_plan_holder.h"
#include "native/dsp/fft_spectrum.h"
#include "native/dsp/peak_recognizer.h"
#include "native/dsp/qel_window.h"
#include "native/include/brelix_plugin.h"

namespace brelix {
namespace {

constexpr double kPi = std::numbers::pi;

// Lets unique_ptr hand the record back through the plug-in's own release function, also when a
// failed ASSERT leaves the test early.
struct ContextDeleter {
  void operator()(FFTContext* context) const { ReleaseFFTContext(context); }
};
using ContextPtr = std::unique_ptr<FFTContext, ContextDeleter>;

// The defaults give 1 Hz per bin, a rectangular window, one-frame calculation, rms values, no
// calculus and no peak search, so a test names just what it varies.
struct ContextOptions {
  int32_t lines = 1024;
  double sampleRate = 1024.0;
  std::string unit = "m/s^2";
  int32_t windowType = 0;
  int32_t spectrumType = 0;
  int32_t spectrumUnit = 1;
  int32_t calculusType = 0;
  int32_t recognizePeak = 0;
};

ContextPtr MakeContext(const ContextOptions& o) {
  return ContextPtr(CreateFFTContext(o.lines, o.sampleRate, o.unit.c_str(), o.windowType, o.spectrumType,
                                     o.spectrumUnit, o.calculusType, o.recognizePeak));
}

// A whole bin number means a whole number of periods per frame, so with a rectangular window the
// tone stays in its own bin and closed formulas apply.
struct Tone {
  int32_t bin;
  double amplitude;
  double phase;
};

// D + sum A cos(2 pi bin j / n + phase)
std::vector<float> MultiTone(int32_t n, double dc, const std::vector<Tone>& tones) {
  std::vector<float> x(n);
  for (int32_t j = 0; j < n; ++j) {
    double v = dc;
    // The product starts with a double, so bin * j is not formed in int32_t. The sum stays in
    // double and is rounded to float once per sample.
    for (const Tone& t : tones) v += t.amplitude * std::cos(2.0 * kPi * t.bin * j / n + t.phase);
    x[j] = static_cast<float>(v);
  }
  return x;
}

// The frame must not be longer than the record's line count, as the copy is not bounded by it. The
// calculation windows context->input in place; the caller's vector stays intact and can be fed
// again.
void Feed(FFTContext* context, const std::vector<float>& frame) {
  std::copy(frame.begin(), frame.end(), context->input);
  CalculateFFT(context);
}

// Bins are pairs of floats, so bin 64 is floats 128 and 129, and k runs from 0 to lines / 2. The
// magnitude ignores phase and sign.
double BinMagnitude(const FFTContext* context, int32_t k) {
  return std::hypot(static_cast<double>(context->output[2 * k]), static_cast<double>(context->output[2 * k + 1]));
}

// The value a tone of amplitude A shows at its own bin, from the definitions of the units:
// power A^2/2, rms A/sqrt 2, amplitude A, psd (A^2/2)/df (one bin of a rectangular window),
// rmssd its root, esd psd * N/fs.
double ExpectedToneValue(int32_t unit, double a, double df, double duration) {
  // With a = 2, df = 2 and duration = 0.5 the power is 2, rms 1.414, amplitude 2, psd 1, rmssd 1
  // and esd 0.5.
  const double power = a * a / 2.0;
  switch (unit) {
    case 0: return power;
    case 1: return a / std::sqrt(2.0);
    case 2: return a;
    case 3: return power / df;
    case 4: return std::sqrt(power / df);
    case 5: return power / df * duration;
  }
  return 0.0;
}

// The value a constant D shows at bin 0.
double ExpectedDcValue(int32_t unit, double d, double df, double duration) {
  switch (unit) {
    case 0: return d * d;
    case 1: return d;
    // A constant has no factor of one half in its power, but the amplitude unit still multiplies
    // the rms by sqrt 2 at bin 0. For D = 0.75 that shows 1.061.
    case 2: return std::sqrt(2.0) * d;
    case 3: return d * d / df;
    case 4: return d / std::sqrt(df);
    case 5: return d * d / df * duration;
  }
  return 0.0;
}

// Bin 50 is left free on purpose of the layout: it lies between the tones at 10 and 100 and serves
// as the bin that must stay empty.
const std::vector<Tone> kTones = {{10, 2.0, 0.3}, {100, 0.5, -1.1}, {333, 1.25, 2.0}};
constexpr double kDc = 0.75;

TEST(FFTContextTest, EveryUnitOfAMultitoneMatchesItsDefinition) {
  const int32_t n = 1024;
  const double fs = 2048.0, df = fs / n, duration = n / fs;
  const std::vector<float> frame = MultiTone(n, kDc, kTones);
  for (int32_t unit = 0; unit <= 5; ++unit) {
    // One frame, then each averaging mode over four identical frames: a stationary signal must
    // give the same values.
    for (int32_t mode = -1; mode <= 2; ++mode) {
      // Mode -1 stands for the one-frame path. It selects spectrum type 0, and the mode field then
      // gets 0 through the max below, so no negative mode reaches the record.
      ContextOptions options;
      options.sampleRate = fs;
      options.spectrumUnit = unit;
      options.spectrumType = mode < 0 ? 0 : 1;
      ContextPtr context = MakeContext(options);
      ASSERT_NE(context, nullptr);
      context->averageMode = std::max(mode, 0);
      context->averageCount = 4;
      for (int frames = 0; frames < (mode < 0 ? 1 : 4); ++frames) Feed(context.get(), frame);
      const std::string label = "unit " + std::to_string(unit) + " mode " + std::to_string(mode);
      for (const Tone& t : kTones) {
        const double want = ExpectedToneValue(unit, t.amplitude, df, duration);
        EXPECT_NEAR(BinMagnitude(context.get(), t.bin), want, 2e-5 * want) << label << " bin " << t.bin;
      }
      const double dc = ExpectedDcValue(unit, kDc, df, duration);
      EXPECT_NEAR(BinMagnitude(context.get(), 0), dc, 2e-5 * dc) << label;
      EXPECT_NEAR(BinMagnitude(context.get(), 50), 0.0, 1e-4 * dc) << label;
    }
  }
}

// A Hanning window spreads a tone over neighbouring bins, so no single bin holds its power.
// Summing psd * df over seven bins around it restores A^2 / 2: 4.5 for amplitude 3 and 0.02 for
// 0.2.
TEST(FFTContextTest, HanningPsdIntegratesToThePowerOfEachTone) {
  const int32_t n = 4096;
  const double fs = 1000.0, df = fs / n;
  ContextOptions options;
  options.lines = n;
  options.sampleRate = fs;
  options.windowType = 1;
  options.spectrumUnit = 3;
  ContextPtr context = MakeContext(options);
  Feed(context.get(), MultiTone(n, 0.0, {{200, 3.0, 0.4}, {1000, 0.2, 1.0}}));
  for (const auto& [bin, amplitude] : {std::pair{200, 3.0}, std::pair{1000, 0.2}}) {
    double band = 0.0;
    for (int32_t k = bin - 3; k <= bin + 3; ++k) band += BinMagnitude(context.get(), k) * df;
    EXPECT_NEAR(band, amplitude * amplitude / 2.0, 1e-3 * amplitude * amplitude) << bin;
  }
  // esd = psd * N / fs
  options.spectrumUnit = 5;
  ContextPtr esd = MakeContext(options);
  Feed(esd.get(), MultiTone(n, 0.0, {{200, 3.0, 0.4}, {1000, 0.2, 1.0}}));
  // The factor is 4096 / 1000 = 4.096. The bins are ones that carry a tone, because the tolerance
  // is relative to the value itself.
  for (int32_t k : {199, 200, 201, 1000}) {
    EXPECT_NEAR(BinMagnitude(esd.get(), k), BinMagnitude(context.get(), k) * n / fs, 1e-5 * BinMagnitude(esd.get(), k))
        << k;
  }
}

TEST(FFTContextTest, RecordStartsAsDescribed) {
  ContextOptions options;
  options.windowType = 1;
  options.spectrumUnit = 3;
  ContextPtr context = MakeContext(options);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->lines, 1024);
  EXPECT_NE(context->plan, nullptr);
  EXPECT_NE(context->window, nullptr);
  EXPECT_STREQ(context->outputUnit, "(m/s^2)^2/Hz");
  EXPECT_NEAR(context->windowSum, 511.5, 1e-3);  // (n - 1) / 2 for the symmetric Hanning
  // The squares of a symmetric Hanning window sum to 3/8 of n - 1, here 383.625. A periodic window
  // would give 384, well outside the tolerance.
  EXPECT_NEAR(context->windowSumOfSquares, 1023.0 * 3.0 / 8.0, 1e-3);
  EXPECT_EQ(context->averageMode, 0);
  EXPECT_EQ(context->averageCount, 0);
  EXPECT_EQ(context->fftAverageCounter, 0);
  EXPECT_EQ(context->recognizedFrequency, 0.0);
  EXPECT_EQ(context->recognizedPeak, 0.0);
  // 1024 lines have 513 bins, so 1026 floats, and they must read as zero before the first frame.
  for (int i = 0; i < 1026; ++i) ASSERT_EQ(context->output[i], 0.0f);
}

// Psd squares the unit and appends /Hz. Calculus 3 takes one division by seconds out of m/s^2 and
// calculus 4 takes two. Spectrum type 2 shows the plain unit, even with the psd unit selected.
TEST(FFTContextTest, UnitTextFollowsSpectrumTypeUnitAndCalculus) {
  struct Case {
    int32_t spectrumType, spectrumUnit, calculusType;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {0, 3, 0, "(m/s^2)^2/Hz"}, {0, 1, 0, "m/s^2"},  {1, 0, 0, "(m/s^2)^2"},
      {0, 1, 3, "m/s"},          {0, 3, 4, "m^2/Hz"}, {2, 3, 3, "m/s"},
  };
  for (const Case& c : cases) {
    ContextOptions options;
    options.spectrumType = c.spectrumType;
    options.spectrumUnit = c.spectrumUnit;
    options.calculusType = c.calculusType;
    ContextPtr context = MakeContext(options);
    EXPECT_STREQ(context->outputUnit, c.expected) << c.spectrumType << " " << c.spectrumUnit << " " << c.calculusType;
  }
  // A null unit counts as an empty text, so just the suffix of the power unit remains.
  ContextPtr context(CreateFFTContext(64, 100.0, nullptr, 0, 0, 0, 0, 0));
  EXPECT_STREQ(context->outputUnit, "^2");
}

// A frame is computed when the record has a plan, a window and a spectrum type of 0 or 1. The rows
// break one or more of these: line counts without a plan, window types 5 and -1, and type 2 with
// both parts present.
TEST(FFTContextTest, RecordsWithoutPlanOrWindowComputeNothing) {
  struct Case {
    int32_t lines;
    int32_t windowType;
    int32_t spectrumType;
    bool plan;
    bool window;
  };
  // Line counts below 2 get no plan (a one-point transform has no spectrum to scale).
  const std::vector<Case> cases = {
      {1000, 1, 0, false, true}, {1024, 5, 0, true, false}, {1024, -1, 1, true, false}, {0, 1, 0, false, true},
      {-8, 1, 0, false, true},   {1, 1, 0, false, true},    {1024, 1, 2, true, true},
  };
  for (const Case& c : cases) {
    ContextOptions options;
    options.lines = c.lines;
    options.windowType = c.windowType;
    options.spectrumType = c.spectrumType;
    ContextPtr context = MakeContext(options);
    ASSERT_NE(context, nullptr) << c.lines;
    EXPECT_EQ(context->plan != nullptr, c.plan) << c.lines;
    EXPECT_EQ(context->window != nullptr, c.window) << c.lines;
    if (!c.window) {
      EXPECT_EQ(context->windowSum, 0.0);
      EXPECT_EQ(context->windowSumOfSquares, 0.0);
    }
    // A negative line count is treated as 0. The output can still be read for n + 2 floats, so for
    // -8 lines the loop below checks two.
    const int32_t n = std::max(c.lines, 0);
    // Nonzero samples, so that a calculation that did run would leave a trace in the output.
    for (int32_t j = 0; j < n; ++j) context->input[j] = 1.0f + static_cast<float>(j % 7);
    // The averaged row needs a count above 0, or it would stay silent because of the count and not
    // because of the absent window.
    context->averageCount = 2;
    CalculateFFT(context.get());
    for (int32_t i = 0; i < n + 2; ++i) ASSERT_EQ(context->output[i], 0.0f) << c.lines << " [" << i << "]";
    EXPECT_EQ(context->fftAverageCounter, 0);
  }
}

TEST(FFTContextTest, LinearAverageOfFourFramesThenStops) {
  ContextOptions options;
  options.spectrumType = 1;
  options.spectrumUnit = 0;
  ContextPtr context = MakeContext(options);
  context->averageMode = 0;
  context->averageCount = 4;
  const std::vector<double> amplitudes = {1.0, 2.0, 3.0, 4.0};
  double meanPower = 0.0;
  // Powers are averaged, not amplitudes: 0.5, 2, 4.5 and 8 give 3.75, whereas the mean amplitude
  // 2.5 would give 3.125.
  for (double a : amplitudes) {
    Feed(context.get(), MultiTone(1024, 0.0, {{64, a, 0.0}}));
    meanPower += a * a / 2.0 / amplitudes.size();
  }
  EXPECT_EQ(context->fftAverageCounter, 4);
  EXPECT_NEAR(BinMagnitude(context.get(), 64), meanPower, 1e-5 * meanPower);
  const std::vector<float> before(context->output, context->output + 1026);
  // A fifth frame with power 50 would move the mean visibly, so unchanged floats show that a full
  // linear average ignores further input.
  Feed(context.get(), MultiTone(1024, 0.0, {{64, 10.0, 0.0}}));
  EXPECT_EQ(context->fftAverageCounter, 4);
  EXPECT_EQ(std::vector<float>(context->output, context->output + 1026), before);
}

// An average of no frames: linear and peak hold never compute one (the frame is not even
// windowed), and the exponential average follows the latest frame with its counter at 0.
TEST(FFTContextTest, AverageCountBelowOneComputesNoLinearOrPeakHoldFrame) {
  for (int32_t count : {0, -3}) {
    for (int32_t mode : {0, 2}) {
      SCOPED_TRACE(::testing::Message() << "count " << count << " mode " << mode);
      ContextOptions options;
      options.spectrumType = 1;
      options.spectrumUnit = 1;
      options.windowType = 1;
      ContextPtr context = MakeContext(options);
      context->averageMode = mode;
      context->averageCount = count;
      const std::vector<float> frame = MultiTone(1024, 0.0, {{64, 2.0, 0.0}});
      Feed(context.get(), frame);
      EXPECT_EQ(context->fftAverageCounter, 0);
      EXPECT_EQ(BinMagnitude(context.get(), 64), 0.0);
      // The record has a Hanning window, so an input equal to the frame shows that the windowing
      // step was skipped too.
      EXPECT_EQ(std::vector<float>(context->input, context->input + 1024), frame);
    }
    SCOPED_TRACE(::testing::Message() << "count " << count << " exponential");
    ContextOptions options;
    options.spectrumType = 1;
    options.spectrumUnit = 1;
    ContextPtr context = MakeContext(options);
    context->averageMode = 1;
    context->averageCount = count;
    // Two different amplitudes tell following from averaging. With a count of -3 the weight 1 -
    // exp(-1 / count) would be about -0.40, and the second frame would then miss 5 / sqrt 2.
    for (double a : {2.0, 5.0}) {
      Feed(context.get(), MultiTone(1024, 0.0, {{64, a, 0.0}}));
      EXPECT_EQ(context->fftAverageCounter, 0);
      EXPECT_NEAR(BinMagnitude(context.get(), 64), a / std::sqrt(2.0), 1e-5);
      for (int32_t i = 0; i < 1026; ++i) ASSERT_TRUE(std::isfinite(context->output[i])) << i;
    }
  }
}

TEST(FFTContextTest, ExponentialAverageKeepsMovingWithItsWeight) {
  ContextOptions options;
  options.spectrumType = 1;
  options.spectrumUnit = 0;
  ContextPtr context = MakeContext(options);
  context->averageMode = 1;
  context->averageCount = 8;
  const double alpha = 1.0 - std::exp(-1.0 / 8.0);
  EXPECT_NEAR(alpha, 0.1175, 1e-4);
  double expected = 0.0;
  for (int frame = 0; frame < 20; ++frame) {
    const double a = frame % 2 == 0 ? 1.0 : 3.0;
    Feed(context.get(), MultiTone(1024, 0.0, {{64, a, 0.0}}));
    const double power = a * a / 2.0;
    // The first frame sets the average outright, so there is no start from zero. Frame 0 gives
    // 0.5, and frame 1 gives 0.1175 * 4.5 + 0.8825 * 0.5, about 0.970.
    expected = frame == 0 ? power : alpha * power + (1.0 - alpha) * expected;
    ASSERT_NEAR(BinMagnitude(context.get(), 64), expected, 1e-4 * expected) << frame;
    // The counter stops at 8 while the average goes on moving, unlike the linear mode, where a
    // full counter ends the calculation.
    EXPECT_EQ(context->fftAverageCounter, std::min(frame + 1, 8));
  }
}

TEST(FFTContextTest, PeakHoldKeepsEachBinsLargestPower) {
  ContextOptions options;
  options.spectrumType = 1;
  options.spectrumUnit = 2;
  ContextPtr context = MakeContext(options);
  context->averageMode = 2;
  context->averageCount = 5;
  // The largest values, 3 at bin 40 and 5 at bin 90, come from different frames and neither is the
  // last. Holding one whole frame or the latest one would therefore fail.
  const std::vector<std::pair<double, double>> frames = {{1.0, 4.0}, {3.0, 1.0}, {2.0, 2.0}, {0.5, 5.0}, {2.5, 0.1}};
  for (const auto& [a, b] : frames) Feed(context.get(), MultiTone(1024, 0.0, {{40, a, 0.0}, {90, b, 1.0}}));
  EXPECT_NEAR(BinMagnitude(context.get(), 40), 3.0, 1e-5);
  EXPECT_NEAR(BinMagnitude(context.get(), 90), 5.0, 1e-5);
  EXPECT_EQ(context->fftAverageCounter, 5);
}

TEST(FFTContextTest, IntegrationDividesByOmegaInBothPaths) {
  const int32_t n = 1024;
  const double fs = 4096.0, df = fs / n;
  const double a = 1.5;
  const int32_t bin = 100;
  // Bin 100 at 4 Hz per bin is 400 Hz, so omega is about 2513.3.
  const double omega = 2.0 * kPi * bin * df;
  struct Case {
    int32_t calculus;
    double factor;
  };
  const std::vector<Case> cases = {{3, 1.0 / omega}, {4, 1.0 / (omega * omega)}, {2, omega}, {1, omega * omega}};
  for (const Case& c : cases) {
    // Type 0 is the one-frame path and type 1 the linear average of two equal frames, which must
    // agree. The tolerance is relative because the wanted values run from about 1.7e-7 to 6.7e6.
    for (int32_t type : {0, 1}) {
      ContextOptions options;
      options.sampleRate = fs;
      options.spectrumType = type;
      options.spectrumUnit = 1;
      options.calculusType = c.calculus;
      ContextPtr context = MakeContext(options);
      context->averageCount = 2;
      Feed(context.get(), MultiTone(n, 0.0, {{bin, a, 0.2}}));
      Feed(context.get(), MultiTone(n, 0.0, {{bin, a, 0.2}}));
      const double want = a / std::sqrt(2.0) * c.factor;
      EXPECT_NEAR(BinMagnitude(context.get(), bin), want, 1e-5 * want) << "calculus " << c.calculus << " type " << type;
    }
  }
}

TEST(FFTContextTest, PeakOnABinAndBetweenBins) {
  const int32_t n = 1024;
  const double fs = 1024.0, df = fs / n;
  ContextOptions options;
  options.sampleRate = fs;
  options.windowType = 1;
  options.spectrumUnit = 1;
  options.recognizePeak = 1;
  ContextPtr context = MakeContext(options);
  Feed(context.get(), MultiTone(n, 0.0, {{100, 2.0, 0.5}}));
  EXPECT_NEAR(context->recognizedFrequency, 100.0 * df, 0.01 * df);
  EXPECT_NEAR(context->recognizedPeak, BinMagnitude(context.get(), 100), 1e-3 * context->recognizedPeak);

  // Half-way between bins 200 and 201.
  std::vector<float> frame(n);
  // Written out here because Tone takes whole bins only. Half a bin off, a Hanning window shows
  // about 0.85 of the true rms in the two nearest bins, so reading 1.414 within 0.05 needs
  // interpolation between bins.
  for (int32_t j = 0; j < n; ++j) frame[j] = static_cast<float>(2.0 * std::sin(2.0 * kPi * 200.5 * j / n));
  Feed(context.get(), frame);
  EXPECT_GT(context->recognizedFrequency, 200.0 * df);
  EXPECT_LT(context->recognizedFrequency, 201.0 * df);
  EXPECT_NEAR(context->recognizedFrequency, 200.5 * df, 0.05 * df);
  EXPECT_NEAR(context->recognizedPeak, 2.0 / std::sqrt(2.0), 0.05);

  // A silent frame leaves the last result.
  const double frequency = context->recognizedFrequency, peak = context->recognizedPeak;
  // Zeros contain no peak to find, so the two fields keep the half-bin result from before.
  Feed(context.get(), std::vector<float>(n, 0.0f));
  EXPECT_EQ(context->recognizedFrequency, frequency);
  EXPECT_EQ(context->recognizedPeak, peak);
}

// With peak recognition on, the one-frame path scales the bins while they come out of the
// transform; every float of the spectrum, the raw spectrum and the windowed input must be what
// the frame without recognition gives, and the peak what a search of that spectrum finds.
TEST(FFTContextTest, PeakRecognitionLeavesTheFrameAsWithoutIt) {
  std::vector<float> noise(16384);
  // A fixed seed makes the noise the same on each run, and the unsigned arithmetic wraps modulo
  // 2^32 by definition.
  uint32_t state = 12345;
  for (float& v : noise) {
    state = state * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^23 and subtracting 1
    // maps them to -1 up to just below 1.
    v = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
  for (bool wide : {true, false}) {
    SetWideKernelsAllowed(wide);  // before the records are made: a plan picks its build there
    for (int32_t n : {8, 64, 256, 4096, 16384}) {
      std::vector<float> frame(n);
      // The constant 0.3 puts energy into bin 0 and the noise puts some into the rest, so a bin
      // that was scaled differently can be seen.
      for (int32_t j = 0; j < n; ++j) frame[j] = 0.2f * noise[j] + static_cast<float>(std::sin(0.61 * j) + 0.3);
      for (int32_t window = 0; window <= 4; ++window) {
        for (int32_t unit = 0; unit <= 5; ++unit) {
          const std::string label = "wide " + std::to_string(wide) + " n " + std::to_string(n) + " window " +
                                    std::to_string(window) + " unit " + std::to_string(unit);
          ContextOptions options;
          options.lines = n;
          options.sampleRate = 51200.0;
          options.windowType = window;
          options.spectrumUnit = unit;
          // Both records share one options object. The flag is switched after the first is made,
          // so peak recognition is their one difference.
          ContextPtr plain = MakeContext(options);
          options.recognizePeak = 1;
          ContextPtr withPeak = MakeContext(options);
          ASSERT_NE(plain, nullptr);
          ASSERT_NE(withPeak, nullptr);
          Feed(plain.get(), frame);
          Feed(withPeak.get(), frame);
          const auto floats = static_cast<std::size_t>(n) + 2;
          // Compared without tolerance: the two paths must do the same float operations, not just
          // arrive at close values.
          EXPECT_EQ(std::vector<float>(withPeak->output, withPeak->output + floats),
                    std::vector<float>(plain->output, plain->output + floats))
              << label;
          EXPECT_EQ(std::vector<float>(withPeak->averageBuffer, withPeak->averageBuffer + floats),
                    std::vector<float>(plain->averageBuffer, plain->averageBuffer + floats))
              << label;
          EXPECT_EQ(std::vector<float>(withPeak->input, withPeak->input + n),
                    std::vector<float>(plain->input, plain->input + n))
              << label;
          // The reference peak is searched in the spectrum of the record without recognition, over
          // n / 2 + 1 bins spaced sampleRate / n apart.
          PeakRecognizer expected;
          ASSERT_TRUE(RecognizePeak(plain->output, n / 2 + 1, options.sampleRate, options.sampleRate / n, expected))
              << label;
          EXPECT_EQ(withPeak->recognizedFrequency, expected.frequency) << label;
          EXPECT_EQ(withPeak->recognizedPeak, expected.amplitude) << label;
        }
      }
    }
  }
  // The last round left wide kernels off. Records made by later tests in this process pick their
  // build from this setting.
  SetWideKernelsAllowed(true);
}

// A record keeps the scaling of its unit from frame to frame: a field the scaling depends on that
// changes between two frames must give the frame of a record that had the new value from the start.
TEST(FFTContextTest, FieldsChangedBetweenFramesScaleTheNextFrame) {
  struct Change {
    const char* name;
    int32_t unitBefore;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*apply)(FFTContext*);
  };
  const Change changes[] = {
      {"unit rms to psd", 1, [](FFTContext* c) { c->spectrumUnit = 3; }},
      {"unit psd to power", 3, [](FFTContext* c) { c->spectrumUnit = 0; }},
      {"sample rate", 3, [](FFTContext* c) { c->sampleRate = 48000.0; }},
      {"window sum", 1, [](FFTContext* c) { c->windowSum *= 2.0; }},
      {"window sum of squares", 3, [](FFTContext* c) { c->windowSumOfSquares *= 3.0; }},
  };
  constexpr int32_t n = 256;
  const std::vector<float> frame = MultiTone(n, 0.1, {{37, 1.0, 0.4}});
  // Each change is paired with a unit that depends on it: the sample rate and the sum of squares
  // act on psd, the window sum on rms. With another unit a stale scaling could pass unnoticed.
  for (const Change& change : changes) {
    ContextOptions options;
    options.lines = n;
    options.sampleRate = 51200.0;
    options.windowType = 1;
    options.spectrumUnit = change.unitBefore;
    options.recognizePeak = 1;
    ContextPtr changed = MakeContext(options);
    ContextPtr fresh = MakeContext(options);
    ASSERT_NE(changed, nullptr);
    ASSERT_NE(fresh, nullptr);
    // The first frame makes this record settle its scaling with the old value. The fresh one gets
    // the change before it has seen a frame, so its scaling cannot be stale.
    Feed(changed.get(), frame);
    change.apply(changed.get());
    change.apply(fresh.get());
    Feed(changed.get(), frame);
    Feed(fresh.get(), frame);
    EXPECT_EQ(std::vector<float>(changed->output, changed->output + n + 2),
              std::vector<float>(fresh->output, fresh->output + n + 2))
        << change.name;
    EXPECT_EQ(changed->recognizedPeak, fresh->recognizedPeak) << change.name;
    EXPECT_EQ(changed->recognizedFrequency, fresh->recognizedFrequency) << change.name;
  }
}

// Small frames window in the transform's first pass and large ones in a pass of their own, some
// sizes scale the bins while they leave the transform, and the largest let the transform work in
// the output array: whichever way, the input is windowed in place, the raw spectrum is the
// transform of it, the scaled spectrum is the scaling of the raw one float for float (bin 0
// included) and the peak is what a search of it finds, also on a record whose arrays hold the
// last frame's values.
TEST(FFTContextTest, WindowedInputRawAndScaledSpectrumAsStepByStep) {
  for (int32_t n : {2048, 4096, 8192, 16384, 32768, 65536}) {
    for (int32_t window : {0, 1, 4}) {
      for (int32_t unit : {0, 1, 2, 4}) {
        const std::string label =
            "n " + std::to_string(n) + " window " + std::to_string(window) + " unit " + std::to_string(unit);
        ContextOptions options;
        options.lines = n;
        options.windowType = window;
        options.spectrumUnit = unit;
        options.recognizePeak = 1;
        ContextPtr context = MakeContext(options);
        ASSERT_NE(context, nullptr);
        // A loud first frame with other tones fills the arrays. Whatever the second, much quieter
        // frame failed to overwrite would stand out.
        Feed(context.get(), MultiTone(n, 1e4, {{n / 7, 3e3, 0.7}}));
        const std::vector<float> frame = MultiTone(n, 0.25, {{n / 5, 1.5, 0.3}, {n / 3, 0.5, 1.1}});
        Feed(context.get(), frame);
        // The reference runs each step on its own buffers, starting from the frame and not from
        // the record's arrays, so a wrong stage in the record cannot leak into the values expected
        // for the next one.
        const std::unique_ptr<QelWindow> made = MakeWindow(window);
        const WindowCoefficients& coefficients = made->Coefficients(n);
        std::vector<float> windowed(n), raw(n + 2), scaled(n + 2);
        made->Apply(frame.data(), n, windowed.data());
        EXPECT_EQ(std::vector<float>(context->input, context->input + n), windowed) << label;
        FFTPlanHolder holder(false);
        holder.Init(n, 0, 0);
        holder.Forward(windowed.data(), raw.data());
        EXPECT_EQ(std::vector<float>(context->averageBuffer, context->averageBuffer + n + 2), raw) << label;
        // Window sums come from the window object here and not from the record's fields, so wrong
        // sums stored in the record show up as a scaling difference.
        ScaleSpectrum(raw.data(), scaled.data(), n / 2 + 1, coefficients.sum, coefficients.sumOfSquares,
                      options.sampleRate, unit);
        EXPECT_EQ(std::vector<float>(context->output, context->output + n + 2), scaled) << label;
        PeakRecognizer expected;
        ASSERT_TRUE(RecognizePeak(scaled.data(), n / 2 + 1, options.sampleRate, options.sampleRate / n, expected))
            << label;
        EXPECT_EQ(context->recognizedFrequency, expected.frequency) << label;
        EXPECT_EQ(context->recognizedPeak, expected.amplitude) << label;
      }
    }
  }
}

}  // namespace
}  // namespace brelix
