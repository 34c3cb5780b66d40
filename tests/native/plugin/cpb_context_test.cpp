// The octave band exports as the program reaches them: through the built plug-in library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "host/program/plugin_library.h"
#include "native/include/brelix_plugin.h"

namespace {

// The types come from the header's declarations, so the calls below are checked against the same
// signatures the library is built from.
struct CpbExports {
  decltype(&CreateCPBContext) create = nullptr;
  decltype(&CalculateCPB) calculate = nullptr;
  decltype(&ReleaseCPBContext) release = nullptr;
};

// Looks the functions up once, at first use, and shares them between all tests. The path must be
// set before the first lookup, which needs to know the library. The lookup yields an untyped
// address, so a wrong name is noticed only by the null checks in SetUp().
const CpbExports& Exports() {
  static const CpbExports exports = [] {
    host::PluginLibrary& library = host::PluginLibrary::shared();
    library.setPathForTesting(QUORVANE_PLUGIN_FILE);
    CpbExports e;
    e.create = reinterpret_cast<decltype(&CreateCPBContext)>(library.lookup("CreateCPBContext"));
    e.calculate = reinterpret_cast<decltype(&CalculateCPB)>(library.lookup("CalculateCPB"));
    e.release = reinterpret_cast<decltype(&ReleaseCPBContext)>(library.lookup("ReleaseCPBContext"));
    return e;
  }();
  return exports;
}

// Plain integers as the C interface takes them. Several share the value 0 and all have the same
// type, so arguments in the wrong order still compile.
constexpr int32_t kFast = 0;
constexpr int32_t kPower = 0;
constexpr int32_t kRms = 1;
constexpr int32_t kNoWeighting = 0;
constexpr int32_t kAWeighting = 1;
constexpr int32_t kOctave = 0;
constexpr int32_t kThirdOctave = 1;

class CpbContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Exports().create, nullptr);
    ASSERT_NE(Exports().calculate, nullptr);
    ASSERT_NE(Exports().release, nullptr);
  }
  // Releases every context a test made, so tests need not do it themselves and must not release
  // one a second time.
  void TearDown() override {
    for (CPBContext* c : contexts_) Exports().release(c);
  }
  // The defaults give unweighted third octave power with fast averaging. The order differs from
  // the export's, which takes the averaging before the band range.
  CPBContext* Create(double rate, const char* unit, int32_t first, int32_t last, int32_t spectrumUnit = kPower,
                     int32_t weighting = kNoWeighting, int32_t bandwidth = kThirdOctave, int32_t average = kFast) {
    CPBContext* c = Exports().create(rate, unit, average, first, last, spectrumUnit, weighting, bandwidth);
    contexts_.push_back(c);
    return c;
  }
  // Feeds samples in calls of the given sizes (cycled), the way the program fills input and count.
  static void Feed(CPBContext* c, const std::vector<float>& samples, const std::vector<int32_t>& sizes) {
    size_t at = 0;
    for (size_t call = 0; at < samples.size(); ++call) {
      // The last call takes what is left: 12388 samples in calls of 1234 make ten full calls and
      // one of 48. No size may exceed blockLength, the room in the input, and a list of zeros
      // would never finish.
      const int32_t size = std::min<int32_t>(sizes[call % sizes.size()], static_cast<int32_t>(samples.size() - at));
      std::memcpy(c->input, samples.data() + at, sizeof(float) * size);
      c->count = size;
      EXPECT_EQ(Exports().calculate(c), size);
      at += size;
    }
  }
  static std::vector<float> Bands(const CPBContext* c) {
    // Both ends count, so bands 22 to 48 give 27 values. Not for an empty range: 40 to 30 would
    // give a negative length.
    return std::vector<float>(c->bandLevels, c->bandLevels + (c->lastBand - c->firstBand + 1));
  }

  std::vector<CPBContext*> contexts_;
};

