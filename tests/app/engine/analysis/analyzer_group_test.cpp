/*
 * Runs whole analyzer groups on synthetic tones and checks that the members are wired to each
 * other and agree on the result. A group passes onStart, onReceive and onStop on to its analyzers
 * in list order. Some members read another one instead of the samples: the level takes the RMS or
 * the band result, and the main peak comes from the FFT frames. A source therefore has to stand
 * before its reader in the list, or the reader would lag one block behind.
 */
#include "app/engine/analysis/analyzer_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "app/model/preference.h"
#include "tests/app/engine/analysis/native_library_test.h"

namespace quorvane {
namespace {

using testing::sineBlock;
const BlockTime kGroupT0{};

class AnalyzerGroupTest : public testing::NativeLibraryTest {
 protected:
  AnalysisProfile profile;
  Preference preference;
};

TEST_F(AnalyzerGroupTest, MembersInTheOrderBlocksReachThem) {
  AnalyzerGroupVibrationFactory vibrationFactory;
  auto vibration = vibrationFactory.create();
  // A cast to a reference throws std::bad_cast if the factory made another kind of group, so the
  // test fails here instead of using a null pointer.
  auto& v = dynamic_cast<AnalyzerGroupVibration&>(*vibration);
  EXPECT_EQ(v.analyzers, (std::vector<Analyzer*>{&v.timeAnalyzer, &v.rmsAnalyzer, &v.levelAnalyzer, &v.peakAnalyzer,
                                                 &v.averageAnalyzer, &v.fftAnalyzer, &v.freqReco}));
  // Addresses are compared because the reader must refer to this group's own member; an equal but
  // separate analyzer would receive no blocks.
  EXPECT_EQ(&v.levelAnalyzer.rmsAnalyzer, &v.rmsAnalyzer);
  EXPECT_EQ(&v.freqReco.fftAnalyzer, &v.fftAnalyzer);
  EXPECT_TRUE(v.fftAnalyzer.frameCallback);

  AnalyzerGroupAcousticFactory acousticFactory;
  auto acoustic = acousticFactory.create();
  auto& a = dynamic_cast<AnalyzerGroupAcoustic&>(*acoustic);
  EXPECT_EQ(a.analyzers, (std::vector<Analyzer*>{&a.timeAnalyzer, &a.cpbAnalyzer, &a.levelAnalyzer}));
  EXPECT_EQ(&a.levelAnalyzer.cpbAnalyzer, &a.cpbAnalyzer);
  // Each call makes fresh members.
  EXPECT_NE(acousticFactory.create().get(), acoustic.get());
}

TEST_F(AnalyzerGroupTest, SineThroughTheVibrationGroup) {
  // 3 m/s^2 peak at a frequency off the FFT grid, 1 s in blocks of 4800 values.
  const double amplitude = 3, frequency = 159.2;
  // The peak-to-peak setting doubles the displayed value, 3 to 6, while the other expectations
  // stay the same.
  struct Case {
    bool peakPeak;
    double shownPeak;
  };
  for (const Case& c : {Case{false, amplitude}, Case{true, 2 * amplitude}}) {
    profile.valuePeakPeak = c.peakPeak;
    AnalyzerGroupVibration group;
    group.onStart({48000, "m/s^2"}, profile, preference);
    for (int64_t sent = 0; sent < 48000; sent += 4800) {
      group.onReceive(sineBlock(amplitude, frequency, 48000, sent, 4800), 4800, kGroupT0);
    }
    // The 0.5 s window holds 79.6 periods: the RMS stays within 0.1 % of A / sqrt(2).
    EXPECT_NEAR(group.rmsAnalyzer.value, amplitude / std::sqrt(2.0), 1e-3 * amplitude);
    EXPECT_NEAR(group.averageAnalyzer.value, 0, 1e-2);
    EXPECT_NEAR(group.peakAnalyzer.shownValue(), c.shownPeak, 1e-3 * c.shownPeak);
    // The tight tolerance shows that the level was computed from the RMS of the same block, not of
    // the one before.
    EXPECT_NEAR(group.levelAnalyzer.level, 20 * std::log10(group.rmsAnalyzer.value / 1e-6), 1e-9);
    // One frame of 32768 values by now; the main peak at the tone within one line.
    EXPECT_EQ(group.fftAnalyzer.frameResult->xUnit, "Hz");
    // The tone lies at 159.2 x 32768 / 48000 = 108.68, between two lines, hence the tolerance of
    // one line spacing, 1.46 Hz.
    EXPECT_NEAR(group.freqReco.frequency, frequency, 48000.0 / 32768);
    EXPECT_NEAR(group.freqReco.amplitude, amplitude, 0.02 * amplitude);
    EXPECT_EQ(group.freqReco.amplitudeUnit, "m/s^2");
    EXPECT_EQ(group.timeAnalyzer.snapshot().samples.size(), 48001u);
    group.onStop();
    // The values stay readable; the peak shows "--".
    EXPECT_NE(group.rmsAnalyzer.valueString(), "--");
    EXPECT_EQ(group.peakAnalyzer.valueString(), "--");
    EXPECT_FALSE(group.fftAnalyzer.nativeContext.has_value());
  }
}

TEST_F(AnalyzerGroupTest, MainPeakReachesTheResultCallback) {
  AnalyzerGroupVibration group;
  std::vector<double> seen;
  // Each frame appends two entries, frequency and then amplitude, so the second frame is found at
  // indices 2 and 3.
  group.freqReco.resultCallback = [&](double f, const std::string& fu, double a, const std::string& au) {
    EXPECT_EQ(fu, "Hz");
    EXPECT_EQ(au, "g");
    seen.push_back(f);
    seen.push_back(a);
  };
  profile.lines = 4096;
  group.onStart({48000, "g"}, profile, preference);
  // A single block of 8192 values completes two frames of 4096, and the callback runs for both
  // within this one call.
  group.onReceive(sineBlock(1, 1000, 48000, 0, 8192), 8192, kGroupT0);
  ASSERT_EQ(seen.size(), 4u);  // two frames
  EXPECT_NEAR(seen[2], 1000, 48000.0 / 4096);
  EXPECT_NEAR(seen[3], 1, 0.02);
}

TEST_F(AnalyzerGroupTest, PascalToneThroughTheAcousticGroup) {
  profile.cpbWeight = AcousticWeightingMode::A;
  profile.cpbSpec = SpectrumUnit::rms;
  AnalyzerGroupAcoustic group;
  group.onStart({48000, "Pa"}, profile, preference);
  // The label follows from the weighting as soon as the group starts, whereas the value stays "--"
  // until the bands have their first result.
  EXPECT_EQ(group.levelAnalyzer.unitLabel, "dB(A)");
  EXPECT_EQ(group.levelAnalyzer.valueString(), "--");
  for (int64_t sent = 0; sent < 2 * 48000; sent += 4800) {
    group.onReceive(sineBlock(std::sqrt(2.0), 1000, 48000, sent, 4800), 4800, kGroupT0);
  }
  // 1 Pa RMS at 1 kHz: 94 dB, A weighting 0 dB there.
  EXPECT_NEAR(group.levelAnalyzer.level, 93.98, 0.1);
  group.onStop();
  // Stopping the group reaches the band analyzer too and releases its context, after which it no
  // longer counts as calculated.
  EXPECT_FALSE(group.cpbAnalyzer.isCalculated());
}

}  // namespace
}  // namespace quorvane
