#include "app/engine/analysis/analyzer_cpb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "app/engine/analysis/analyzer_sound_level_meter.h"
#include "app/model/preference.h"
#include "tests/app/engine/analysis/native_library_test.h"
#include "tests/native/dsp/python_reference.h"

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
  double db;  // -inf: no level
};

class AnalyzerCPBToDb : public AnalyzerCPBTest, public ::testing::WithParamInterface<ToDb> {};

TEST_P(AnalyzerCPBToDb, LevelOfABandValue) {
  const ToDb& c = GetParam();
  profile.cpbSpec = c.spec;
  AnalyzerCPB cpb;
  cpb.onStart({48000, c.unit}, profile, preference);
  const double db = cpb.toDb(c.value);
  if (std::isinf(c.db)) {
    EXPECT_EQ(db, c.db);
  } else {
    EXPECT_NEAR(db, c.db, 1e-9);
  }
}

constexpr double kSilent = -std::numeric_limits<double>::infinity();

// The references of the overall level: 1e-6 m/s^2, 1e-9 m/s, 1e-12 m, 2e-5 Pa; a unit outside
// the unit table is its own reference of 1; force and voltage have none and read in dB of 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzerCPBToDb,
    ::testing::Values(ToDb{"AccelerationRms1", "m/s^2", SpectrumUnit::rms, 1, 120},
                      ToDb{"AccelerationRms10", "m/s^2", SpectrumUnit::rms, 10, 140},
                      ToDb{"AccelerationPower100", "m/s^2", SpectrumUnit::power, 100, 140},
                      // 20 log10(9.81 / 1e-6), 1 g of the unit table.
                      ToDb{"GravityRms1", "g", SpectrumUnit::rms, 1, 139.83338014759897},
                      ToDb{"VelocityRms1", "mm/s", SpectrumUnit::rms, 1, 120},
                      ToDb{"DisplacementRms1", "um", SpectrumUnit::rms, 1, 120},
                      // The microphone's unit "" keeps its plain decibels; power values as squares.
                      ToDb{"MicrophoneRms1", "", SpectrumUnit::rms, 1, 0},
                      ToDb{"MicrophonePower100", "", SpectrumUnit::power, 100, 20},
                      ToDb{"UnknownUnitPower1", "counts", SpectrumUnit::power, 1, 0},
                      ToDb{"ForceRms10", "N", SpectrumUnit::rms, 10, 20},
                      ToDb{"PascalRms", "Pa", SpectrumUnit::rms, 1, 93.97940008672037},
                      ToDb{"PascalPower", "Pa", SpectrumUnit::power, 1, 93.97940008672037},
                      ToDb{"PascalPowerOfTwoSquared", "Pa", SpectrumUnit::power, 4, 100.0000000000000},
                      ToDb{"MicropascalRms", "uPa", SpectrumUnit::rms, 1e6, 93.97940008672037},
                      ToDb{"NegativePascalPower", "Pa", SpectrumUnit::power, -1, 93.97940008672037},
                      // A silent band has no level, never the log floor's 0 dB.
                      ToDb{"SilentAcceleration", "g", SpectrumUnit::rms, 0, kSilent},
                      ToDb{"SilentPascalPower", "Pa", SpectrumUnit::power, 0, kSilent},
                      ToDb{"SilentMicrophone", "", SpectrumUnit::rms, 0, kSilent},
                      ToDb{"SilentForce", "N", SpectrumUnit::power, 0, kSilent}),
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

// Band RMS values by an independent sum: the one-sided power of a rectangular transform of the
// whole signal (whole periods of every tone), summed over the bins within the base-2 edges of
// the third-octave bands 160 Hz (m = -8) and 1000 Hz (m = 0).
constexpr const char* kBandSumScript = R"(
import sys, numpy as np
v = np.fromfile(sys.argv[1])
fs, x = v[0], v[1:]
n = len(x)
p = np.abs(np.fft.rfft(x)) ** 2 * 2 / n ** 2
p[0] /= 2
f = np.arange(len(p)) * fs / n
out = []
for m in (-8, 0):
    lo, hi = 1000 * 2 ** ((m - 0.5) / 3), 1000 * 2 ** ((m + 0.5) / 3)
    out.append(np.sqrt(np.sum(p[(f >= lo) & (f <= hi)])))
np.array(out).tofile(sys.argv[2])
)";

