// The wrappers against the real plug-in library, with signals whose answers are known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/model/formatter.h"
#include "app/model/native_cpb_context.h"
#include "app/model/native_fft_context.h"
#include "app/model/native_resample_context.h"
#include "host/program/plugin_library.h"

namespace quorvane {
namespace {

// Samples are taken at i / rate seconds from phase zero. The amplitude is the peak value, so the
// rms the tests expect is amplitude / sqrt(2).
std::vector<double> sine(double amplitude, double frequency, double rate, size_t n) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
  return v;
}

// The plug-in library is one shared object for the whole process. It is closed before the path is
// set, so a library left open by earlier code is not reused, and closed again afterwards so that
// no later test inherits this one.
class NativeBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& library = host::PluginLibrary::shared();
    library.closeForTesting();
    library.setPathForTesting(QUORVANE_PLUGIN_FILE);
  }
  void TearDown() override { host::PluginLibrary::shared().closeForTesting(); }
};

TEST_F(NativeBindingsTest, SineOnABinReadsItsAmplitudeInEveryUnitAndItsFrequency) {
  const int lines = 4096, rate = 48000, bin = 256;
  // 256 * 48000 / 4096 is exactly 3000 Hz, so the block holds 256 whole periods. Without that, the
  // rectangle window would leak into neighbouring bins and the tight tolerance below would fail.
  const double amplitude = 2.0, frequency = bin * static_cast<double>(rate) / lines;
  struct Case {
    SpectrumUnit unit;
    double expected;
  };
  // For a peak of 2 the expected readings are 2, 1.414 and 2. The power is the square of the rms.
  const Case cases[] = {{SpectrumUnit::amplitude, amplitude},
                        {SpectrumUnit::rms, amplitude / std::sqrt(2.0)},
                        {SpectrumUnit::power, amplitude * amplitude / 2}};
  for (auto window : {WindowType::rectangle, WindowType::hanning, WindowType::flatTop}) {
    for (const auto& c : cases) {
      // The trace number packs both enums into one value: window times ten plus unit.
      SCOPED_TRACE(static_cast<int>(window) * 10 + static_cast<int>(c.unit));
      auto fft = NativeFFTContext::byAnalysis(lines, rate, "m/s^2", window, SpectrumType::fourier, c.unit,
                                              AverageMode::Linear, 1);
      ASSERT_TRUE(fft.calculate(sine(amplitude, frequency, rate, lines)));
      auto mag = fft.magResult();
      // A real signal of 4096 samples has 2049 distinct lines, from zero to half the rate. The
      // index into mag is therefore the bin number itself.
      ASSERT_EQ(mag.size(), static_cast<size_t>(lines / 2 + 1));
      EXPECT_NEAR(mag[bin], c.expected, 1e-3 * c.expected);
      // The peak interpolation is made for the smooth windows; the flat top's wide top only
      // places the peak within half a bin.
      const double tolerance =
          window == WindowType::flatTop ? 0.5 * rate / lines : 1e-5 * frequency;  // single precision
      // With these numbers the flat top may be off by 5.86 Hz, the other windows by 0.03 Hz.
      EXPECT_NEAR(fft.recognizedFrequency(), frequency, tolerance);
      EXPECT_EQ(static_cast<size_t>(std::max_element(mag.begin(), mag.end()) - mag.begin()), static_cast<size_t>(bin));
    }
  }
}

TEST_F(NativeBindingsTest, OneKilohertzToneLandsInItsThirdOctaveBand) {
  const int rate = 48000;
  const double amplitude = 1.0;
  const int first = NativeCPBContext::bandIndexOf(CPBMode::cpb13, "20");
  const int last = NativeCPBContext::bandIndexOf(CPBMode::cpb13, "20k");
  auto cpb = NativeCPBContext::byAnalysis(rate, "Pa", CPBAverageMode::Fast, first, last, SpectrumUnit::rms,
                                          AcousticWeightingMode::N, CPBMode::cpb13);
  // Four seconds of tone give the band filters and the averaging time to settle before the level
  // is read.
  ASSERT_TRUE(cpb.calculate(sine(amplitude, 1000.0, rate, 4 * rate)));
  ASSERT_TRUE(cpb.isCalculated());
  auto centres = cpb.getResultX();
  auto levels = cpb.getResult();
  ASSERT_EQ(centres.size(), levels.size());
  // The centre is searched by exact equality, so the band must report 1000.0 and not a computed
  // neighbour. The check that follows keeps the index below valid.
  auto at = std::find(centres.begin(), centres.end(), 1000.0);
  ASSERT_NE(at, centres.end());
  const double band = levels[static_cast<size_t>(at - centres.begin())];
  EXPECT_NEAR(band, amplitude / std::sqrt(2.0), 0.02);
  // The tone is the only energy in the signal, so the overall value equals that of its one band,
  // 0.707.
  EXPECT_NEAR(cpb.overallRms(), amplitude / std::sqrt(2.0), 0.02);
  EXPECT_FALSE(cpb.outputUnit().empty());
}

TEST_F(NativeBindingsTest, EveryBandLabelIsTheNativeBandCentre) {
  for (auto mode : {CPBMode::cpb11, CPBMode::cpb13}) {
    const auto& labels = NativeCPBContext::getCenterFreqsAvailable(mode);
    auto cpb = NativeCPBContext::byAnalysis(96000, "Pa", CPBAverageMode::Fast, 0, static_cast<int>(labels.size()) - 1,
                                            SpectrumUnit::rms, AcousticWeightingMode::N, mode);
    // The centres are read without any call to calculate, so they must be ready as soon as the
    // context is built.
    auto centres = cpb.getResultX();
    ASSERT_EQ(centres.size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
      auto value = Formatter::parse(labels[i]);
      ASSERT_TRUE(value) << labels[i];
      // The tolerance is relative, one part in a million, so low and high bands are held to the
      // same precision.
      EXPECT_NEAR(centres[i], *value, 1e-6 * *value) << labels[i];
    }
  }
}

TEST_F(NativeBindingsTest, IntegratingAccelerationGivesVelocity) {
  const double rate = 48000, frequency = 100;
  // Both rates are equal, which leaves only the integration and the high-pass to act on the
  // signal.
  auto resampler =
      NativeResampleContext::byAnalysis("m/s^2", CalculusType::integral, HighPassFilter::tenHz, rate, rate);
  EXPECT_EQ(resampler.outputUnit(), "m/s");
  ASSERT_TRUE(resampler.calculate(sine(1.0, frequency, rate, static_cast<size_t>(4 * rate))));
  std::vector<double> out;
  for (auto& block : resampler.outputBlocks) out.insert(out.end(), block.begin(), block.end());
  // This also guards the unsigned subtraction below, which would wrap round if there were less
  // than one second of output.
  ASSERT_GT(out.size(), static_cast<size_t>(rate));
  // The last second, well after the high-pass has settled.
  double peak = 0;
  for (size_t i = out.size() - static_cast<size_t>(resampler.outputRate()); i < out.size(); ++i) {
    peak = std::max(peak, std::abs(out[i]));
  }
  // Integrating a sine divides its amplitude by 2 * pi * f. The 2 % margin leaves room for the
  // small effect of the 10 Hz high-pass at 100 Hz.
  const double expected = 1.0 / (2 * std::numbers::pi * frequency);  // 1.59e-3 m/s
  EXPECT_NEAR(peak, expected, 0.02 * expected);
}

}  // namespace
}  // namespace quorvane
