#include "app/engine/analysis/analyzer_cpb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/engine/analysis/analyzer_sound_level_meter.h"
#include "app/model/preference.h"
#include "tests/app/engine/analysis/native_library_test.h"

namespace quorvane {
namespace {

using testing::sineBlock;
const BlockTime kT0{};

class AnalyzerCPBTest : public testing::NativeLibraryTest {
 protected:
  void feed(AnalyzerCPB& cpb, double amplitude, double frequency, int64_t n, int64_t total) {
    for (int64_t sent = 0; sent < total; sent += n) {
      cpb.onReceive(sineBlock(amplitude, frequency, 48000, sent, n), n, kT0);
    }
  }
  // The band value at the centre frequency.
  static double bandAt(const CPBResult& result, double centre) {
    auto at = std::find(result.x.begin(), result.x.end(), centre);
    EXPECT_NE(at, result.x.end()) << centre;
    return at == result.x.end() ? NAN : result.y[static_cast<size_t>(at - result.x.begin())];
  }

  AnalysisProfile profile;
  Preference preference;
};

struct ToDb {
  std::string name;
  std::string unit;
  SpectrumUnit spec;
  double value;
  double db;
};

class AnalyzerCPBToDb : public AnalyzerCPBTest, public ::testing::WithParamInterface<ToDb> {};

TEST_P(AnalyzerCPBToDb, LevelOfABandValue) {
  const ToDb& c = GetParam();
  profile.cpbSpec = c.spec;
  AnalyzerCPB cpb;
  cpb.onStart({48000, c.unit}, profile, preference);
  const double db = cpb.toDb(c.value);
  EXPECT_FALSE(std::isnan(db));
  EXPECT_TRUE(std::isfinite(db));
  EXPECT_NEAR(db, c.db, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzerCPBToDb,
    ::testing::Values(
        // No converter to the pressure reference: plain decibels of the value, power values as squares.
        ToDb{"VibrationRms1", "m/s^2", SpectrumUnit::rms, 1, 0},
        ToDb{"VibrationRms10", "m/s^2", SpectrumUnit::rms, 10, 20},
        ToDb{"VibrationPower100", "m/s^2", SpectrumUnit::power, 100, 20},
        ToDb{"UnknownUnitPower1", "counts", SpectrumUnit::power, 1, 0},
        // Against 2e-5 Pa: 20 log10(1 / 2e-5).
        ToDb{"PascalRms", "Pa", SpectrumUnit::rms, 1, 93.97940008672037},
        ToDb{"PascalPower", "Pa", SpectrumUnit::power, 1, 93.97940008672037},
        ToDb{"PascalPowerOfTwoSquared", "Pa", SpectrumUnit::power, 4, 100.0000000000000},
        ToDb{"MicropascalRms", "uPa", SpectrumUnit::rms, 1e6, 93.97940008672037},
        // Zero and below take the log floor: 20 x 1e-14, never -inf or NaN.
        ToDb{"ZeroVibration", "m/s^2", SpectrumUnit::rms, 0, 2e-13},
        ToDb{"ZeroPascalPower", "Pa", SpectrumUnit::power, 0, 2e-13},
        ToDb{"NegativePascalPower", "Pa", SpectrumUnit::power, -1, 93.97940008672037}),
    [](const auto& info) { return info.param.name; });

TEST_F(AnalyzerCPBTest, UnitCarriesTheWeighting) {
  struct Case {
    AcousticWeightingMode weight;
    const char* suffix;
    const char* label;
  };
  const Case cases[] = {{AcousticWeightingMode::N, "", "dB"},
                        {AcousticWeightingMode::A, " (A)", "dB(A)"},
                        {AcousticWeightingMode::B, " (B)", "dB(B)"},
                        {AcousticWeightingMode::C, " (C)", "dB(C)"},
                        {AcousticWeightingMode::D, " (D)", "dB(D)"}};
  for (const Case& c : cases) {
    profile.cpbWeight = c.weight;
    AnalyzerCPB cpb;
    AnalyzerSoundLevelMeter level(cpb);
    cpb.onStart({48000, "Pa"}, profile, preference);
    level.onStart({48000, "Pa"}, profile, preference);
    EXPECT_FALSE(cpb.nativeUnit.empty());
    EXPECT_EQ(cpb.unit(), cpb.nativeUnit + c.suffix);
    EXPECT_EQ(cpb.cpbResult->yUnit, cpb.unit());
    EXPECT_EQ(level.unitLabel, c.label);
  }
}

TEST_F(AnalyzerCPBTest, NothingUntilTheFirstFullBlockThenEveryCall) {
  AnalyzerCPB cpb;
  AnalyzerSoundLevelMeter level(cpb);
  EXPECT_FALSE(cpb.isCalculated());
  EXPECT_EQ(cpb.overallRms(), 0);
  cpb.onStart({48000, "Pa"}, profile, preference);
  level.onStart({48000, "Pa"}, profile, preference);
  ASSERT_FALSE(cpb.bandCentres.empty());
  EXPECT_EQ(cpb.cpbResult->x, cpb.bandCentres);
  EXPECT_TRUE(cpb.cpbResult->y.empty());
  cpb.onReceive(sineBlock(1, 1000, 48000, 0, 10), 10, kT0);
  level.onReceive(nullptr, 0, kT0);
  EXPECT_FALSE(cpb.isCalculated());
  EXPECT_EQ(cpb.cpbResult->length(), 0);
  EXPECT_EQ(level.valueString(), "--");
  int64_t sent = 10;
  CPBResultPtr before = cpb.cpbResult;
  while (!cpb.isCalculated() && sent < 4 * 48000) {
    cpb.onReceive(sineBlock(1, 1000, 48000, sent, 4800), 4800, kT0);
    level.onReceive(nullptr, 0, kT0);
    sent += 4800;
  }
  ASSERT_TRUE(cpb.isCalculated());
  EXPECT_NE(cpb.cpbResult, before);
  EXPECT_EQ(cpb.cpbResult->length(), static_cast<int64_t>(cpb.bandCentres.size()));
  EXPECT_TRUE(level.hasValue);
  // From then on every call publishes a new result, whether or not it completed a block.
  before = cpb.cpbResult;
  cpb.onReceive(sineBlock(1, 1000, 48000, sent, 1), 1, kT0);
  EXPECT_NE(cpb.cpbResult, before);
  // Stopping keeps the last result; the context is gone.
  cpb.onStop();
  EXPECT_FALSE(cpb.isCalculated());
  EXPECT_EQ(cpb.overallRms(), 0);
  EXPECT_GT(cpb.cpbResult->length(), 0);
  cpb.onReceive(sineBlock(1, 1000, 48000, 0, 4800), 4800, kT0);  // ignored without a context
}

TEST_F(AnalyzerCPBTest, OneKilohertzToneInItsThirdOctaveBandAndTheSoundLevel) {
  profile.cpbSpec = SpectrumUnit::rms;
  const double amplitude = 2;  // Pa
  AnalyzerCPB cpb;
  AnalyzerSoundLevelMeter level(cpb);
  cpb.onStart({48000, "Pa"}, profile, preference);
  level.onStart({48000, "Pa"}, profile, preference);
  for (int64_t sent = 0; sent < 2 * 48000; sent += 4800) {
    cpb.onReceive(sineBlock(amplitude, 1000, 48000, sent, 4800), 4800, kT0);
    level.onReceive(nullptr, 0, kT0);
  }
  ASSERT_TRUE(cpb.isCalculated());
  EXPECT_NEAR(cpb.toDb(bandAt(*cpb.cpbResult, 1000)), 20 * std::log10(amplitude / std::sqrt(2.0) / 2e-5), 0.1);
  EXPECT_NEAR(level.level, 20 * std::log10(amplitude / std::sqrt(2.0) / 2e-5), 0.1);
  // The neighbouring bands hold little of it.
  EXPECT_LT(bandAt(*cpb.cpbResult, 800), amplitude / std::sqrt(2.0) / 10);
}

TEST_F(AnalyzerCPBTest, AWeightingAtOneKilohertzAndAtOneHundredHertz) {
  // The band takes the weighting at its exact (base-2) centre: 1000 Hz, and 1000 x 2^(-10/3) =
  // 99.21 Hz for the band "100", where the A curve stands at -19.255 dB (computed from the
  // curve's closed form; the published nominal figure at 100 Hz is -19.1 dB).
  struct Case {
    double frequency;
    double weight;
  };
  for (const Case& c : {Case{1000, 0.0}, Case{100, -19.255026183779854}}) {
    double levels[2];
    for (int i = 0; i < 2; ++i) {
      profile.cpbWeight = i == 0 ? AcousticWeightingMode::N : AcousticWeightingMode::A;
      AnalyzerCPB cpb;
      cpb.onStart({48000, "Pa"}, profile, preference);
      for (int64_t sent = 0; sent < 2 * 48000; sent += 4800) {
        cpb.onReceive(sineBlock(1, c.frequency, 48000, sent, 4800), 4800, kT0);
      }
      ASSERT_TRUE(cpb.isCalculated());
      levels[i] = cpb.toDb(bandAt(*cpb.cpbResult, c.frequency));
    }
    EXPECT_NEAR(levels[1] - levels[0], c.weight, 0.01) << c.frequency;
    EXPECT_NEAR(levels[1] - levels[0], c.frequency == 1000 ? 0.0 : -19.1, 0.2) << c.frequency;
  }
}

TEST_F(AnalyzerCPBTest, BandRangeOfTheSettings) {
  profile.cpbStart = "100";
  profile.cpbEnd = "1k";
  AnalyzerCPB cpb;
  cpb.onStart({48000, "Pa"}, profile, preference);
  EXPECT_EQ(cpb.bandCentres, (std::vector<double>{100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000}));
  // Labels that are not in the list fall to the list's ends on the native side.
  profile.cpbStart = "nonsense";
  profile.cpbEnd = "1k";
  AnalyzerCPB other;
  other.onStart({48000, "Pa"}, profile, preference);
  ASSERT_FALSE(other.bandCentres.empty());
  EXPECT_EQ(other.bandCentres.back(), 1000);
}

TEST_F(AnalyzerCPBTest, SoundLevelNeedsAReference) {
  // "N" has no level reference; a unit outside the table is its own reference of 1.
  for (const char* unit : {"N", "V"}) {
    AnalyzerCPB cpb;
    AnalyzerSoundLevelMeter level(cpb);
    cpb.onStart({48000, unit}, profile, preference);
    level.onStart({48000, unit}, profile, preference);
    for (int64_t sent = 0; sent < 48000; sent += 4800) {
      cpb.onReceive(sineBlock(1, 1000, 48000, sent, 4800), 4800, kT0);
      level.onReceive(nullptr, 0, kT0);
    }
    EXPECT_TRUE(cpb.isCalculated());
    EXPECT_EQ(level.valueString(), "--") << unit;
  }
}

}  // namespace
}  // namespace quorvane
