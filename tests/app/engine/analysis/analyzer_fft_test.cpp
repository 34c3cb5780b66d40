/*
 * Feeds synthetic tones and steps to the FFT analyzer and checks where its frames start, what they
 * hold and which starts are dropped. onStart copies the settings, sizes the stream and opens the
 * native context; onReceive then appends a block, and a start given by the trigger waits until all
 * values of its frame are in the stream. Positions are running indices over the whole stream and
 * carry on across a stop and restart. With a context the frames are spectra over Hz; after a stop
 * or a failed library load they are the plain values over seconds.
 */
#include "app/engine/analysis/analyzer_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/model/preference.h"
#include "tests/app/engine/analysis/native_library_test.h"

namespace quorvane {
namespace {

using testing::sineBlock;
// All blocks carry this same time, so the frame positions checked below can come from the running
// value index alone.
const BlockTime kFftT0{};

class AnalyzerFFTTest : public testing::NativeLibraryTest {
 protected:
  // Feeds blocks of n values of the tone until total values have gone in, counting frames.
  void feed(AnalyzerFFT& fft, double amplitude, double frequency, int64_t n, int64_t total) {
    // Whole blocks are sent, so a total that is not a multiple of n is overshot. The phase offset
    // is the stream's own running length, not sent, which keeps the tone continuous over several
    // calls and over a restart.
    for (int64_t sent = 0; sent < total; sent += n) {
      fft.onReceive(sineBlock(amplitude, frequency, fft.stream.rate(), fft.stream.totalLength(), n), n, kFftT0);
    }
  }
  // Must be called before the first block, or earlier frames go uncounted. It replaces the
  // analyzer's single frameCallback, and the lambda holds the fixture's this, so the analyzer must
  // not outlive the test.
  void countFrames(AnalyzerFFT& fft) {
    fft.frameCallback = [this](const FrameResultPtr& frame) { frames.push_back(frame); };
  }

