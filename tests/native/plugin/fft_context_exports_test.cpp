// The FFT context as the program reaches it: through the loaded library, reading the record at
// its fixed offsets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "host/program/plugin_library.h"
#include "native/include/brelix_plugin.h"

namespace {

struct FFTApi {
  decltype(&CreateFFTContext) create = nullptr;
  decltype(&CalculateFFT) calculate = nullptr;
  decltype(&ReleaseFFTContext) release = nullptr;
};

// The symbol's type is lost in the lookup, so F, deduced from the table's member, is what the
// address is cast back to.
template <typename F>
void BindSymbol(F& f, const char* symbol) {
  auto& library = host::PluginLibrary::shared();
  library.setPathForTesting(QUORVANE_PLUGIN_FILE);
  std::string error;
  f = reinterpret_cast<F>(library.lookup(symbol, &error));
  ASSERT_NE(f, nullptr) << error;
}

class FFTContextExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindSymbol(api_.create, "CreateFFTContext");
    BindSymbol(api_.calculate, "CalculateFFT");
    BindSymbol(api_.release, "ReleaseFFTContext");
  }
  FFTApi api_;
};

// Reads by byte offset and not by member name, so a moved field fails here even when header and
// library agree. memcpy avoids an aliased or misaligned access.
template <typename T>
T At(const FFTContext* context, std::size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const char*>(context) + offset, sizeof(T));
  return value;
}

TEST_F(FFTContextExportsTest, AveragedHanningSpectrumWithPeak) {
  FFTContext* context = api_.create(2048, 8192.0, "m/s^2", 1, 1, 1, 0, 1);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(At<int32_t>(context, 8), 2048);
  EXPECT_STREQ(At<char*>(context, 32), "m/s^2");
  context->averageMode = 0;
  context->averageCount = 3;
  const double df = 8192.0 / 2048;
  // The input is filled again for each frame because calculate windows it in place.
  for (int frame = 0; frame < 3; ++frame) {
    float* input = At<float*>(context, 0);
    for (int j = 0; j < 2048; ++j) {
      input[j] = static_cast<float>(3.0 * std::sin(2.0 * std::numbers::pi * 250 * j / 2048));
    }
    api_.calculate(context);
  }
  EXPECT_EQ(At<int32_t>(context, 104), 3);
  const float* output = At<float*>(context, 24);
  // Bin 250 lies in floats 500 and 501 as a real and imaginary pair. With 4 Hz per bin the peak
  // belongs at 1000 Hz, with an rms of 3 / sqrt 2, about 2.121.
  EXPECT_NEAR(std::hypot(output[500], output[501]), 3.0 / std::sqrt(2.0), 1e-3);
  EXPECT_NEAR(At<double>(context, 120), 250 * df, 0.01 * df);
  EXPECT_NEAR(At<double>(context, 128), 3.0 / std::sqrt(2.0), 1e-2);
  api_.release(context);
}

TEST_F(FFTContextExportsTest, LineCountThatIsNoPowerOfTwoComputesNothing) {
  FFTContext* context = api_.create(1000, 1000.0, "V", 1, 0, 0, 0, 0);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(At<void*>(context, 72), nullptr);
  for (int j = 0; j < 1000; ++j) context->input[j] = 1.0f;
  api_.calculate(context);
  // 1002 floats are the 501 bins of 1000 lines, two floats each. They keep the zeros they had at
  // creation, while the unit text is filled in all the same.
  for (int i = 0; i < 1002; ++i) ASSERT_EQ(context->output[i], 0.0f);
  EXPECT_STREQ(context->outputUnit, "V^2");
  api_.release(context);
}

}  // namespace
