/*
 * Drives CalculusStage through differentiation, trapezoid integration and the high-pass that
 * follows integration, and checks how high-pass names are built. A stage is set up once with type,
 * rate, largest block and filter name, then RunInPlace feeds it consecutive blocks, so its history
 * has to carry over from one call to the next. Expected values come from closed formulas, from
 * scipy, or from the same signal run as one block.
 */
#include "native/dsp/calculus_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "native/dsp/decimator.h"
#include "tests/native/dsp/iir_reference_runner.h"

namespace brelix {
namespace {

// Runs the stage in place over consecutive blocks, as the resampler context does.
std::vector<double> RunInPlace(CalculusStage& stage, std::vector<double> x, const std::vector<int>& blocks) {
  // The block lengths must add up to at most x.size(). x is taken by value, so the caller's input
  // survives although the stage overwrites its buffer.
  size_t at = 0;
  for (int count : blocks) {
    EXPECT_EQ(stage.Run(x.data() + at, count, x.data() + at), count);
    at += static_cast<size_t>(count);
  }
  return x;
}

std::vector<double> Tone(int n, double rate, double hz, double amplitude) {
  std::vector<double> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
  return x;
}

TEST(CalculusStageTest, HighPassNames) {
  struct Case {
    int32_t code;
    double rate;
    const char* name;
  };
  // The code picks the cut-off and the rate completes the name. The rate is not rounded to the
  // nearest integer: 1574.95 gives 1575, yet 1574.85 gives 1574. Unknown codes, a zero rate and a
  // huge rate give an empty name.
  const Case cases[] = {{1, 48000.0, "HI-5.3/48000"},
                        {2, 2560.0, "HI-10/2560"},
                        {2, 1575.0, "HI-10/1575"},
                        {2, 1574.95, "HI-10/1575"},
                        {2, 1574.85, "HI-10/1574"},
                        {3, 12000.0, "HI-20/12000"},
                        {4, 500.0, "HI-50/500"},
                        {0, 48000.0, ""},
                        {5, 48000.0, ""},
                        {-1, 48000.0, ""},
                        {2, 0.0, ""},
                        {2, 1e12, ""}};
  for (const Case& c : cases) EXPECT_EQ(HighPassFilterName(c.code, c.rate), c.name) << c.code << " " << c.rate;
}

TEST(CalculusStageTest, DifferentiationOfARampIsOneAfterTheFirstSample) {
  constexpr double kRate = 1000.0;
  std::vector<double> ramp(300);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i) / kRate;
  CalculusStage stage;
  stage.Setup(kCalculusDifferentiation, kRate, 100, "");
  // The block of one sample has no neighbour inside its own block, so its slope must come from the
  // sample kept from the block before.
  const std::vector<double> y = RunInPlace(stage, ramp, {100, 100, 1, 99});
  // The first sample has no predecessor, so its derivative is defined as 0.
  EXPECT_EQ(y[0], 0.0);
  for (size_t i = 1; i < y.size(); ++i) EXPECT_NEAR(y[i], 1.0, 1e-9) << i;