  // Tests change this before onStart, which takes its own copy; a later change here does not reach
  // a running analyzer.
  AnalysisProfile profile;
  Preference preference;
  std::vector<FrameResultPtr> frames;
};

TEST_F(AnalyzerFFTTest, FreeRunFramesAreBackToBackFromIndexZero) {
  // Two tones on exact bins of 32768 lines: 1500 Hz for the first frame's values, 3000 Hz after.
  AnalyzerFFT fft;
  countFrames(fft);
  fft.onStart({48000, "m/s^2"}, profile, preference);
  EXPECT_EQ(fft.stream.maxLength(), 345599);
  const double first = 1024 * 48000.0 / 32768, second = 2048 * 48000.0 / 32768;
  for (int block = 0; block < 11; ++block) {
    const int64_t at = fft.stream.totalLength();
    std::vector<double> v(6000);
    for (int64_t i = 0; i < 6000; ++i) {
      // The tone changes at a running index, in the middle of the sixth block (30000 ... 35999). A
      // second frame that started at a block edge instead of 32768 would mix both tones.
      const int64_t g = at + i;
      v[static_cast<size_t>(i)] = std::sin(2 * std::numbers::pi * (g < 32768 ? first : second) * g / 48000.0);
    }
    fft.onReceive(makeSamples(std::move(v)), 6000, kFftT0);
    // 36000 values after the sixth block complete frame 0 ... 32767; 65536 after the eleventh.
    EXPECT_EQ(frames.size(), block < 5 ? 0u : (block < 10 ? 1u : 2u)) << "after block " << block;
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NEAR(frames[0]->mainFrequency, first, 48000.0 / 32768);
  EXPECT_NEAR(frames[1]->mainFrequency, second, 48000.0 / 32768);
  // The same object is published twice: handed to the callback and kept as the latest result.
  EXPECT_EQ(fft.frameResult, frames[1]);
}

TEST_F(AnalyzerFFTTest, SpectrumFrameShape) {
  AnalyzerFFT fft;
  countFrames(fft);
  fft.onStart({48000, "m/s^2"}, profile, preference);
  feed(fft, 1, 1000, 32768, 32768);
  ASSERT_EQ(frames.size(), 1u);
  const FrameResult& frame = *frames[0];
  EXPECT_EQ(frame.xUnit, "Hz");
  EXPECT_EQ(frame.yUnit, fft.resultUnit);
  EXPECT_FALSE(fft.resultUnit.empty());
  // A real transform of 32768 values has 32768 / 2 + 1 = 16385 lines, from 0 Hz to half the rate.
  // The frame's length is a separate figure, 12800, so it must not be taken for the size of x and
  // y.
  ASSERT_EQ(frame.x.size(), 16385u);
  ASSERT_EQ(frame.y.size(), 16385u);
  EXPECT_DOUBLE_EQ(frame.x[1], 48000.0 / 32768);
  EXPECT_DOUBLE_EQ(frame.x[16384], 24000);
  EXPECT_EQ(frame.length, 12800);
}

TEST_F(AnalyzerFFTTest, ToneOnABinInEverySpectrumUnit) {
  // 512 x 5.859375 Hz = 3000 Hz. With a whole number of periods in the frame, the top line itself
  // carries the tone's level and can be compared directly.
  const double amplitude = 2, frequency = 512 * 48000.0 / 8192;  // bin 512 of 8192 lines
  struct Case {
    SpectrumUnit unit;
    double expected;
  };
  const Case cases[] = {{SpectrumUnit::amplitude, amplitude},
                        {SpectrumUnit::rms, amplitude / std::sqrt(2.0)},
                        {SpectrumUnit::power, amplitude * amplitude / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    profile.lines = 8192;
    profile.fftSpecUnit = c.unit;
    AnalyzerFFT fft;
    // The vector belongs to the fixture and would otherwise still hold the previous case's frame.
    frames.clear();
    countFrames(fft);
    fft.onStart({48000, "m/s^2"}, profile, preference);
    feed(fft, amplitude, frequency, 4096, 8192);
    ASSERT_EQ(frames.size(), 1u);
    const FrameResult& frame = *frames[0];
    const auto top = std::max_element(frame.y.begin(), frame.y.end()) - frame.y.begin();
    EXPECT_EQ(top, 512);
    EXPECT_NEAR(frame.y[512], c.expected, 1e-3 * c.expected);
    EXPECT_NEAR(frame.mainFrequency, frequency, 48000.0 / 8192);
    EXPECT_NEAR(frame.mainAmplitude, c.expected, 1e-2 * c.expected);
  }
}

TEST_F(AnalyzerFFTTest, ZeroLinesTakeTheRateWhichNoTransformTakes) {
  // 0 lines become the signal's rate, 48000: not a power of two, so no frame and no context.
  struct Case {
    int64_t lines;
    int64_t used;
  };
  // Except for 0, the setting is kept as given, even when negative. Being a power of two is not
  // enough: 1 and 2^21 are refused as well, so the size is also bounded at both ends.
  for (const Case& c :
       {Case{0, 48000}, Case{3000, 3000}, Case{1, 1}, Case{-4096, -4096}, Case{int64_t{1} << 21, int64_t{1} << 21}}) {
    SCOPED_TRACE(c.lines);
    profile.lines = c.lines;
    AnalyzerFFT fft;
    frames.clear();
    countFrames(fft);
    fft.onStart({48000, "m/s^2"}, profile, preference);
    EXPECT_EQ(fft.profile.lines, c.used);
    EXPECT_FALSE(fft.hasValidLines());
    EXPECT_FALSE(fft.nativeContext.has_value());
    // 120000 values would be enough for two frames of 48000, so the empty list is not just a
    // matter of too little input.
    feed(fft, 1, 100, 12000, 120000);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(fft.frameResult->length, 0);
  }
}

TEST_F(AnalyzerFFTTest, StreamCapacityFollowsTheKeptSecondsOrTheFrameLength) {
  struct Case {
    double maxBack;
    int64_t lines;
    int64_t rate;
    int64_t capacity;
  };
  // The capacity is 1.2 times the larger of maxBack x rate and lines, cut to a whole number. For 6
  // s at 48000 that is 288000 values, less than 524288 lines, so 524288 x 1.2 = 629145.6 gives
  // 629145; with 0 s the 1024 lines decide and give 1228.
  const Case cases[] = {{6.0, 32768, 48000, 345599},  // just below 345600 in double arithmetic
                        {6.0, 524288, 48000, 629145},
                        {0.0, 1024, 8000, 1228},
                        {1.0, 4096, 8000, 9600}};
  for (const Case& c : cases) {
    profile.fftMaxBack = c.maxBack;
    profile.lines = c.lines;
    AnalyzerFFT fft;
    fft.onStart({c.rate, "g"}, profile, preference);
    EXPECT_EQ(fft.stream.maxLength(), c.capacity) << c.maxBack << " " << c.lines;
  }
}

// A block of values that is 0 up to the running index at, and 1 from there on.
SharedSamples stepAt(int64_t first, int64_t n, int64_t at) {
  std::vector<double> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = first + i >= at ? 1.0 : 0.0;
  return makeSamples(std::move(v));
}

TEST_F(AnalyzerFFTTest, SlopeTriggerFrameStartsAtTheCrossingOnceItsValuesHaveArrived) {
  profile.lines = 1024;
  profile.fftwin = WindowType::rectangle;
  profile.trigger = AnalysisTriggers::build(TriggerType::slope, 3);
  AnalyzerFFT fft;
  countFrames(fft);
  fft.onStart({48000, "V"}, profile, preference);
  // The copy the analyzer holds fires, not the profile's own trigger.
  EXPECT_NE(fft.profile.trigger.get(), profile.trigger.get());
  fft.onReceive(stepAt(0, 1500, 1000), 1500, kFftT0);
  EXPECT_TRUE(frames.empty());
  // The start is queued as soon as the step is seen, but its frame covers 1000 ... 2023 and needs
  // 2024 values in the stream.
  ASSERT_EQ(fft.pendingStarts.size(), 1u);
  EXPECT_EQ(fft.pendingStarts.front(), 1000);
  fft.onReceive(stepAt(1500, 523, 1000), 523, kFftT0);  // 2023: one value short
  EXPECT_TRUE(frames.empty());
  fft.onReceive(stepAt(2023, 1, 1000), 1, kFftT0);
  ASSERT_EQ(frames.size(), 1u);
  // The frame is 1024 values of 1: all of it in the DC line.
  EXPECT_GT(frames[0]->y[0], 0.5);
  EXPECT_NEAR(frames[0]->y[3], 0, 1e-6);
  EXPECT_TRUE(fft.pendingStarts.empty());
}

TEST_F(AnalyzerFFTTest, StartWhoseValuesLeftTheStreamIsDroppedAndCounted) {
  profile.lines = 1024;
  profile.fftMaxBack = 0;  // the stream keeps 1228 values
  profile.trigger = AnalysisTriggers::build(TriggerType::slope, 3);
  AnalyzerFFT fft;
  countFrames(fft);
  fft.onStart({48000, "V"}, profile, preference);
  // After this block and the next the stream holds 1200 values, still within its 1228, so the
  // start at 1000 stays queued while it waits for 2024.
  fft.onReceive(stepAt(0, 1100, 1000), 1100, kFftT0);
  fft.onReceive(stepAt(1100, 100, 1000), 100, kFftT0);
  // 2000 more: the first block (with index 1000) leaves before the frame is complete.
  fft.onReceive(stepAt(1200, 2000, 1000), 2000, kFftT0);
  EXPECT_TRUE(frames.empty());
  EXPECT_TRUE(fft.pendingStarts.empty());
  EXPECT_EQ(fft.droppedStarts(), 1);
}

TEST_F(AnalyzerFFTTest, TriggerOfKindNoneNeverFrames) {
  profile.trigger = AnalysisTriggers::build(TriggerType::none);
  profile.lines = 1024;
  AnalyzerFFT fft;
  countFrames(fft);
  fft.onStart({48000, "V"}, profile, preference);
  feed(fft, 1, 1000, 4800, 48000);
  EXPECT_TRUE(frames.empty());
  // onStart has already put an empty spectrum frame in place of the initial time frame, so the
  // axis unit is right before any frame exists.
  EXPECT_EQ(fft.frameResult->xUnit, "Hz");
  EXPECT_EQ(fft.frameResult->length, 0);
  EXPECT_TRUE(fft.frameResult->x.empty());
}

TEST_F(AnalyzerFFTTest, RestartKeepsTheFrameGridAndSkipsPassedStarts) {
  profile.lines = 1024;
  AnalyzerFFT fft;
  countFrames(fft);
  fft.onStart({48000, "V"}, profile, preference);
  feed(fft, 1, 1000, 1000, 10000);  // 10000 values: 9 frames
  EXPECT_EQ(frames.size(), 9u);
  fft.onStop();
  EXPECT_FALSE(fft.nativeContext.has_value());
  // A restart does not clear the stream: the running index stays at 10000, while the trigger is
  // copied afresh from the profile.
  fft.onStart({48000, "V"}, profile, preference);
  frames.clear();
  // The stream goes on at 10000; the next grid start is 10240, complete at 11264.
  feed(fft, 1, 1000, 1000, 1000);
  EXPECT_TRUE(frames.empty());
  // This brings the total to 12264: past 11264, where the frame from 10240 is complete, but short
  // of the 12288 that the next one needs.
  feed(fft, 1, 1000, 1264, 1264);
  EXPECT_EQ(frames.size(), 1u);
  // The fresh trigger copy starts at 0: the ten grid starts 0 ... 9216 had passed before the
  // restart and are skipped, not queued.
  EXPECT_EQ(fft.droppedStarts(), 10);
  EXPECT_EQ(fft.frameResult->xUnit, "Hz");
}

TEST_F(AnalyzerFFTTest, BlocksAfterStopGiveTimeFrames) {
  profile.lines = 4;
  AnalyzerFFT fft;
  countFrames(fft);
  fft.onStart({1000, "g"}, profile, preference);
  fft.onStop();
  // One block can complete several frames. With 4 lines the starts are 0 and 4, and each frame's
  // time axis begins again at 0 with a step of 1 / 1000 s.
  fft.onReceive(makeSamples({1, 2, 3, 4, 5, 6, 7, 8}), 8, kFftT0);
  ASSERT_EQ(frames.size(), 2u);
  const FrameResult& frame = *frames[1];
  EXPECT_EQ(frame.xUnit, "s");
  EXPECT_EQ(frame.yUnit, "g");
  EXPECT_EQ(frame.x, (std::vector<double>{0, 0.001, 0.002, 0.003}));
  EXPECT_EQ(frame.y, (std::vector<double>{5, 6, 7, 8}));
  EXPECT_EQ(frame.length, 4);
}

TEST_F(AnalyzerFFTTest, SettingsAreTheAnalyzersOwnCopy) {
  profile.calcu = CalculusType::integral;
  profile.freq = 12000;
  AnalyzerFFT fft;
  fft.onStart({24000, "g"}, profile, preference);
  // onStart writes the signal's rate over the configured 12000 and resets calcu in its copy; the
  // caller's profile keeps its integral.
  EXPECT_EQ(fft.profile.freq, 24000);
  EXPECT_EQ(fft.profile.calcu, CalculusType::none);
  EXPECT_EQ(profile.calcu, CalculusType::integral);
  // This has to be an assertion that stops the test, because the static_cast below is undefined
  // for another trigger type. The free-run step has become the line count, which makes the frames
  // back to back.
  ASSERT_EQ(fft.profile.trigger->type(), TriggerType::freeRun);
  EXPECT_EQ(static_cast<const TriggerFreeRun&>(*fft.profile.trigger).step, 32768);
}

TEST(AnalyzerFFT, StartsWithAnEmptyTimeFrame) {
  AnalyzerFFT fft;
  EXPECT_EQ(fft.frameResult->xUnit, "s");
  EXPECT_EQ(fft.frameResult->yUnit, "");
  EXPECT_EQ(fft.frameResult->length, 0);
  EXPECT_EQ(fft.signalProfile.rate, 48000);
  EXPECT_EQ(fft.profile.lines, 32768);
  EXPECT_EQ(fft.resultUnit, "");
}

TEST(AnalyzerFFT, SpectrumTitles) {
  struct Case {
    SpectrumType type;
    SpectrumUnit unit;
    const char* en;
    const char* zh;
  };
  const Case cases[] = {
      {SpectrumType::fourier, SpectrumUnit::power, "Fourier Spectrum Power", "傅里叶频谱函数 均方值"},
      {SpectrumType::fourier, SpectrumUnit::rms, "Fourier Spectrum RMS", "傅里叶频谱函数 均方根值"},
      {SpectrumType::fourier, SpectrumUnit::amplitude, "Fourier Spectrum Amplitude", "傅里叶频谱函数 峰值"},
      {SpectrumType::autoSpectrum, SpectrumUnit::psd, "Auto-Spectrum PSD", "自功率谱密度函数 功率谱密度"},
      {SpectrumType::autoSpectrum, SpectrumUnit::rmssd, "Auto-Spectrum RMSSD", "自功率谱密度函数 均方根谱密度"},
      {SpectrumType::autoSpectrum, SpectrumUnit::esd, "Auto-Spectrum ESD", "自功率谱密度函数 能量谱密度"},
  };
  AppLocalizationsEn en;
  AppLocalizationsZh zh;
  for (const Case& c : cases) {
    AnalyzerFFT fft;
    // The title depends on these two fields alone, so they are set directly and no onStart is
    // needed.
    fft.profile.fftSpec = c.type;
    fft.profile.fftSpecUnit = c.unit;
    EXPECT_EQ(fft.spectrumTitle(en), c.en);
    EXPECT_EQ(fft.spectrumTitle(zh), c.zh);
  }
}

}  // namespace
}  // namespace quorvane

#include "app/engine/analysis/analyzer_cpb.h"
#include "app/model/native_bindings.h"

namespace quorvane {
namespace {

class WithoutLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library is shared by the whole process, so one opened by an earlier test is closed
    // before the path is changed; otherwise onStart could still find it and succeed.
    host::PluginLibrary::shared().closeForTesting();
    host::PluginLibrary::shared().setPathForTesting("/nonexistent/libbrelix_plugin.so");
  }
  void TearDown() override { host::PluginLibrary::shared().closeForTesting(); }
  AnalysisProfile profile;
  Preference preference;
};

TEST_F(WithoutLibrary, StartFailsAndBlocksStillArriveSafely) {
  profile.lines = 4;
  AnalyzerFFT fft;
  // The settings and the stream are in place before the throw: the time frame below already uses
  // the 4 lines.
  EXPECT_THROW(fft.onStart({1000, "g"}, profile, preference), NativeLibraryError);
  EXPECT_FALSE(fft.nativeContext.has_value());
  // No context: the FFT analyzer goes on buffering and makes time frames.
  fft.onReceive(makeSamples({1, 2, 3, 4}), 4, kFftT0);
  EXPECT_EQ(fft.frameResult->xUnit, "s");
  EXPECT_EQ(fft.frameResult->y, (std::vector<double>{1, 2, 3, 4}));

  AnalyzerCPB cpb;
  EXPECT_THROW(cpb.onStart({48000, "Pa"}, profile, preference), NativeLibraryError);
  // Unlike the FFT analyzer, this one ignores blocks without a context and so stays without a
  // result.
  cpb.onReceive(makeSamples({1, 2, 3, 4}), 4, kFftT0);
  EXPECT_FALSE(cpb.isCalculated());
  EXPECT_EQ(cpb.overallRms(), 0);
  // The conversion to decibels is set before the native call fails. For 1 Pa it gives 20 log10(1 /
  // 2e-5) = 93.979.
  ASSERT_TRUE(cpb.toDb);
  EXPECT_NEAR(cpb.toDb(1), 93.9794, 1e-4);
}

}  // namespace
}  // namespace quorvane