// Noise from a fixed linear congruential generator plus two tones.
std::vector<float> TestSignal(size_t n, double rate) {
  std::vector<float> x(n);
  // The same start value gives the same noise in every run, so results can be compared between
  // contexts and with the reference.
  uint32_t state = 12345;
  for (size_t i = 0; i < n; ++i) {
    // The unsigned product wraps modulo 2^32, which the language defines and the generator relies
    // on.
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits become a fraction from 0 to just below 1, then noise from -0.1 to just
    // below 0.1: 0 gives -0.1 and 2^23 gives 0.
    const double noise = (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 0.2;
    x[i] = static_cast<float>(noise + 0.8 * std::sin(2 * std::numbers::pi * 250.0 * i / rate) +
                              0.3 * std::sin(2 * std::numbers::pi * 1700.0 * i / rate + 1.0));
  }
  return x;
}

TEST_F(CpbContextTest, CreateFillsTheRecord) {
  CPBContext* c = Create(48000, "Pa", 21, 55, kRms, kAWeighting);
  EXPECT_EQ(c->blockLength, 32768);
  EXPECT_EQ(c->blockSize, 32768);
  EXPECT_EQ(c->count, 0);
  EXPECT_EQ(c->blockFill, 0);
  EXPECT_EQ(c->firstBand, 21);
  EXPECT_EQ(c->lastBand, 55);
  EXPECT_EQ(c->isCalculated, 0);
  EXPECT_EQ(c->overallRms, 0.0);
  EXPECT_EQ(c->sampleRate, 48000.0);
  EXPECT_EQ(c->weighting, kAWeighting);
  EXPECT_EQ(c->spectrumUnit, kRms);
  EXPECT_EQ(c->bandwidth, kThirdOctave);
  EXPECT_NE(c->calculator, nullptr);
  EXPECT_STREQ(c->outputUnit, "Pa");
  // The centres are counted from the first band, not from the start of the table: index 21 is band
  // 21 + 21 = 42, at 1000 Hz, and index 34 is band 55.
  EXPECT_FLOAT_EQ(c->bandCentres[0], 8.0f);
  EXPECT_FLOAT_EQ(c->bandCentres[21], 1000.0f);
  EXPECT_FLOAT_EQ(c->bandCentres[34], 20000.0f);

  CPBContext* power = Create(44100, "m/s^2", 5, 14, kPower, kNoWeighting, kOctave);
  // Power has the squared unit, with brackets so that a compound unit is squared as a whole; RMS
  // above keeps the unit as given.
  EXPECT_STREQ(power->outputUnit, "(m/s^2)^2");
  EXPECT_EQ(power->lastBand, 14);
  EXPECT_FLOAT_EQ(power->bandCentres[0], 31.5f);
  EXPECT_FLOAT_EQ(power->bandCentres[9], 16000.0f);
}

TEST_F(CpbContextTest, BandIndexesAreClampedIntoTheTableAndBelowHalfTheRate) {
  struct Case {
    double rate;
    int32_t bandwidth;
    int32_t first;
    int32_t last;
    int32_t clampedFirst;
    int32_t clampedLast;
    float firstCentre;
    float lastCentre;
  };
  // Worked for 8000 Hz: third octave band 48 is centred on 4000 Hz and reaches from about 3564 to
  // 4490 Hz, across half the rate, and is still kept. A request for 52 to 55 lies wholly above it,
  // so both ends move to 48 and one band remains.
  const Case cases[] = {
      {8000, kThirdOctave, 22, 55, 22, 48, 10, 4000},      // the band crossing 4 kHz is the last one
      {48000, kThirdOctave, 40, 100, 40, 55, 630, 20000},  // all bands lie below 24 kHz: the table ends
      {48000, kOctave, 5, 20, 5, 14, 31.5f, 16000},       {44100, kOctave, 5, 14, 5, 14, 31.5f, 16000},
      {8000, kThirdOctave, -4, 30, 0, 30, 0.0625f, 63},   {8000, kThirdOctave, 52, 55, 48, 48, 4000, 4000},
  };
  for (const Case& c : cases) {
    CPBContext* context = Create(c.rate, "Pa", c.first, c.last, kPower, kNoWeighting, c.bandwidth);
    EXPECT_EQ(context->firstBand, c.clampedFirst) << c.rate << " " << c.first;
    EXPECT_EQ(context->lastBand, c.clampedLast) << c.rate << " " << c.last;
    EXPECT_FLOAT_EQ(context->bandCentres[0], c.firstCentre) << c.rate << " " << c.first;
    EXPECT_FLOAT_EQ(context->bandCentres[c.clampedLast - c.clampedFirst], c.lastCentre) << c.rate << " " << c.last;
  }
}

TEST_F(CpbContextTest, FirstAboveLastGivesAnEmptyRangeThatStillCalculates) {
  // Both indexes are valid by themselves, so clamping leaves them as they are and the range stays
  // reversed.
  CPBContext* c = Create(8000, "Pa", 40, 30);
  EXPECT_EQ(c->firstBand, 40);
  EXPECT_EQ(c->lastBand, 30);
  ASSERT_NE(c->bandLevels, nullptr);
  std::vector<float> samples = TestSignal(c->blockLength, 8000);
  Feed(c, samples, {c->blockLength});
  EXPECT_EQ(c->isCalculated, 1);
  // The total is summed over the bands, and there are none, although the block itself was
  // analysed.
  EXPECT_EQ(c->overallRms, 0.0);
}

TEST_F(CpbContextTest, CountZeroOrLessChangesNothing) {
  CPBContext* c = Create(8000, "Pa", 22, 48);
  for (int32_t count : {0, -5}) {
    c->count = count;
    // The count comes back as it was given, so -5 returns -5 and not 0.
    EXPECT_EQ(Exports().calculate(c), count);
    EXPECT_EQ(c->blockFill, 0);
    EXPECT_EQ(c->isCalculated, 0);
  }
}

TEST_F(CpbContextTest, AFullInputOnAHalfBlockAnalysesOnceAndKeepsTheRest) {
  CPBContext* c = Create(8000, "Pa", 22, 48);
  const int32_t length = c->blockLength;
  std::vector<float> samples = TestSignal(2 * length, 8000);
  // At 8000 Hz a block has 4096 samples, so this leaves it half full with 2048.
  Feed(c, std::vector<float>(samples.begin(), samples.begin() + length / 2), {length / 2});
  EXPECT_EQ(c->blockFill, length / 2);
  EXPECT_EQ(c->isCalculated, 0);
  // The first 2048 of these 4096 samples complete the block and trigger the analysis; the other
  // 2048 have to start the next block.
  std::memcpy(c->input, samples.data() + length / 2, sizeof(float) * length);
  c->count = length;
  EXPECT_EQ(Exports().calculate(c), length);
  EXPECT_EQ(c->isCalculated, 1);
  EXPECT_EQ(c->blockFill, length / 2);
  EXPECT_EQ(c->count, length);  // the program sets count; the call leaves it
  // The kept samples must be moved to the front of the block, in order, for the next call to
  // continue behind them.
  EXPECT_EQ(0, std::memcmp(c->block, samples.data() + length, sizeof(float) * (length / 2)));
}

TEST_F(CpbContextTest, CountAboveTheInputIsLimitedToTheInput) {
  CPBContext* c = Create(8000, "Pa", 22, 48);
  std::vector<float> samples = TestSignal(c->blockLength, 8000);
  std::memcpy(c->input, samples.data(), sizeof(float) * c->blockLength);
  // 12288 for an input of 4096: the call may read only what the input holds, and returns the
  // number it used.
  c->count = c->blockLength * 3;
  EXPECT_EQ(Exports().calculate(c), c->blockLength);
  EXPECT_EQ(c->isCalculated, 1);
  EXPECT_EQ(c->blockFill, 0);
}

TEST_F(CpbContextTest, UnevenCallsGiveTheSameBandsAsWholeBlocks) {
  const double rate = 8000;
  CPBContext* whole = Create(rate, "Pa", 22, 48, kRms, kAWeighting);
  CPBContext* uneven = Create(rate, "Pa", 22, 48, kRms, kAWeighting);
  std::vector<float> samples = TestSignal(3 * whole->blockLength, rate);
  Feed(whole, samples, {whole->blockLength});
  // The sizes make blocks end inside a call: 1 + 7 + 1000 + 4095 is 5103, which completes the
  // first block and carries 1007 samples over.
  Feed(uneven, samples, {1, 7, 1000, 4095, 333, whole->blockLength, 2});
  // Compared exactly, without a tolerance: the blocks hold the same samples however they arrived,
  // so the arithmetic is the same too.
  EXPECT_EQ(Bands(whole), Bands(uneven));
  EXPECT_EQ(whole->overallRms, uneven->overallRms);
  EXPECT_EQ(whole->blockFill, uneven->blockFill);
}

// The whole path computed by numpy: Hann window, FFT, fast averaging over the blocks, one-sided
// density, bins within the base-2 band edges and, when asked, the standard's A curve at the exact
// centres. Prints the band values (RMS when weighted, else power), then the overall RMS.
constexpr const char* kReferenceScript = R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
fs, n, first, last, weighted = float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6] == "A"
alpha = 1 - np.exp(-1.0)
w = 0.5 * (1 - np.cos(2 * np.pi * np.arange(n) / (n - 1)))
avg = None
for b in range(len(x) // n):
    p = np.abs(np.fft.rfft(x[b * n:(b + 1) * n] * w)) ** 2
    avg = p if avg is None else (1 - alpha) * avg + alpha * p
psd = avg * 2 / np.sum(w * w) / fs
psd[0] *= 0.5
f = np.arange(len(psd)) * fs / n
def a_weight(f):
    f1, f2, f3, f4 = 20.598997, 107.65265, 737.86223, 12194.217
    F = f * f
    return 20 * np.log10(f4**2 * F**2 / ((F + f1**2) * np.sqrt((F + f2**2) * (F + f3**2)) * (F + f4**2))) + 2.0
total = 0.0
for band in range(first, last + 1):
    m = band - 42
    lo, hi = 1000 * 2 ** ((m - 0.5) / 3), 1000 * 2 ** ((m + 0.5) / 3)
    assert np.min(np.abs(f - lo)) > 1e-3 and np.min(np.abs(f - hi)) > 1e-3
    power = np.sum(psd[(f >= lo) & (f <= hi)]) * fs / n
    if weighted:
        power *= 10 ** (a_weight(1000 * 2 ** (m / 3)) / 10)
    total += power
    print("%.12g" % (np.sqrt(power) if weighted else power))
print("%.12g" % np.sqrt(total))
)";