  // Twice: the second derivative of t^2/2 is 1 once both steps have history.
  std::vector<double> parabola(300);
  for (size_t i = 0; i < parabola.size(); ++i) parabola[i] = 0.5 * std::pow(i / kRate, 2);
  CalculusStage twice;
  twice.Setup(kCalculusDoubleDifferentiation, kRate, 100, "");
  const std::vector<double> z = RunInPlace(twice, parabola, {100, 100, 100});
  EXPECT_EQ(z[0], 0.0);
  // Starts at 2 because the first differences run 0, 0.0005, 0.0015 and the second ones 0, 0.5, 1:
  // index 1 still feels the start. The tolerance is wider since scaling by the rate twice, 1e6 in
  // all, magnifies rounding.
  for (size_t i = 2; i < z.size(); ++i) EXPECT_NEAR(z[i], 1.0, 1e-6) << i;
}

TEST(CalculusStageTest, IntegrationOfAConstantBeforeTheHighPass) {
  constexpr double kRate = 100.0;
  const std::vector<double> c(10, 2.5);
  std::vector<double> out(10);
  double previousIn = 0.0, previousOut = 0.0;
  bool started = false;
  // The caller owns the state, and both calls share it. Sample 0 gives 0 and each later one adds
  // 2.5 / 100, so out[5], the first of the second call, must be 0.125 and not restart at 0.
  Integrate(kRate, previousIn, started, c.data(), 5, out.data(), previousOut);
  Integrate(kRate, previousIn, started, c.data() + 5, 5, out.data() + 5, previousOut);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(out[i], i * 2.5 / kRate, 1e-15) << i;
}

TEST(CalculusStageTest, TypesWithoutCalculusPassTheSamples) {
  const std::vector<double> x = Tone(64, 1000.0, 50.0, 1.0);
  for (int32_t type : {0, 5, -1, 100}) {
    CalculusStage stage;
    // A valid-looking filter name is passed on purpose: without calculus it must not touch the
    // samples, which are compared exactly.
    stage.Setup(type, 1000.0, 64, "HI-10/1000");
    EXPECT_EQ(RunInPlace(stage, x, {64}), x) << type;
    std::vector<double> out(64);
    EXPECT_EQ(stage.Run(x.data(), 64, out.data()), 64);
    EXPECT_EQ(out, x) << type;
  }
}

// Integration then the bank's high-pass against numpy's trapezoid and scipy's 4th-order
// Butterworth high-pass, over several blocks.
TEST(CalculusStageTest, IntegrationWithHighPassMatchesScipy) {
  constexpr double kRate = 12000.0;
  constexpr int kLength = 9000;
  const std::vector<double> x = Tone(kLength, kRate, 37.0, 3.0);
  // The script rebuilds the same tone and starts its running sum at 0, as the stage does. The
  // high-pass follows each integration, so the double case is filtered twice.
  std::ostringstream script;
  script << "import numpy as np\nfrom scipy import signal\n"
         << "rate = 12000.0\ni = np.arange(" << kLength << ")\n"
         << "x = 3.0*np.sin(2*np.pi*37.0*i/rate)\n"
         << "def integrate(v):\n"
         << "    y = np.zeros_like(v)\n"
         << "    y[1:] = np.cumsum((v[1:] + v[:-1]) * 0.5 / rate)\n"
         << "    return y\n"
         << "hp = signal.butter(4, 2*10/rate, 'highpass', output='sos')\n"
         << "once = signal.sosfilt(hp, integrate(x))\n"
         << "twice = signal.sosfilt(hp, integrate(once))\n"
         << "print(' '.join(repr(float(v)) for v in np.concatenate([once, twice])))\n";
  std::string error;
  auto reference = iir_testing::RunPythonNumbers(script.str(), &error);
  ASSERT_TRUE(reference) << error;
  ASSERT_EQ(reference->size(), 2u * kLength);

  for (int32_t type : {kCalculusIntegration, kCalculusDoubleIntegration}) {
    SCOPED_TRACE(type);
    CalculusStage stage;
    stage.Setup(type, kRate, 3000, HighPassFilterName(2, kRate));
    ASSERT_TRUE(stage.HighPass());
    const std::vector<double> y = RunInPlace(stage, x, {3000, 1, 2999, 3000});
    // The reference holds the single integration first and the double one after it, kLength values
    // each.
    const size_t offset = type == kCalculusIntegration ? 0 : kLength;
    double worst = 0.0;
    for (int i = 0; i < kLength; ++i) worst = std::max(worst, std::abs(y[i] - (*reference)[offset + i]));
    EXPECT_LT(worst, 1e-9);
  }
}

TEST(CalculusStageTest, IntegratedSineSettlesToAmplitudeOverOmega) {
  constexpr double kRate = 12000.0;
  constexpr double kHz = 160.0;
  constexpr double kAmplitude = 2.0;
  const double omega = 2.0 * std::numbers::pi * kHz;
  // The trapezoid's own gain at omega: (T/2) cot(omega T/2), within (omega T)^2/12 of 1/omega.
  const double trapezoid = 0.5 / kRate / std::tan(omega / kRate / 2.0);
  // Three seconds: the start-up transient of the high-pass gets two seconds to die away before the
  // last one is measured.
  const int length = static_cast<int>(kRate) * 3;
  const std::vector<double> x = Tone(length, kRate, kHz, kAmplitude);
  struct Case {
    int32_t type;
    int power;
  };
  for (const Case& c : {Case{kCalculusIntegration, 1}, Case{kCalculusDoubleIntegration, 2}}) {
    SCOPED_TRACE(c.type);
    CalculusStage stage;
    stage.Setup(c.type, kRate, 1500, "HI-10/12000");
    std::vector<int> blocks(static_cast<size_t>(length / 1500), 1500);
    const std::vector<double> y = RunInPlace(stage, x, blocks);
    // The last second holds 160 whole periods: amplitude from the mean square, and the mean.
    double square = 0.0, mean = 0.0;
    for (int i = length - static_cast<int>(kRate); i < length; ++i) {
      square += y[i] * y[i];
      mean += y[i];
    }
    // The mean square of a sine is half its squared amplitude, and the last second has kRate
    // samples.
    const double amplitude = std::sqrt(2.0 * square / kRate);
    const double ideal = kAmplitude / std::pow(omega, c.power);
    EXPECT_NEAR(amplitude, kAmplitude * std::pow(trapezoid, c.power), ideal * 1e-6);
    // Looser than the line above because the trapezoid itself is off: omega T is about 0.084, so
    // the error is about 6e-4 for one integration and 1.2e-3 for two, both below 2e-3.
    EXPECT_NEAR(amplitude, ideal, ideal * 2e-3);
    EXPECT_LT(std::abs(mean / kRate), ideal * 1e-4);  // the integration constant is gone
  }
}

TEST(CalculusStageTest, IntegrationWithoutAHighPassIntegratesPlainly) {
  constexpr double kRate = 1000.0;
  const std::vector<double> c(200, 1.0);
  // An empty name and a name for which the stage finds no filter must behave alike: HighPass() is
  // null and the integral keeps its drift.
  for (const char* name : {"", "HI-10/44000"}) {
    CalculusStage stage;
    stage.Setup(kCalculusIntegration, kRate, 100, name);
    EXPECT_EQ(stage.HighPass(), nullptr);
    const std::vector<double> y = RunInPlace(stage, c, {100, 100});
    for (int i = 0; i < 200; ++i) EXPECT_NEAR(y[i], i / kRate, 1e-12) << name << " " << i;

    CalculusStage twice;
    twice.Setup(kCalculusDoubleIntegration, kRate, 100, name);
    const std::vector<double> z = RunInPlace(twice, c, {100, 100});
    // Trapezoid of the ramp i/rate: (i/rate)^2 / 2 exactly.
    for (int i = 0; i < 200; ++i) EXPECT_NEAR(z[i], 0.5 * std::pow(i / kRate, 2), 1e-12) << name << " " << i;
  }
}

TEST(CalculusStageTest, SameResultHoweverTheBlocksAreCut) {
  const std::vector<double> x = Tone(3000, 8000.0, 123.0, 1.0);
  for (int32_t type : {1, 2, 3, 4}) {
    CalculusStage whole;
    whole.Setup(type, 8000.0, 3000, "HI-20/8000");
    const std::vector<double> expected = RunInPlace(whole, x, {3000});
    CalculusStage split;
    split.Setup(type, 8000.0, 1000, "HI-20/8000");
    // Exact equality is intended: the same operations in the same order must give the same bits,
    // wherever the cuts fall.
    EXPECT_EQ(RunInPlace(split, x, {1000, 1, 1, 998, 1000}), expected) << type;
  }
}

}  // namespace
}  // namespace brelix
