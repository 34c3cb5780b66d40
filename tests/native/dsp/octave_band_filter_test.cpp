// The multirate band filtering of the octave band lists: rate families, decimated rates, the
// highest band a rate carries, and the band-pass designs, checked against scipy's Butterworth
// designs and against their own -3 dB edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <sstream>
#include <vector>

#include "native/dsp/iir_filter_state.h"
#include "native/dsp/qel_octave_freq_list.h"
#include "native/dsp/qel_octave_freq_manager.h"
#include "tests/native/dsp/python_reference.h"

namespace brelix {
namespace {

// The manager's pointer is dereferenced unchecked, and it is null for an unknown kind, so kind
// must be 0, 1 or 2.
const QelOctaveFreqList& List(int32_t kind) { return *OctaveFreqManagerInstance().List(kind); }

// The response of a cascade at f Hz for the sampling rate fs.
std::complex<double> Response(const IirFilterDesc& d, double f, double fs) {
  // One sample of delay at f, a point on the unit circle: at f = fs / 4 the angle is -pi / 2 and
  // zInv is -j.
  const std::complex<double> zInv = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
  std::complex<double> h = 1.0;
  const int32_t m = d.NumeratorLength(), k = d.DenominatorLength();
  for (int32_t s = 0; s < d.sections; ++s) {
    std::complex<double> num = 0.0, den = 0.0, power = 1.0;
    // Sections lie end to end, m numerator and k denominator values each. Running to the longer of
    // the two, with a guard on each, lets the lengths differ; power holds zInv to the i-th
    // throughout.
    for (int32_t i = 0; i < std::max(m, k); ++i) {
      if (i < m) num += d.scaledNumerators[static_cast<size_t>(s * m + i)] * power;
      if (i < k) den += d.denominators[static_cast<size_t>(s * k + i)] * power;
      power *= zInv;
    }
    h *= num / den;
  }
  // The output gain belongs to the whole cascade, so it is applied once after the product of the
  // sections.
  return h * d.outputGain;
}

// std::norm is the squared magnitude, so a band edge at -3 dB reads 0.5 here, not 0.707.
double PowerGain(const IirFilterDesc& d, double f, double fs) { return std::norm(Response(d, f, fs)); }

// Halving or doubling a rate keeps its family: 65536 and 0.5 are both powers of two and give 1. A
// factor of ten does not, so 51200 is in family 2 and 5120 in family 3. Zero, negative, infinite
// and NaN rates give 0, like ordinary rates that fit no family.
TEST(OctaveBandRatesTest, RateFamiliesFollowTheirRulesInOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float rate;
    int32_t family;
  } cases[] = {
      {65536, 1}, {32768, 1}, {1, 1},     {0.5f, 1},     {51200, 2},   {25600, 2}, {12800, 2},
      {5120, 3},  {2560, 3},  {10240, 3}, {13107.2f, 4}, {6553.6f, 4}, {48000, 5}, {24000, 5},
      {96000, 5}, {44100, 0}, {50000, 0}, {0, 0},        {-65536, 0},  {inf, 0},   {std::nanf(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(QelOctaveFreqList::RateFamily(c.rate), c.family) << c.rate;
}

TEST(OctaveBandRatesTest, ListConstantsAndDecimationFactors) {
  const int32_t constants[] = {3, 3, 4}, factors[] = {1, 2, 2};
  for (int32_t kind = 0; kind < 3; ++kind) {
    EXPECT_EQ(List(kind).ListConstant(), constants[kind]) << kind;
    int32_t factor = -1;
    List(kind).DecimatedRate(0, 1, &factor);
    EXPECT_EQ(factor, factors[kind]) << kind;
    // The factor pointer is optional; the other tests pass null when they only want the rate.
    EXPECT_NO_FATAL_FAILURE(List(kind).DecimatedRate(0, 1, nullptr));
  }
}

// Kind 0 halves the rate for each band down: in family 1, band 14 runs at 65536 and band 0 at
// 65536 / 2^14 = 4. Kinds 1 and 2 quarter it for each group of two octaves, 6 or 12 bands, counted
// from the family's top band: kind 1 runs bands 50 to 55 at 65536 and 44 to 49 at 16384. For kind
// 0, families 0, 4 and 5 give 65536 at band 14.
TEST(OctaveBandRatesTest, BelowTheTopGroupEachLowerGroupRunsAtALowerRate) {
  const struct {
    int32_t kind, band, family;
    float rate;
  } cases[] = {
      {0, 14, 1, 65536}, {0, 13, 1, 32768}, {0, 0, 1, 4},      {0, 13, 2, 51200}, {0, 12, 2, 25600}, {0, 10, 3, 5120},
      {0, 0, 3, 5},      {0, 14, 5, 65536}, {0, 14, 0, 65536}, {0, 14, 4, 65536}, {1, 55, 1, 65536}, {1, 50, 1, 65536},
      {1, 49, 1, 16384}, {1, 44, 1, 16384}, {1, 43, 1, 4096},  {1, 0, 1, 0.25f},  {1, 53, 5, 48000}, {1, 48, 5, 48000},
      {1, 47, 5, 12000}, {1, 44, 3, 5120},  {1, 38, 3, 1280},  {2, 89, 1, 65536}, {2, 78, 1, 65536}, {2, 77, 1, 16384},
      {2, 68, 3, 5120},  {2, 57, 3, 5120},  {2, 56, 3, 1280},  {2, 89, 5, 65536},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(List(c.kind).DecimatedRate(c.band, c.family, nullptr), c.rate)
        << "kind " << c.kind << " band " << c.band << " family " << c.family;
  }
  // The reference rate is the decimated rate in the family of the rate.
  EXPECT_EQ(List(1).ReferenceRate(49, 32768), 16384.0f);
  EXPECT_EQ(List(1).ReferenceRate(47, 24000), 12000.0f);
  // The result depends on the rate only through its family and can exceed it: 12800 is in family
  // 2, whose top band 13 runs at 51200, so band 12 runs at 25600.
  EXPECT_EQ(List(0).ReferenceRate(12, 12800), 25600.0f);
}

// An octave is 1, 3 or 6 bands for kinds 0, 1 and 2. For kind 1, 65536 gives 55, 32768 gives 52
// and 16384 gives 49. Rates above 65536 add no bands, and -1 means no band at all: for kind 0, 1
// Hz is sixteen halvings below 65536, which would take band 14 below zero.
TEST(OctaveBandRatesTest, HighestBandDropsOneOctaveOfBandsPerHalving) {
  const struct {
    int32_t kind;
    float rate;
    int32_t band;
  } cases[] = {
      {0, 65536, 14}, {0, 131072, 14}, {0, 32768, 13}, {0, 1024, 8},      {0, 51200, 13},
      {0, 25600, 12}, {0, 5120, 10},   {0, 2560, 9},   {0, 48000, -1},    {0, 44100, -1},
      {0, 1, -1},     {1, 65536, 55},  {1, 32768, 52}, {1, 16384, 49},    {1, 51200, 54},
      {1, 48000, 53}, {1, 24000, 50},  {1, 5120, 44},  {1, 13107.2f, 48}, {1, 44100, -1},
      {2, 65536, 89}, {2, 16384, 77},  {2, 51200, 88}, {2, 5120, 68},     {2, 48000, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(List(c.kind).HighestBand(c.rate), c.band) << "kind " << c.kind << " rate " << c.rate;
  }
}

// The reference rate of each family a list has a scheme for.
std::vector<float> SchemeRates(int32_t kind) {
  std::vector<float> rates;
  for (float rate : {65536.0f, 51200.0f, 5120.0f, 48000.0f}) {
    // HighestBand is -1 where the list has no scheme, so 48000 stays only for kind 1.
    if (List(kind).HighestBand(rate) >= 0) rates.push_back(rate);
  }
  return rates;
}

TEST(OctaveBandFilterTest, DesignsMatchScipysButterworthBandPasses) {
  if (!testing::ReferencePythonAvailable()) GTEST_SKIP() << "no python3 with numpy and scipy";
  struct Design {
    const IirFilterDesc* desc;
    double lower, upper, rate, centre;
  };
  // Filled in the same order as the script's input, so that result row i belongs to designs[i].
  // The descriptors are used after the loops that fetched them, so the lists have to keep them
  // alive.
  std::vector<Design> designs;
  for (int32_t kind = 0; kind < 3; ++kind) {
    const QelOctaveFreqList& list = List(kind);
    for (float reference : SchemeRates(kind)) {
      const int32_t family = QelOctaveFreqList::RateFamily(reference);
      for (int32_t band = 0; band <= list.HighestBand(reference); ++band) {
        const float rate = list.DecimatedRate(band, family, nullptr);
        const IirFilterDesc* desc = list.BandFilter(band, rate);
        ASSERT_NE(desc, nullptr) << "kind " << kind << " family " << family << " band " << band;
        float lower = 0, upper = 0;
        list.BandEdges(band, &lower, &upper);
        designs.push_back({desc, lower, upper, rate, list.ExactCentre(band)});
      }
    }
  }
  std::vector<double> input;
  // Three doubles per design, the row layout the script restores with reshape(-1, 3).
  for (const Design& d : designs) input.insert(input.end(), {d.lower, d.upper, d.rate});
  // Each design yields 13 doubles: the magnitude at five probes, then a1 and a2 of four sections.
  // Sorting by falling a2 gives scipy's sections the order expected of the library's, since the
  // comparison goes section by section. The last probe is capped to stay below half the rate: at
  // 51200 Hz an upper edge of 17959 Hz would be probed at 25143 Hz, so 25088 Hz is used instead.
  const char* script = R"py(
import sys
import numpy as np
from scipy.signal import butter, sosfreqz
spec = np.fromfile(sys.argv[1], dtype=np.float64).reshape(-1, 3)
out = []
for f1, f2, fs in spec:
    sos = butter(4, [f1, f2], 'bandpass', output='sos', fs=fs)
    probes = [f1, f2, np.sqrt(f1 * f2), 0.7 * f1, min(1.4 * f2, 0.49 * fs)]
    _, h = sosfreqz(sos, worN=probes, fs=fs)
    out.extend(np.abs(h))
    for a1, a2 in sorted(((s[4], s[5]) for s in sos), key=lambda p: -p[1]):
        out.extend([a1, a2])
np.asarray(out, dtype=np.float64).tofile(sys.argv[2])
)py";
  const auto reference = testing::RunReferenceScript(script, input);
  ASSERT_TRUE(reference);
  ASSERT_EQ(reference->size(), designs.size() * 13);
  for (size_t i = 0; i < designs.size(); ++i) {
    const Design& d = designs[i];
    // Row layout: 0 to 4 are the magnitudes, 5 + 2 * s is a1 and 6 + 2 * s is a2 of section s.
    const double* want = reference->data() + 13 * i;
    SCOPED_TRACE(::testing::Message() << d.lower << " .. " << d.upper << " Hz at " << d.rate << " Hz");
    ASSERT_EQ(d.desc->sections, 4);
    EXPECT_TRUE(d.desc->name.empty());
    EXPECT_TRUE(d.desc->label.empty());
    for (int32_t s = 0; s < 4; ++s) {
      // Each section has one zero at 0 Hz and one at half the rate. These numerators carry no
      // gain; Response() uses the scaled ones, so the gain is checked through the magnitudes
      // below.
      EXPECT_EQ(std::vector<double>(d.desc->numerators.begin() + 3 * s, d.desc->numerators.begin() + 3 * s + 3),
                (std::vector<double>{1.0, 0.0, -1.0}));
      EXPECT_EQ(d.desc->denominators[static_cast<size_t>(3 * s)], 1.0);
      EXPECT_NEAR(d.desc->denominators[static_cast<size_t>(3 * s + 1)], want[5 + 2 * s], 1e-9) << "section " << s;
      EXPECT_NEAR(d.desc->denominators[static_cast<size_t>(3 * s + 2)], want[6 + 2 * s], 1e-9) << "section " << s;
    }
    // Must stay the same five frequencies, in the same order, as the script's probes.
    const double probes[] = {d.lower, d.upper, std::sqrt(d.lower * d.upper), 0.7 * d.lower,
                             std::min(1.4 * d.upper, 0.49 * d.rate)};
    for (size_t p = 0; p < 5; ++p) {
      // The tolerance is relative, with a floor of 1e-10 so that very small stop-band magnitudes
      // are not held to an impossible limit.
      EXPECT_NEAR(std::abs(Response(*d.desc, probes[p], d.rate)), want[p], 1e-7 * std::max(want[p], 1e-3))
          << "probe " << probes[p] << " Hz";
    }
    // -3 dB at the edges, unit gain at the centre.
    EXPECT_NEAR(10 * std::log10(PowerGain(*d.desc, d.lower, d.rate)), -3.0103, 1e-4);
    EXPECT_NEAR(10 * std::log10(PowerGain(*d.desc, d.upper, d.rate)), -3.0103, 1e-4);
    EXPECT_NEAR(std::abs(Response(*d.desc, d.centre, d.rate)), 1.0, 1e-5);
  }
}

// Whatever the rate of a family's signal, every band up to the highest it carries has a filter at
// the rate the band runs at (its decimated rate, or the signal's rate when that is lower), with
// -3 dB at the band's own edges there.
TEST(OctaveBandFilterTest, EveryBandARateCarriesHasAFilterAtTheRateItRunsAt) {
  for (int32_t kind = 0; kind < 3; ++kind) {
    const QelOctaveFreqList& list = List(kind);
    for (float reference : SchemeRates(kind)) {
      const int32_t family = QelOctaveFreqList::RateFamily(reference);
      // Twice the reference covers signals faster than the top group; the fractions cover signals
      // slower than some groups run.
      for (float rate : {2 * reference, reference, reference / 2, reference / 4, reference / 8, reference / 16}) {
        for (int32_t band = 0; band <= list.HighestBand(rate); ++band) {
          // A signal is not raised to a faster rate. For kind 1 at 32768 Hz, bands 50 to 52 have a
          // decimated rate of 65536 and so run at 32768, while band 49 runs at its own 16384.
          const float runs = std::min(list.DecimatedRate(band, family, nullptr), rate);
          SCOPED_TRACE(::testing::Message()
                       << "kind " << kind << " rate " << rate << " band " << band << " at " << runs);
          const IirFilterDesc* desc = list.BandFilter(band, runs);
          ASSERT_NE(desc, nullptr);
          float lower = 0, upper = 0;
          list.BandEdges(band, &lower, &upper);
          EXPECT_NEAR(PowerGain(*desc, lower, runs), 0.5, 1e-4);
          EXPECT_NEAR(PowerGain(*desc, upper, runs), 0.5, 1e-4);
          EXPECT_NEAR(PowerGain(*desc, list.ExactCentre(band), runs), 1.0, 1e-4);
        }
      }
    }
  }
}

// The designs run in the library's own cascade: a tone at the band's centre passes whole, one an
// octave below is stopped.
TEST(OctaveBandFilterTest, ABandFilterRunsInTheCascade) {
  const QelOctaveFreqList& list = List(1);
  // Band 42 is two groups below the top one, and each group quarters the rate: 65536, 16384, 4096.
  const int32_t band = 42;  // 1 kHz, run at 4096 Hz
  const float rate = list.DecimatedRate(band, 1, nullptr);
  ASSERT_EQ(rate, 4096.0f);
  const IirFilterDesc* desc = list.BandFilter(band, rate);
  ASSERT_NE(desc, nullptr);
  // Each tone gets a fresh state, so nothing rings over from the previous one. The cascade runs in
  // place on x, and only the second half of the four seconds is measured, after the start-up
  // transient has died away.
  auto settledAmplitude = [&](double f) {
    IirFilterState state(*desc);
    const int32_t n = 16384;
    std::vector<double> x(n);
    for (int32_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = std::sin(2.0 * std::numbers::pi * f * i / rate);
    RunIirCascade(*desc, x.data(), n, state, x.data());
    double peak = 0.0;
    for (int32_t i = n / 2; i < n; ++i) peak = std::max(peak, std::abs(x[static_cast<size_t>(i)]));
    return peak;
  };
  // The highest sample stands in for the amplitude: 1000 / 4096 is 125 / 512 of a turn per sample,
  // so the samples fall within 1 / 1024 turn of the crest and miss it by about 2e-5 at most.
  EXPECT_NEAR(settledAmplitude(list.ExactCentre(band)), 1.0, 1e-3);
  EXPECT_LT(settledAmplitude(list.ExactCentre(band) / 2), 3e-3);  // more than 50 dB down an octave away
}

// BandFilter answers null instead of falling back to a neighbouring design, so callers have to
// check. For kind 1, band 46 is in the group that runs at 16384, so 32768 is too fast for it;
// 16384 carries bands only up to 49, so band 52 has no design there.
TEST(OctaveBandFilterTest, PairingsWithoutADesignHaveNoFilter) {
  const struct {
    int32_t kind, band;
    float rate;
    const char* why;
  } cases[] = {
      {0, 0, 44100, "a rate of no family"},
      {0, -1, 65536, "a band below the list"},
      {0, 15, 65536, "a band above the list"},
      {0, 11, 5120, "a band above the family's top"},
      {1, 55, 51200, "a band above the family's top"},
      {1, 46, 32768, "faster than the band's group runs"},
      {1, 52, 16384, "slower than any design of the group"},
      {0, 14, 13107.2f, "a rate no group runs at"},
      {0, 5, 48000, "a family the list has no scheme for"},
  };
  for (const auto& c : cases) EXPECT_EQ(List(c.kind).BandFilter(c.band, c.rate), nullptr) << c.why;
}

}  // namespace
}  // namespace brelix