TEST_F(AnalyzerCPBTest, BandsAndOverallLevelShareOneReference) {
  if (!brelix::testing::ReferencePythonAvailable()) GTEST_SKIP() << "numpy and scipy are needed";
  const int64_t rate = 48000, total = 2 * rate;
  // Two tones inside the 160 Hz band and one in the 1000 Hz band, whole periods in 1 s.
  auto mix = [](double t) {
    const double w = 2 * std::numbers::pi * t;
    return 3 * std::sin(w * 150) + 4 * std::sin(w * 170) + 2 * std::sin(w * 1000);
  };
  std::vector<double> signal(static_cast<size_t>(total));
  for (int64_t i = 0; i < total; ++i) signal[static_cast<size_t>(i)] = mix(static_cast<double>(i) / rate);
  std::vector<double> input{static_cast<double>(rate)};
  input.insert(input.end(), signal.begin(), signal.begin() + rate);
  const auto reference = brelix::testing::RunReferenceScript(kBandSumScript, input);
  ASSERT_TRUE(reference && reference->size() == 2u);
  EXPECT_NEAR((*reference)[0], std::sqrt(4.5 + 8), 1e-9);  // the two tones' powers together

  struct Case {
    const char* unit;
    double toReferenceUnit;  // one of the unit in the reference's unit
    double reference;        // the default level reference of the unit's category
  };
  const Case cases[] = {{"m/s^2", 1, 1e-6},  {"g", 9.81, 1e-6}, {"mm/s", 1e-3, 1e-9},
                        {"um", 1e-6, 1e-12}, {"Pa", 1, 2e-5},   {"", 1, 1}};
  for (const Case& c : cases) {
    for (SpectrumUnit spec : {SpectrumUnit::power, SpectrumUnit::rms}) {
      SCOPED_TRACE(std::string(c.unit) + (spec == SpectrumUnit::power ? " power" : " rms"));
      auto dbOf = [&](double rms) { return 20 * std::log10(rms * c.toReferenceUnit / c.reference); };
      profile.cpbSpec = spec;
      AnalyzerCPB cpb;
      cpb.onStart({rate, c.unit}, profile, preference);
      for (int64_t sent = 0; sent < total; sent += 4800) {
        cpb.onReceive(makeSamples(std::vector<double>(signal.begin() + sent, signal.begin() + sent + 4800)), 4800, kT0);
      }
      ASSERT_TRUE(cpb.isCalculated());
      EXPECT_NEAR(cpb.toDb(bandAt(*cpb.cpbResult, 160)), dbOf((*reference)[0]), 0.05);
      EXPECT_NEAR(cpb.toDb(bandAt(*cpb.cpbResult, 1000)), dbOf((*reference)[1]), 0.05);

      // A pure tone: its band and the overall level agree.
      AnalyzerCPB tone;
      AnalyzerSoundLevelMeter level(tone);
      tone.onStart({rate, c.unit}, profile, preference);
      level.onStart({rate, c.unit}, profile, preference);
      feed(tone, 1, 159.2, 4800, total);
      level.onReceive(nullptr, 0, kT0);
      ASSERT_TRUE(level.hasValue);
      EXPECT_NEAR(tone.toDb(bandAt(*tone.cpbResult, 160)), level.level, 0.1);
      EXPECT_NEAR(level.level, dbOf(1 / std::sqrt(2.0)), 0.1);
    }
  }
}

TEST_F(AnalyzerCPBTest, SilenceReadsAlikeInTheBandsAndTheOverallLevel) {
  for (const char* unit : {"g", "Pa", ""}) {
    SCOPED_TRACE(unit);
    AnalyzerCPB cpb;
    AnalyzerSoundLevelMeter level(cpb);
    cpb.onStart({48000, unit}, profile, preference);
    level.onStart({48000, unit}, profile, preference);
    for (int64_t sent = 0; sent < 2 * 48000; sent += 4800) {
      cpb.onReceive(makeSamples(std::vector<double>(4800, 0.0)), 4800, kT0);
      level.onReceive(nullptr, 0, kT0);
    }
    ASSERT_TRUE(level.hasValue);
    ASSERT_GT(cpb.cpbResult->length(), 0);
    const double band = bandAt(*cpb.cpbResult, 1000);
    EXPECT_EQ(band, 0);
    EXPECT_EQ(cpb.toDb(band), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(preference.format(cpb.toDb(band)), level.valueString());
    EXPECT_EQ(level.valueString(), "-INF");
  }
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
