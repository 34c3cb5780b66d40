/*
 * Checks the filter bank from three sides: the order and names of its rows, selected coefficients,
 * and the frequency response computed from those coefficients. ResponseAt evaluates a cascade on
 * the unit circle, and both the band-edge and the scipy comparisons go through it. Design
 * parameters are parsed back out of the row names, so the tests depend on the name format as well
 * as on the numbers. The scipy test sends one Python script covering the whole bank and reads the
 * results back in bank order.
 */
#include "native/dsp/filter_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>

#include "tests/native/dsp/iir_reference_runner.h"

namespace brelix {
namespace {

using Complex = std::complex<double>;

// H(e^jw) of the cascade as the description holds it: scaled numerators over denominators.
Complex ResponseAt(const IirFilterDesc& desc, double w) {
  // Both lengths count coefficients per section and act as the row stride into the flat arrays:
  // section s starts at s * m in the numerators and at s * k in the denominators.
  const int32_t m = desc.NumeratorLength();
  const int32_t k = desc.DenominatorLength();
  const Complex q = std::polar(1.0, -w);
  Complex h = desc.outputGain;
  for (int32_t s = 0; s < desc.sections; ++s) {
    // The section gain is already inside scaledNumerators; multiplying by sectionGains as well
    // would count it twice.
    Complex num = 0.0;
    Complex power = 1.0;
    for (int32_t j = 0; j < m; ++j, power *= q) num += desc.scaledNumerators[s * m + j] * power;
    Complex den = 0.0;
    power = 1.0;
    for (int32_t j = 0; j < k; ++j, power *= q) den += desc.denominators[s * k + j] * power;
    h *= num / den;
  }
  return h;
}

// A response of exactly zero gives minus infinity, so a null such as a high-pass at DC is checked
// by magnitude instead.
double GainDb(const IirFilterDesc& desc, double w) { return 20.0 * std::log10(std::abs(ResponseAt(desc, w))); }

TEST(FilterBankTest, HoldsTheLowPassesThenTheHighPassesInLookupOrder) {
  const auto& bank = BuildFilterBank();
  ASSERT_EQ(bank.size(), 102u);
  const char* lowPasses[] = {"lo-1/2",  "lo-1/3",  "lo-1/4",  "lo-1/6",  "lo-1/7",  "lo-1/8",
                             "lo-1/12", "lo-1/14", "lo-1/16", "lo-1/21", "lo-1/24", "lo-1/28",
                             "lo-1/32", "lo-1/42", "lo-1/48", "lo-1/64", "lo-1/84", "lo-1/96"};
  for (size_t i = 0; i < std::size(lowPasses); ++i) EXPECT_EQ(bank[i].name, lowPasses[i]) << i;
  // The cut-off groups start at 18, 39, 60 and 81, which is 21 rows apart, and 81 + 21 gives the
  // bank size of 102.
  EXPECT_EQ(bank[18].name, "HI-5.3/48000");
  EXPECT_EQ(bank[19].name, "HI-5.3/44100");
  EXPECT_EQ(bank[38].name, "HI-5.3/500");
  EXPECT_EQ(bank[39].name, "HI-10/48000");
  EXPECT_EQ(bank[60].name, "HI-20/48000");
  EXPECT_EQ(bank[81].name, "HI-50/48000");
  EXPECT_EQ(bank[96].name, "HI-50/1575");
  EXPECT_EQ(bank[101].name, "HI-50/500");
  for (const auto& row : bank) {
    EXPECT_EQ(row.rows.size(), 6u * row.sections) << row.name;
    EXPECT_EQ(row.gains.size(), static_cast<size_t>(row.sections)) << row.name;
  }
}

TEST(FilterBankTest, LowPassSectionCountsFollowTheOrderOfTheDesign) {
  struct Case {
    const char* name;
    int32_t sections;
    bool firstOrderLast;
  };
  const Case cases[] = {{"lo-1/2", 6, false}, {"lo-1/3", 8, false}, {"lo-1/4", 9, true},   {"lo-1/6", 9, false},
                        {"lo-1/7", 10, true}, {"lo-1/8", 10, true}, {"lo-1/48", 10, true}, {"lo-1/96", 10, true}};
  for (const Case& c : cases) {
    auto desc = FindFilter(c.name);
    ASSERT_TRUE(desc) << c.name;
    EXPECT_EQ(desc->sections, c.sections) << c.name;
    // Start of the last section's row. With 9 sections it is 24, and a zero at index 26 marks that
    // section as first-order, so the design order is 2 * 9 - 1 = 17.
    const size_t last = static_cast<size_t>(3 * (c.sections - 1));
    EXPECT_EQ(desc->numerators[last + 2] == 0.0, c.firstOrderLast) << c.name;
  }
}

// The example rows the design must reproduce (printed to 12 significant digits).
TEST(FilterBankTest, ReproducesTheExampleRows) {
  struct Row {
    const char* name;
    int32_t section;
    double b1, a1, a2, gain;
  };
  // Each gain brings its section to unity at DC for a low-pass and at Nyquist for a high-pass. For
  // lo-1/4 section 8 that is (1 - 0.493220316846) / (1 + 1) = 0.253389841577.
  const Row rows[] = {
      {"lo-1/2", 0, 2.0, -0.445199151106, 0.775636096274, 0.332609236292},
      {"lo-1/2", 5, 2.0, -0.255872673268, 0.0205247552157, 0.191163020487},
      {"lo-1/4", 8, 1.0, -0.493220316846, 0.0, 0.253389841577},
      {"HI-5.3/48000", 0, -2.0, -1.99946867246, 0.999469153651, 0.999734456529},
      {"HI-5.3/48000", 1, -2.0, -1.99871842342, 0.998718904423, 0.99935933196},
      {"HI-50/500", 0, -2.0, -1.32091343082, 0.632738792885, 0.738413055926},
      {"HI-50/500", 1, -2.0, -1.04859957636, 0.296140357562, 0.586184983481},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " section " + std::to_string(r.section));
    auto desc = FindFilter(r.name);
    ASSERT_TRUE(desc);
    const size_t at = static_cast<size_t>(3 * r.section);
    // The leading coefficients and b1 are small whole numbers and must match exactly. The rest get
    // a tolerance of 1e-11, because twelve printed digits can be off by 5e-12 for values between 1
    // and 2.
    EXPECT_EQ(desc->numerators[at], 1.0);
    EXPECT_EQ(desc->numerators[at + 1], r.b1);
    EXPECT_EQ(desc->denominators[at], 1.0);
    EXPECT_NEAR(desc->denominators[at + 1], r.a1, 1e-11);
    EXPECT_NEAR(desc->denominators[at + 2], r.a2, 1e-11);
    EXPECT_NEAR(desc->sectionGains[r.section], r.gain, 1e-11);
  }
}

// Lookup is case-sensitive and compares the whole name: neither a shortened rate (4800) nor a
// lengthened one (480000) may find HI-10/48000.
TEST(FilterBankTest, FindFilterMatchesNamesExactly) {
  EXPECT_FALSE(FindFilter("lo-1/5"));
  EXPECT_FALSE(FindFilter("hi-10/48000"));
  EXPECT_FALSE(FindFilter("HI-5.3/44000"));
  EXPECT_FALSE(FindFilter("HI-10/4800"));
  EXPECT_FALSE(FindFilter("HI-10/480000"));
  EXPECT_FALSE(FindFilter(""));

  auto desc = FindFilter("HI-10/48000");
  ASSERT_TRUE(desc);
  EXPECT_EQ(desc->name, "HI-10/48000");
  EXPECT_EQ(desc->label, "");
  EXPECT_EQ(desc->sections, 2);
  EXPECT_EQ(desc->numeratorCount, 6);
  EXPECT_EQ(desc->denominatorCount, 6);
  EXPECT_EQ(desc->outputGain, 1.0);
  ASSERT_EQ(desc->scaledNumerators.size(), 6u);
  for (size_t k = 0; k < 6; ++k) {
    // k / 3 is the section that coefficient k belongs to: 0 to 2 are in the first, 3 to 5 in the
    // second.
    EXPECT_EQ(desc->scaledNumerators[k], desc->numerators[k] * desc->sectionGains[k / 3]);
  }
}

TEST(FilterBankTest, GainsAtTheEdgesOfEveryBand) {
  constexpr double kPi = std::numbers::pi;
  for (const auto& row : BuildFilterBank()) {
    SCOPED_TRACE(row.name);
    auto desc = FindFilter(row.name);
    ASSERT_TRUE(desc);
    if (row.name.starts_with("lo-")) {
      // Skips the five characters of the "lo-1/" prefix, so "lo-1/48" gives 48.
      const int factor = std::stoi(row.name.substr(5));
      EXPECT_NEAR(std::abs(ResponseAt(*desc, 0.0)), 1.0, 1e-12);
      // The stop-band edge is met exactly while the pass-band edge is only a bound: the order is a
      // whole number, and what rounding it up gains goes to the pass band.
      EXPECT_NEAR(GainDb(*desc, kPi * 1.2 / factor), -60.0, 1e-8);  // 0.6 of the output rate
      EXPECT_GE(GainDb(*desc, kPi * 0.8 / factor), -1.0);           // 0.4 of the output rate
    } else {
      const auto slash = row.name.find('/');
      const double cutOff = std::stod(row.name.substr(3, slash - 3));
      const double rate = std::stod(row.name.substr(slash + 1));
      EXPECT_NEAR(std::abs(ResponseAt(*desc, kPi)), 1.0, 1e-12);
      EXPECT_LT(std::abs(ResponseAt(*desc, 0.0)), 1e-12);
      // Half power, about -3.01 dB, at the cut-off holds for a Butterworth filter of whatever
      // order.
      EXPECT_NEAR(GainDb(*desc, 2.0 * kPi * cutOff / rate), 10.0 * std::log10(0.5), 1e-8);
    }
  }
}

// Every filter against scipy's Butterworth design of the same order and cut-off: scipy also
// chooses the low-pass order (buttord) from the same band edges.
TEST(FilterBankTest, ResponsesMatchScipyButterworthDesigns) {
  constexpr int kPoints = 48;
  std::ostringstream script;
  // Seventeen significant digits let Python read back exactly the same doubles.
  script.precision(17);
  script << "import numpy as np, math\n"
            "from scipy import signal\n"
            "out = []\n"
            "def emit(sos, w, order):\n"
            "    out.append(order)\n"
            "    _, h = signal.sosfreqz(sos, worN=w)\n"
            "    for v in h: out.extend([v.real, v.imag])\n";
  std::vector<double> w(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    // Dense near DC where the high-passes turn, and over the whole band for the low-passes.
    w[i] = std::numbers::pi * std::pow(10.0, -4.0 + 4.0 * i / (kPoints - 1));
  }
  script << "w = np.array([";
  for (double x : w) script << x << ",";
  script << "])\n";
  for (const auto& row : BuildFilterBank()) {
    if (row.name.starts_with("lo-")) {
      const int factor = std::stoi(row.name.substr(5));
      // buttord supplies only the order n; wc is then computed so that the attenuation at ws is
      // exactly 60 dB. On the tangent-warped axis the power is 1 / (1 + (tan(ws) / tan(wc))^(2n)),
      // and setting it to 1e-6 leads to the root of 1e6 - 1.
      script << "wp, ws = 0.8/" << factor << ", 1.2/" << factor << "\n"
             << "n, _ = signal.buttord(wp, ws, 1, 60)\n"
             << "wc = 2/math.pi*math.atan(math.tan(math.pi*ws/2)/(1e6-1)**(1/(2*n)))\n"
             << "emit(signal.butter(n, wc, 'lowpass', output='sos'), w, n)\n";
    } else {
      const auto slash = row.name.find('/');
      // scipy takes frequencies as fractions of half the sample rate, hence the factor 2.
      script << "emit(signal.butter(4, 2*" << row.name.substr(3, slash - 3) << "/" << row.name.substr(slash + 1)
             << ", 'highpass', output='sos'), w, 4)\n";
    }
  }
  script << "print(' '.join(repr(float(v)) for v in out))\n";
  std::string error;
  auto reference = iir_testing::RunPythonNumbers(script.str(), &error);
  ASSERT_TRUE(reference) << error;
  const auto& bank = BuildFilterBank();
  // Each filter yields its order plus 48 complex values, 97 numbers, so 102 rows give 9894.
  ASSERT_EQ(reference->size(), bank.size() * (1 + 2 * kPoints));
  size_t at = 0;
  // `at` runs on across filters, so the rows must be visited in the order the script emitted them,
  // and each must consume exactly 97 numbers.
  for (const auto& row : bank) {
    SCOPED_TRACE(row.name);
    auto desc = FindFilter(row.name);
    const int order = static_cast<int>((*reference)[at++]);
    const bool odd = desc->numerators[static_cast<size_t>(3 * desc->sections - 1)] == 0.0;
    EXPECT_EQ(2 * desc->sections - (odd ? 1 : 0), order);
    for (int i = 0; i < kPoints; ++i) {
      const Complex expected((*reference)[at], (*reference)[at + 1]);
      at += 2;
      EXPECT_LT(std::abs(ResponseAt(*desc, w[i]) - expected), 1e-9) << "w = " << w[i];
    }
  }
}

}  // namespace
}  // namespace brelix
