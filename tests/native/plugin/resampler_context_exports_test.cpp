// The resampler context as the program reaches it: through the library loaded by its path.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/program/plugin_library.h"
#include "native/include/brelix_plugin.h"

namespace {

// Resolves the three functions by name in the library at QUORVANE_PLUGIN_FILE. The tests reach the
// plugin only through these pointers, in the order create_, calculate_, release_.
class ResamplerContextExportsTest : public ::testing::Test {
 protected:
  // ASSERT_NE returns only from Bind, so SetUp still goes on to the next symbol; googletest then
  // skips the test body because SetUp had a fatal failure.
  template <typename F>
  static void Bind(F& f, const char* symbol) {
    auto& library = host::PluginLibrary::shared();
    library.setPathForTesting(QUORVANE_PLUGIN_FILE);
    std::string error;
    f = reinterpret_cast<F>(library.lookup(symbol, &error));
    ASSERT_NE(f, nullptr) << error;
  }
  void SetUp() override {
    Bind(create_, "CreateResamplerContext");
    Bind(calculate_, "CalculateResample");
    Bind(release_, "ReleaseResamplerContext");
  }

  // decltype does not evaluate its operand, so the header supplies the pointer types without this
  // binary having to link the functions.
  decltype(&CreateResamplerContext) create_ = nullptr;
  decltype(&CalculateResample) calculate_ = nullptr;
  decltype(&ReleaseResamplerContext) release_ = nullptr;
};

// The block is rounded up to fit the rate ratio: 48000 to 8000 is 6 to 1, so 6001 becomes 6006 and
// the capacity is 6006 / 6 = 1001. The output unit follows the calculus: from m/s^2, 3 gives m/s
// and 4 gives m; from m, 2 gives m/s and 1 gives m/s^2.
TEST_F(ResamplerContextExportsTest, RecordFieldsFollowTheRatesAndTheCalculus) {
  struct Case {
    double inputRate;
    int32_t blockLength;
    double outputRate;
    int32_t calculus, highPass;
    const char* unit;
    int32_t block, capacity;
    const char* outputUnit;
  };
  const Case cases[] = {
      {48000, 6000, 8000, 0, 0, "m/s^2", 6000, 1000, "m/s^2"}, {44100, 5512, 11025, 3, 2, "m/s^2", 5512, 1378, "m/s"},
      {48000, 6001, 8000, 4, 2, "m/s^2", 6006, 1001, "m"},     {48000, 6000, 48000, 2, 0, "m", 6000, 6000, "m/s"},
      {25600, 3200, 2560, 1, 2, "m", 3200, 320, "m/s^2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputRate << " " << c.blockLength << " " << c.outputRate);
    ResamplerContext* r = create_(c.inputRate, c.blockLength, c.outputRate, c.calculus, c.highPass, c.unit);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->blockLength, c.block);
    EXPECT_EQ(r->outputCapacity, c.capacity);
    EXPECT_EQ(r->inputRate, c.inputRate);
    EXPECT_EQ(r->outputRate, c.outputRate);
    EXPECT_STREQ(r->inputUnit, c.unit);
    EXPECT_STREQ(r->outputUnit, c.outputUnit);
    EXPECT_EQ(r->calculusType, c.calculus);
    EXPECT_EQ(r->highPassFilter, c.highPass);
    EXPECT_NE(r->resampler, nullptr);
    EXPECT_NE(r->filterChain, nullptr);
    // The bound comes from the record, since the block may be longer than the length asked for.
    for (int32_t i = 0; i < r->blockLength; ++i) r->input[i] = std::sin(0.01 * i);
    EXPECT_EQ(calculate_(r), c.capacity);
    EXPECT_EQ(calculate_(r), c.capacity);
    release_(r);
  }
}

TEST_F(ResamplerContextExportsTest, DecimatedDifferentiatedRampAcrossBlocks) {
  // Factor 4 of a ramp: the low-pass has unit gain at DC, so once it settles the derivative of
  // t is 1 at the output rate; the first block of a fresh context starts from silence.
  ResamplerContext* r = create_(48000.0, 4800, 12000.0, 2, 0, "m");
  ASSERT_NE(r, nullptr);
  std::vector<double> all;
  for (int block = 0; block < 5; ++block) {
    // Time runs on across blocks: block 1 starts at 4800 / 48000 = 0.1, one sample after block 0
    // ends, so state lost between calls would show as a jump in the derivative.
    for (int32_t i = 0; i < r->blockLength; ++i) r->input[i] = (block * r->blockLength + i) / 48000.0;
    const int32_t n = calculate_(r);
    ASSERT_EQ(n, 1200);
    all.insert(all.end(), r->output, r->output + n);
  }
  release_(r);
  EXPECT_EQ(all[0], 0.0);
  // Five blocks give 6000 outputs; the first 600, half a block, are left for settling, and the
  // rest spans the block boundaries.
  for (size_t i = 600; i < all.size(); ++i) EXPECT_NEAR(all[i], 1.0, 1e-6) << i;
}

// With calculus 0 the high-pass setting of 2 changes nothing, and at equal rates the samples come
// out exactly, hence EXPECT_EQ on doubles.
TEST_F(ResamplerContextExportsTest, SameRateWithoutCalculusPassesTheSamples) {
  ResamplerContext* r = create_(48000.0, 6000, 48000.0, 0, 2, "V");
  ASSERT_NE(r, nullptr);
  for (int32_t i = 0; i < r->blockLength; ++i) r->input[i] = std::cos(0.3 * i);
  ASSERT_EQ(calculate_(r), 6000);
  for (int32_t i = 0; i < 6000; ++i) EXPECT_EQ(r->output[i], r->input[i]) << i;
  release_(r);
}

TEST_F(ResamplerContextExportsTest, RefusedSettingsGiveARecordThatDoesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double inputRate;
    int32_t blockLength;
    double outputRate;
  };
  const Case cases[] = {{0, 6000, 8000},  {-48000, 6000, 8000}, {48000, 6000, 0},  {48000, 6000, 96001},
                        {48000, 0, 8000}, {48000, -10, 8000},   {nan, 6000, 8000}, {48000, 2147483647, 7000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputRate << " " << c.blockLength << " " << c.outputRate);
    ResamplerContext* r = create_(c.inputRate, c.blockLength, c.outputRate, 3, 2, "m/s^2");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->resampler, nullptr);
    EXPECT_EQ(r->filterChain, nullptr);
    // Even a refused record has one input element, so a caller may write input[0] as below.
    EXPECT_EQ(r->blockLength, 1);
    EXPECT_EQ(r->outputCapacity, 0);
    EXPECT_STREQ(r->outputUnit, "m/s");
    r->input[0] = 1.0;
    EXPECT_EQ(calculate_(r), 0);
    release_(r);
  }
  ResamplerContext* noUnit = create_(48000, 6000, 8000, 0, 0, nullptr);
  ASSERT_NE(noUnit, nullptr);
  // EXPECT_STREQ tells a null pointer from a string, so inputUnit must be readable even when no
  // unit was given.
  EXPECT_STREQ(noUnit->inputUnit, "");
  release_(noUnit);
  EXPECT_EQ(calculate_(nullptr), 0);
}

}  // namespace