// Runs the script on the samples and returns one value per band, then the overall RMS. If the
// shell cannot be started the result is empty, so callers must check the size before they use it.
std::vector<double> NumpyReference(const std::vector<float>& samples, double rate, int32_t n, int32_t first,
                                   int32_t last, bool aWeighted) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // samples.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("cpb_reference_" + std::to_string(getpid()) + ".f32");
  {
    // The inner scope closes the stream, which flushes it, before the script opens the file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
  }
  std::ostringstream command;
  // The script travels as one shell argument in single quotes, so it must not contain a single
  // quote itself.
  command << "/usr/bin/python3 -c '" << kReferenceScript << "' " << file.string() << " " << rate << " " << n << " "
          << first << " " << last << " " << (aWeighted ? "A" : "N");
  std::vector<double> values;
  FILE* pipe = popen(command.str().c_str(), "r");
  if (pipe == nullptr) return values;
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // Waits for the script to end, so the sample file is no longer needed when it is removed. The
  // script's own assertions show up here as a non-zero status.
  const int status = pclose(pipe);
  std::filesystem::remove(file);
  EXPECT_EQ(status, 0) << output;
  std::istringstream lines(output);
  for (double v; lines >> v;) values.push_back(v);
  return values;
}

TEST_F(CpbContextTest, BandsMatchANumpyReference) {
  struct Case {
    int32_t weighting;
    int32_t unit;
    double tolerance;  // relative
  };
  // Unweighted only single precision separates the two; A weighted adds the 0.01 dB between the
  // rounded and the standard's pole frequencies.
  for (const Case& w : {Case{kNoWeighting, kPower, 3e-5}, Case{kAWeighting, kRms, 2e-3}}) {
    const double rate = 8000;
    CPBContext* c = Create(rate, "Pa", 22, 48, w.unit, w.weighting);
    const int32_t n = c->blockLength;
    ASSERT_EQ(n, 4096);
    // The 100 extra samples never fill a block. Both sides must ignore them: the script takes
    // whole blocks only, 12388 // 4096 = 3.
    std::vector<float> samples = TestSignal(3 * n + 100, rate);
    Feed(c, samples, {1234});
    const std::vector<double> reference = NumpyReference(samples, rate, n, 22, 48, w.weighting == kAWeighting);
    // 27 bands and the overall RMS make 28 values.
    ASSERT_EQ(reference.size(), 48u - 22u + 2u);
    const std::vector<float> bands = Bands(c);
    for (size_t i = 0; i < bands.size(); ++i) {
      // The small absolute part keeps the limit meaningful for bands whose level is close to zero.
      EXPECT_NEAR(bands[i], reference[i], reference[i] * w.tolerance + 1e-9) << "band " << 22 + i;
    }
    EXPECT_NEAR(c->overallRms, reference.back(), reference.back() * w.tolerance);
  }
}

// A null context must be accepted, as TearDown() passes on whatever the creation returned.
TEST_F(CpbContextTest, ReleaseOfNullIsHarmless) { Exports().release(nullptr); }

}  // namespace
