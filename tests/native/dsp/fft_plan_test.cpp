#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/dsp/aligned_floats.h"
#include "native/dsp/cpu_features.h"
#include "native/dsp/fft_plan_holder.h"
#include "native/dsp/fft_spectrum.h"
#include "native/dsp/peak_recognizer.h"
#include "native/dsp/qel_fft_plan_dft_1d.h"
#include "native/dsp/qel_fft_plan_rdft.h"
#include "native/dsp/split_complex_fft.h"
#include "tests/native/dsp/python_reference.h"

namespace brelix {
namespace {

std::vector<float> RealForward(const std::vector<float>& x) {
  const int32_t n = static_cast<int32_t>(x.size());
  QelFFTPlan_RDFT plan;
  plan.Init(n, 1);
  std::vector<float> out(n + 2, 12345.0f);
  plan.Forward(x.data(), out.data());
  return out;
}

// Double-precision DFT of real input: n/2 + 1 bins, (re, im) pairs.
std::vector<double> ReferenceDft(const std::vector<float>& x) {
  const std::size_t n = x.size();
  std::vector<double> out(n + 2);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    std::complex<double> sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double angle = -2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
      sum += static_cast<double>(x[j]) * std::polar(1.0, angle);
    }
    out[2 * k] = sum.real();
    out[2 * k + 1] = sum.imag();
  }
  return out;
}

std::vector<float> RandomSignal(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x) v = uniform(generator);
  return x;
}

// Largest error relative to the spectrum's scale sqrt(n) * rms(x), which is what single
// precision can be held to.
double RelativeError(const std::vector<float>& got, const std::vector<double>& want, const std::vector<float>& x) {
  double energy = 0.0;
  for (float v : x) energy += static_cast<double>(v) * v;
  const double scale = std::sqrt(std::max(energy, 1e-30));
  double worst = 0.0;
  for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
  return worst / scale;
}

TEST(RealFFTTest, MatchesNumpyRfftForEveryPowerOfTwo) {
  if (!testing::ReferencePythonAvailable()) GTEST_SKIP() << "no numpy reference interpreter";
  std::vector<std::vector<float>> signals;
  std::vector<double> packed;
  for (int32_t n = 2; n <= 262144; n *= 2) {
    signals.push_back(RandomSignal(n, static_cast<unsigned>(n)));
    packed.insert(packed.end(), signals.back().begin(), signals.back().end());
  }
  const char* script = R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float64)
out, pos, n = [], 0, 2
while pos < len(x):
    X = np.fft.rfft(x[pos:pos + n])
    out.append(np.column_stack([X.real, X.imag]).ravel())
    pos += n
    n *= 2
np.concatenate(out).astype(np.float64).tofile(sys.argv[2])
)";
  const auto reference = testing::RunReferenceScript(script, packed);
  ASSERT_TRUE(reference.has_value());
  // Both builds of the passes: the vector one where the CPU has it, and the portable one.
  for (bool wide : {true, false}) {
    SetWideKernelsAllowed(wide);
    std::size_t offset = 0;
    for (const auto& x : signals) {
      const std::size_t n = x.size();
      std::vector<double> want(reference->begin() + static_cast<std::ptrdiff_t>(offset),
                               reference->begin() + static_cast<std::ptrdiff_t>(offset + n + 2));
      offset += n + 2;
      const std::vector<float> got = RealForward(x);
      EXPECT_LT(RelativeError(got, want, x), 2e-6) << "n = " << n << " wide " << wide;
      EXPECT_EQ(got[1], 0.0f) << "n = " << n;
      EXPECT_EQ(got[n + 1], 0.0f) << "n = " << n;
    }
  }
  SetWideKernelsAllowed(true);
}

// Large transforms run depth first, block by block, and the halves are separated from the
// blocks; 4096 complex points run as one such block, their closing passes in place, and 1024
// complex points as their first pair and closing passes in place. Every entry point must give the
// very floats of running one pass at a time over all the data (after the same first pair at 1024
// complex points, whose powers of the twiddles are products there; the inverse too, whose core reads
// split arrays). The sizes: the two in place, the smallest with blocks, whose pass-at-a-time order
// ends with a radix-4 pass on its own, the first from the edge of the second-level cache, which
// leaves no pass to the separation, and three whose pass-at-a-time order leaves two passes to it.
TEST(RealFFTTest, DepthFirstGivesTheFloatsOfOnePassAtATime) {
  struct Case {
    int32_t n;
    bool tone;  // a tone between bins, else noise
  };
  for (const Case& c : {Case{2048, false}, Case{2048, true}, Case{8192, false}, Case{8192, true}, Case{32768, false},
                        Case{32768, true}, Case{65536, true}, Case{131072, false}, Case{131072, true},
                        Case{262144, false}, Case{262144, true}, Case{1048576, false}}) {
    std::vector<float> x = RandomSignal(static_cast<std::size_t>(c.n), 11u);
    if (c.tone) {
      for (int32_t i = 0; i < c.n; ++i) x[i] = 1e-3f * x[i] + static_cast<float>(std::sin(0.3737 * i));
    }
    std::vector<float> w(x.size());
    for (int32_t i = 0; i < c.n; ++i) w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / c.n));
    const std::string name = "n " + std::to_string(c.n) + (c.tone ? " tone" : " noise");
    struct Outputs {
      std::vector<float> forward, execute, transform, windowed, samples, lent, inverse;
    };
    auto run = [&](bool depthFirst) {
      SetDepthFirstAllowed(depthFirst);  // before Init: a plan picks its order there
      QelFFTPlan_RDFT plan;
      plan.Init(c.n, 1);
      Outputs o{std::vector<float>(c.n + 2), std::vector<float>(c.n), x, std::vector<float>(c.n + 2, -1.0f), x, {}, {}};
      plan.Forward(x.data(), o.forward.data());
      plan.Execute(x.data(), o.execute.data());
      plan.Transform(o.transform.data());
      EXPECT_EQ(plan.ForwardWindowed(o.samples.data(), w.data(), o.windowed.data()), WideKernelsAvailable()) << name;
      // In a lent work area that holds anything (NaN, huge values) before each run.
      const std::size_t areaFloats = plan.WorkAreaFloats();
      EXPECT_EQ(areaFloats > 0, depthFirst && WideKernelsAvailable() && c.n > 8192) << name;
      CacheLineFloats area(areaFloats + 1);
      o.lent.assign(c.n + 2, -1.0f);
      for (int run = 0; run < 2; ++run) {
        std::fill(area.begin(), area.end(), run == 0 ? std::numeric_limits<float>::quiet_NaN() : 3e38f);
        plan.ForwardIn(x.data(), o.lent.data(), areaFloats > 0 ? area.data() : nullptr);
      }
      EXPECT_EQ(area.back(), 3e38f) << name << " wrote past the work area";
      QelFFTPlan_RDFT inverse;
      inverse.Init(c.n, -1);
      o.inverse.assign(c.n, 0.0f);
      inverse.Execute(x.data(), o.inverse.data());
      return o;
    };
    const Outputs blocks = run(true), passes = run(false);
    SetDepthFirstAllowed(true);
    SplitComplexFFT core;  // the order compared is the one the plan takes at this size
    core.Init(c.n / 2);
    EXPECT_EQ(core.MayGiveBlocks(), WideKernelsAvailable() && c.n > 8192) << name;
    auto same = [&](const std::vector<float>& a, const std::vector<float>& b, const char* what) {
      ASSERT_EQ(a.size(), b.size());
      EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << name << " " << what;
    };
    same(blocks.forward, passes.forward, "Forward");
    same(blocks.execute, passes.execute, "Execute");
    same(blocks.transform, passes.transform, "Transform");
    same(blocks.windowed, passes.windowed, "ForwardWindowed");
    same(blocks.samples, passes.samples, "windowed samples");
    same(blocks.lent, passes.forward, "ForwardIn");
    same(blocks.inverse, passes.inverse, "inverse Execute");
    // Bins 0, m/2 and m take their own paths; a wrong Nyquist or DC bin shows up here too.
    const double scale = std::sqrt(static_cast<double>(c.n));
    std::vector<double> want(c.n + 2, 0.0);
    for (int32_t j = 0; j < c.n; ++j) {
      want[0] += x[j];
      want[c.n] += (j % 2 == 0 ? 1.0 : -1.0) * x[j];
      const int32_t phase = j % 4;  // e^(-2 pi i j (n/4) / n): 1, -i, -1, i
      want[c.n / 2] += (phase == 0 ? 1.0 : phase == 2 ? -1.0 : 0.0) * x[j];
      want[c.n / 2 + 1] += (phase == 1 ? -1.0 : phase == 3 ? 1.0 : 0.0) * x[j];
    }
    for (int32_t i : {0, c.n / 2, c.n / 2 + 1, c.n}) {
      EXPECT_NEAR(blocks.forward[i], want[i], 1e-5 * scale) << name << " float " << i;
    }
  }
}

// Where the processor has 512-bit vectors the strided passes run in them: each lane must give the
// AVX2 pass's floats, at every size and in both orders, through every entry point. The sizes
// take each shape the wide passes have: pairs over all the data, single passes, the closing three
// in place, the closing radix-2 pass, in blocks and not.
TEST(RealFFTTest, Wide512GivesTheFloatsOfTheAvx2Build) {
  SetWideKernelsAllowed(false);
  EXPECT_FALSE(Wide512KernelsAvailable()) << "the portable build must not run 512-bit passes";
  SetWideKernelsAllowed(true);
  if (!Wide512KernelsAvailable()) GTEST_SKIP() << "no AVX-512 on this processor or OS: only the AVX2 build runs";
  struct Outputs {
    std::vector<float> forward, execute, transform, windowed, samples, lent, inverse, complex;
  };
  for (int32_t n = 16; n <= 262144; n *= 2) {
    const std::vector<float> x = RandomSignal(static_cast<std::size_t>(n), 5u + static_cast<unsigned>(n));
    std::vector<float> w(x.size());
    for (int32_t i = 0; i < n; ++i) w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
    for (bool depthFirst : {true, false}) {
      const std::string name = "n " + std::to_string(n) + (depthFirst ? " depth first" : " one pass at a time");
      auto run = [&](bool wide512) {
        SetDepthFirstAllowed(depthFirst);  // before Init: a plan picks its order and vectors there
        SetWide512KernelsAllowed(wide512);
        QelFFTPlan_RDFT plan, inverse;
        plan.Init(n, 1);
        inverse.Init(n, -1);
        Outputs o{std::vector<float>(n + 2),
                  std::vector<float>(n),
                  x,
                  std::vector<float>(n + 2),
                  x,
                  std::vector<float>(n + 2),
                  std::vector<float>(n),
                  std::vector<float>(n)};
        plan.Forward(x.data(), o.forward.data());
        plan.Execute(x.data(), o.execute.data());
        plan.Transform(o.transform.data());
        plan.ForwardWindowed(o.samples.data(), w.data(), o.windowed.data());
        CacheLineFloats area(plan.WorkAreaFloats() + 1, std::numeric_limits<float>::quiet_NaN());
        plan.ForwardIn(x.data(), o.lent.data(), plan.WorkAreaFloats() > 0 ? area.data() : nullptr);
        inverse.Execute(o.execute.data(), o.inverse.data());
        // The complex plan on the same core: x as n/2 interleaved points.
        QelFFTPlan_DFT_1D complexPlan;
        complexPlan.Init(n / 2, 1);
        complexPlan.Forward(x.data(), o.complex.data());
        return o;
      };
      const Outputs wide = run(true), avx2 = run(false);
      auto same = [&](const std::vector<float>& a, const std::vector<float>& b, const char* what) {
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << name << " " << what;
      };
      same(wide.forward, avx2.forward, "Forward");
      same(wide.execute, avx2.execute, "Execute");
      same(wide.transform, avx2.transform, "Transform");
      same(wide.windowed, avx2.windowed, "ForwardWindowed");
      same(wide.samples, avx2.samples, "windowed samples");
      same(wide.lent, avx2.lent, "ForwardIn");
      same(wide.inverse, avx2.inverse, "inverse Execute");
      same(wide.complex, avx2.complex, "complex Forward");
    }
  }
  SetDepthFirstAllowed(true);
  SetWide512KernelsAllowed(true);
}

// Constant samples (alternating ones pack into constant complex points) are transformed exactly,
// the zeros' signs included, so both builds hand their separations the same points; the
// separations, which build their mirrors from the bins' products, must then agree to the bit,
// including the separation that also writes the scaled copy. Samples of -0 and +0 and constants of
// either sign give zeros of both signs, which the mirrors' negated products must keep.
TEST(RealFFTTest, BuildsSeparateExactPointsToTheSameFloats) {
  const float values[] = {0.0f, -0.0f, 3.0f, -2.5f};
  for (int32_t n = 16; n <= 65536; n *= 2) {
    for (float value : values) {
      for (bool alternating : {false, true}) {
        std::vector<float> x(n);
        for (int32_t i = 0; i < n; ++i) x[i] = alternating && i % 2 == 1 ? -value : value;
        std::vector<float> out[2];
        for (bool wide : {false, true}) {
          SetWideKernelsAllowed(wide);
          out[wide] = RealForward(x);
        }
        const std::string label = "n " + std::to_string(n) + " value " + std::to_string(value) +
                                  (std::signbit(value) ? " (negative)" : "") + " alternating " +
                                  std::to_string(alternating);
        ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0) << label;
        FFTPlanHolder holder(false);
        holder.Init(n, 0, 0);
        std::vector<float> samples = x, copied(n + 2), scaled(n + 2);
        SquareBlocks blocks;
        if (!holder.ForwardWindowedScaled(samples.data(), nullptr, copied.data(),
                                          {scaled.data(), 0.5f, 1.0f, false, &blocks})) {
          continue;
        }
        EXPECT_EQ(std::memcmp(out[0].data(), copied.data(), copied.size() * sizeof(float)), 0) << label << " copied";
      }
    }
  }
}

TEST(RealFFTTest, MatchesDoubleDftOnSmallSizes) {
  for (int32_t n = 2; n <= 256; n *= 2) {
    const std::vector<float> x = RandomSignal(n, 7u + static_cast<unsigned>(n));
    EXPECT_LT(RelativeError(RealForward(x), ReferenceDft(x), x), 1e-6) << "n = " << n;
  }
}

TEST(RealFFTTest, ExactCases) {
  struct Case {
    const char* name;
    std::vector<float> x;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {"two points", {3.0f, 5.0f}, {8.0f, 0.0f, -2.0f, 0.0f}},
      {"alternating n=8", {1, 0, -1, 0, 1, 0, -1, 0}, {0, 0, 0, 0, 4, 0, 0, 0, 0, 0}},
      {"impulse n=8", {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
      {"constant n=16", std::vector<float>(16, 2.5f),
       [] {
         std::vector<float> e(18, 0.0f);
         e[0] = 40.0f;
         return e;
       }()},
  };
  for (const Case& c : cases) {
    const std::vector<float> got = RealForward(c.x);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5) << c.name << " [" << i << "]";
  }
}

TEST(RealFFTTest, ImpulseGivesFlatSpectrumAtLargeSize) {
  std::vector<float> x(4096, 0.0f);
  x[0] = 1.0f;
  const std::vector<float> got = RealForward(x);
  for (std::size_t k = 0; k <= 2048; ++k) {
    EXPECT_NEAR(got[2 * k], 1.0f, 1e-6) << k;
    EXPECT_NEAR(got[2 * k + 1], 0.0f, 1e-6) << k;
  }
}

TEST(RealFFTTest, SineHasNegativeImaginaryPart) {
  for (int32_t n : {4, 64, 1024}) {
    std::vector<float> x(n);
    for (int32_t j = 0; j < n; ++j) x[j] = static_cast<float>(std::sin(2.0 * std::numbers::pi * j / n));
    const std::vector<float> got = RealForward(x);
    EXPECT_NEAR(got[3], -n / 2.0f, 1e-4f * n) << n;
    EXPECT_NEAR(got[2], 0.0f, 1e-4f) << n;
  }
}

TEST(RealFFTTest, InPlaceEqualsOutOfPlace) {
  const std::vector<float> x = RandomSignal(2048, 11u);
  const std::vector<float> separate = RealForward(x);
  QelFFTPlan_RDFT plan;
  plan.Init(2048, 1);
  std::vector<float> buffer(x);
  buffer.resize(2050, 0.0f);
  plan.Forward(buffer.data(), buffer.data());
  EXPECT_EQ(buffer, separate);
}

// Every size whose separation takes a different path near the top bin (32 points: a single
// group of eight bins and its mirror).
TEST(RealFFTTest, ExecuteUsesCompactLayout) {
  for (int32_t n : {8, 16, 32, 64, 128}) {
    const std::vector<float> x = RandomSignal(n, 3u);
    const std::vector<float> extended = RealForward(x);
    QelFFTPlan_RDFT plan;
    plan.Init(n, 1);
    std::vector<float> out(n + 2, 777.0f);
    plan.Execute(x.data(), out.data());
    EXPECT_EQ(out[0], extended[0]) << n;
    EXPECT_EQ(out[1], 0.0f) << n;
    for (int i = 2; i < n; ++i) EXPECT_EQ(out[i], extended[i]) << n << " float " << i;
    EXPECT_EQ(out[n], 777.0f) << n << ": written past n";
    EXPECT_EQ(out[n + 1], 777.0f) << n << ": written past n";
  }
}

TEST(RealFFTTest, TransformAndPostScaleGiveTheCoreConvention) {
  // Sizes whose complex stage ends with a radix-4 pass, with a radix-2 pass, and with both of
  // the last two left to the separation of the halves.
  for (int32_t n : {128, 256, 65536}) {
    const std::vector<float> x = RandomSignal(n, 5u);
    const std::vector<float> extended = RealForward(x);
    QelFFTPlan_RDFT plan;
    plan.Init(n, 1);
    std::vector<float> data(x);
    plan.Transform(data.data());
    EXPECT_EQ(data[0], extended[0]) << n;
    EXPECT_FLOAT_EQ(data[1], extended[n]) << n;  // alternating sum
    for (int k = 1; k < n / 2; ++k) ASSERT_EQ(data[2 * k], extended[2 * k]) << n << " " << k;
    for (int k = 1; k < n / 2; ++k) ASSERT_EQ(data[2 * k + 1], -extended[2 * k + 1]) << n << " " << k;
    plan.PostScale(data.data());
    for (int k = 1; k < n / 2; ++k) ASSERT_EQ(data[2 * k + 1], extended[2 * k + 1]) << n << " " << k;
  }
}

TEST(RealFFTTest, InverseRestoresTheSignal) {
  for (int32_t n : {2, 8, 512, 8192}) {
    const std::vector<float> x = RandomSignal(n, 17u);
    std::vector<float> spectrum = RealForward(x);
    QelFFTPlan_RDFT inverse;
    inverse.Init(n, -1);
    std::vector<float> back(n + 2, 0.0f);
    inverse.Forward(spectrum.data(), back.data());
    for (int32_t j = 0; j < n; ++j) ASSERT_NEAR(back[j], x[j], 2e-6f) << "n = " << n << " j = " << j;

    // Compact layout: the Nyquist term travels in [1].
    std::vector<float> compact(spectrum.begin(), spectrum.begin() + n);
    compact[1] = spectrum[n];
    inverse.Execute(compact.data(), compact.data());
    for (int32_t j = 0; j < n; ++j) ASSERT_NEAR(compact[j], x[j], 2e-6f) << "n = " << n << " j = " << j;
  }
}

TEST(RealFFTTest, InitReplacesTablesOnlyForANewSize) {
  QelFFTPlan_RDFT plan;
  plan.Init(256, 1);
  plan.Init(256, -1);  // same size: the direction stays
  EXPECT_FALSE(plan.isInverse());
  EXPECT_EQ(plan.size(), 256);
  plan.Init(1024, 1);
  EXPECT_EQ(plan.size(), 1024);
  const std::vector<float> x = RandomSignal(1024, 23u);
  std::vector<float> out(1026);
  plan.Forward(x.data(), out.data());
  EXPECT_LT(RelativeError(out, ReferenceDft(x), x), 1e-6);
}

TEST(RealFFTTest, InvalidSizesLeaveThePlanInert) {
  for (int32_t n : {0, 1, 3, 1000, -8}) {
    QelFFTPlan_RDFT plan;
    plan.Init(n, 1);
    EXPECT_EQ(plan.size(), 0) << n;
    std::vector<float> out(4, 9.0f);
    const std::vector<float> in(4, 1.0f);
    plan.Forward(in.data(), out.data());
    EXPECT_EQ(out, std::vector<float>(4, 9.0f)) << n;
  }
}

TEST(RealFFTTest, CostFollowsTheOperationCount) {
  QelFFTPlan_RDFT plan;
  plan.Init(1024, 1);
  EXPECT_FLOAT_EQ(plan.Cost(), 20.0f * 10.0f - 7.0f + 3.0f * 1024.0f);
  EXPECT_EQ(plan.ElementCount(), 1024);
  EXPECT_EQ(plan.PlanType(), 0);
}

TEST(ComplexFFTTest, ForwardAndInverseMatchTheDefinition) {
  for (int32_t n : {2, 4, 8, 32, 128, 1024, -1, 2, 4, 8, 32, 128, 1024}) {
    if (n == -1) {  // the second round runs the portable passes
      SetWideKernelsAllowed(false);
      continue;
    }
    std::mt19937 generator(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(2 * n);
    for (float& v : x) v = uniform(generator);
    QelFFTPlan_DFT_1D plan;
    plan.Init(n, 1);
    EXPECT_EQ(plan.ElementCount(), 2 * n);
    std::vector<float> out(2 * n);
    plan.Forward(x.data(), out.data());
    for (int32_t k = 0; k < n; ++k) {
      std::complex<double> sum = 0.0;
      for (int32_t j = 0; j < n; ++j) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>((int64_t{j} * k) % n) / n;
        sum += std::complex<double>(x[2 * j], x[2 * j + 1]) * std::polar(1.0, angle);
      }
      ASSERT_NEAR(out[2 * k], sum.real(), 2e-5 * std::sqrt(n)) << "n = " << n << " k = " << k;
      ASSERT_NEAR(out[2 * k + 1], sum.imag(), 2e-5 * std::sqrt(n)) << "n = " << n << " k = " << k;
    }
    QelFFTPlan_DFT_1D inverse;
    inverse.Init(n, -1);
    inverse.Forward(out.data(), out.data());
    for (int32_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(out[i], x[i], 2e-6) << "n = " << n << " i = " << i;
  }
  SetWideKernelsAllowed(true);
}

// The complex plan at sizes where the vector build fuses its first passes, with an even and an odd
// number of radix-2 stages, against numpy; then back through the inverse plan.
TEST(ComplexFFTTest, LargeSizesMatchNumpyFft) {
  if (!testing::ReferencePythonAvailable()) GTEST_SKIP() << "no numpy reference interpreter";
  const std::vector<int32_t> sizes = {4096, 8192, 131072};
  std::vector<std::vector<float>> signals;
  std::vector<double> packed;
  for (int32_t n : sizes) {
    signals.push_back(RandomSignal(2 * static_cast<std::size_t>(n), static_cast<unsigned>(n) + 3u));
    packed.insert(packed.end(), signals.back().begin(), signals.back().end());
  }
  const char* script = R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float64)
out, pos = [], 0
for n in (4096, 8192, 131072):
    z = x[pos:pos + 2 * n:2] + 1j * x[pos + 1:pos + 2 * n:2]
    X = np.fft.fft(z)
    out.append(np.column_stack([X.real, X.imag]).ravel())
    pos += 2 * n
np.concatenate(out).astype(np.float64).tofile(sys.argv[2])
)";
  const auto reference = testing::RunReferenceScript(script, packed);
  ASSERT_TRUE(reference.has_value());
  ASSERT_EQ(reference->size(), packed.size());
  for (bool wide : {true, false}) {
    SetWideKernelsAllowed(wide);  // before Init: a plan picks its build there
    std::size_t offset = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const int32_t n = sizes[i];
      const std::vector<float>& x = signals[i];
      const std::vector<double> want(reference->begin() + static_cast<std::ptrdiff_t>(offset),
                                     reference->begin() + static_cast<std::ptrdiff_t>(offset + 2 * n));
      offset += 2 * static_cast<std::size_t>(n);
      QelFFTPlan_DFT_1D plan;
      plan.Init(n, 1);
      std::vector<float> out(2 * static_cast<std::size_t>(n));
      plan.Forward(x.data(), out.data());
      EXPECT_LT(RelativeError(out, want, x), 2e-6) << "n = " << n << " wide " << wide;
      QelFFTPlan_DFT_1D inverse;
      inverse.Init(n, -1);
      inverse.Forward(out.data(), out.data());
      double worst = 0.0;
      for (std::size_t j = 0; j < x.size(); ++j) worst = std::max(worst, std::abs(double{out[j]} - x[j]));
      EXPECT_LT(worst, 4e-6) << "n = " << n << " wide " << wide;
    }
  }
  SetWideKernelsAllowed(true);
}

TEST(FFTPlanHolderTest, InitCreatesTheRealPlanOnce) {
  FFTPlanHolder holder(false);
  EXPECT_EQ(holder.plan(), nullptr);
  holder.Init(16, 0, 0);
  ASSERT_NE(holder.plan(), nullptr);
  EXPECT_EQ(holder.plan()->PlanType(), 0);
  QelFFTPlanInterface* first = holder.plan();
  holder.Init(32, 0, 0);
  EXPECT_EQ(holder.plan(), first);

  std::vector<float> x(32, 0.0f), out(34, 0.0f);
  x[0] = 1.0f;
  holder.Forward(x.data(), out.data());
  EXPECT_FLOAT_EQ(out[32], 1.0f);

  holder.EnsurePlan(2);
  ASSERT_NE(holder.plan(), nullptr);
  EXPECT_EQ(holder.plan()->PlanType(), 2);
  holder.Release();
  EXPECT_EQ(holder.plan(), nullptr);
  holder.Forward(x.data(), out.data());  // no plan: nothing happens
}

TEST(FFTPlanHolderTest, NoPlanHolderNeverCreatesOne) {
  FFTPlanHolder holder(true);
  holder.Init(16, 0, 0);
  EXPECT_EQ(holder.plan(), nullptr);
  holder.EnsurePlan(7);
  EXPECT_EQ(holder.plan(), nullptr);
}

}  // namespace
}  // namespace brelix

namespace brelix {
namespace {

// The window folded into the transform's first pass writes the same products back and gives the
// same spectrum as windowing first; where a build cannot fold it, nothing is touched.
TEST(FFTPlanHolderTest, WindowedForwardEqualsWindowThenForward) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (bool wide : {true, false}) {
    SetWideKernelsAllowed(wide);  // before Init: a plan picks its build there
    for (int32_t n : {2, 8, 32, 64, 256, 2048, 32768}) {
      std::vector<float> x(n), w(n);
      for (int32_t i = 0; i < n; ++i) {
        x[i] = uniform(generator);
        w[i] = 0.5f + 0.5f * uniform(generator);
      }
      FFTPlanHolder holder(false);
      holder.Init(n, 0, 0);
      std::vector<float> samples = x, fused(n + 2, -1.0f);
      const bool done = holder.ForwardWindowed(samples.data(), w.data(), fused.data());
      if (wide && WideKernelsAvailable() && n >= 64) {
        EXPECT_TRUE(done) << "n " << n;
      }
      if (!done) {
        EXPECT_EQ(samples, x) << "n " << n << " wide " << wide;
        EXPECT_EQ(fused, std::vector<float>(n + 2, -1.0f)) << "n " << n << " wide " << wide;
        continue;
      }
      std::vector<float> windowed(n), separate(n + 2);
      for (int32_t i = 0; i < n; ++i) windowed[i] = x[i] * w[i];
      EXPECT_EQ(samples, windowed) << "n " << n;
      holder.Forward(windowed.data(), separate.data());
      EXPECT_EQ(fused, separate) << "n " << n;
    }
  }
  SetWideKernelsAllowed(true);
}

}  // namespace
}  // namespace brelix

namespace brelix {
namespace {

// Each lane of each block holds the largest float square of the bins SquareBlocks says it holds,
// worked out here from the bins as the transform wrote them, re re + im im in one fused step;
// blocks and loose bins together hold every bin 1 .. B-1 and no other, and top is the largest
// lane.
void ExpectBlocksHoldTheirBins(const std::vector<float>& bins, const SquareBlocks& blocks, const std::string& label) {
  const auto binCount = static_cast<int32_t>(bins.size() / 2);
  ASSERT_TRUE(blocks.filled) << label;
  ASSERT_LE(blocks.blocks, SquareBlocks::kMaxBlocks) << label;
  std::vector<int> held(binCount, 0);
  float top = 0.0f;
  for (int32_t b = 0; b < blocks.blocks; ++b) {
    for (int lane = 0; lane < 8; ++lane) {
      float want = 0.0f;
      blocks.ForEachBin(b, lane, [&](int32_t k) {
        ASSERT_TRUE(k >= 1 && k < binCount) << label << " block " << b << " lane " << lane << " bin " << k;
        ++held[k];
        const float square = std::fma(bins[2 * k], bins[2 * k], bins[2 * k + 1] * bins[2 * k + 1]);
        if (square > want) want = square;
      });
      EXPECT_EQ(blocks.largest[b][lane], want) << label << " block " << b << " lane " << lane;
      top = std::max(top, want);
    }
  }
  for (int32_t i = 0; i < (blocks.streams > 0 ? blocks.looseCount : 0); ++i) ++held[blocks.loose[i]];
  const int32_t tail = blocks.streams > 0 ? binCount : 1 + blocks.blocks * blocks.blockBins;
  for (int32_t k = 1; k < tail; ++k) EXPECT_GE(held[k], 1) << label << " bin " << k << " in no block";
  EXPECT_EQ(blocks.top, top) << label;
}

// The scaled copy written while the bins leave the transform: the bins as the windowed transform
// gives them (or the plain one, without a window), and the copy as scaling those bins afterwards
// gives it, for each unit that scales float by float, over sizes where the transform leaves the
// separation no pass or its closing pass (and others, where there is no copy); the peak search's blocks hold their
// bins, and the search on them finds the peak the search on the bins alone finds. Where a build cannot, nothing is
// touched.
TEST(FFTPlanHolderTest, WindowedForwardWithScaledCopyEqualsScalingAfterwards) {
  std::mt19937 generator(11);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  constexpr double kRate = 48000.0;
  for (bool wide : {true, false}) {
    SetWideKernelsAllowed(wide);  // before Init: a plan picks its build there
    for (int32_t n : {2, 8, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 65536}) {
      std::vector<float> x(n), w(n);
      double s1 = 0.0, s2 = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        x[i] = uniform(generator) + (i % 7 == 0 ? 3.0f : 0.0f) +
               2.0f * static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
        w[i] = 0.5f + 0.5f * uniform(generator);
        s1 += w[i];
        s2 += static_cast<double>(w[i]) * w[i];
      }
      FFTPlanHolder holder(false);
      holder.Init(n, 0, 0);
      const int32_t bins = n / 2 + 1;
      for (bool windowed : {true, false}) {
        for (int32_t unit : {1, 2, 4}) {
          const std::string label = "n " + std::to_string(n) + " unit " + std::to_string(unit) + " wide " +
                                    std::to_string(wide) + " windowed " + std::to_string(windowed);
          ScaledBins copy{nullptr, 0.0f, 0.0f, false, nullptr};
          ASSERT_TRUE(LinearSpectrumScale(s1, s2, kRate, unit, copy.factor, copy.after, copy.timesAfter)) << label;
          std::vector<float> samples = x, out(n + 2, -1.0f), scaled(n + 2, -1.0f);
          SquareBlocks blocks;
          copy.scaled = scaled.data();
          copy.blocks = &blocks;
          const bool done =
              holder.ForwardWindowedScaled(samples.data(), windowed ? w.data() : nullptr, out.data(), copy);
          // Where the separation walks two or four streams, in cache.
          if (wide && WideKernelsAvailable() && n >= 128 && n <= 16384) {
            EXPECT_TRUE(done) << label;
          }
          if (!done) {
            EXPECT_EQ(samples, x) << label;
            EXPECT_EQ(out, std::vector<float>(n + 2, -1.0f)) << label;
            EXPECT_EQ(scaled, std::vector<float>(n + 2, -1.0f)) << label;
            EXPECT_FALSE(blocks.filled) << label;
            continue;
          }
          std::vector<float> transformed = x, separate(n + 2), separateScaled(n + 2);
          if (windowed) {
            for (int32_t i = 0; i < n; ++i) transformed[i] = x[i] * w[i];
          }
          EXPECT_EQ(samples, transformed) << label;
          holder.Forward(transformed.data(), separate.data());
          EXPECT_EQ(out, separate) << label;
          ScaleSpectrum(separate.data(), separateScaled.data(), bins, s1, s2, kRate, unit);
          EXPECT_EQ(std::vector<float>(scaled.begin() + 2, scaled.end()),
                    std::vector<float>(separateScaled.begin() + 2, separateScaled.end()))
              << label;
          EXPECT_EQ(scaled[0], -1.0f) << label;  // bin 0 is the caller's
          scaled[0] = separateScaled[0];
          scaled[1] = separateScaled[1];
          ExpectBlocksHoldTheirBins(out, blocks, label);
          PeakRecognizer fromBlocks, fromBins;
          ASSERT_TRUE(RecognizePeak(scaled.data(), bins, kRate, kRate / n, fromBins)) << label;
          ASSERT_TRUE(RecognizePeak(scaled.data(), bins, kRate, kRate / n, fromBlocks, &blocks)) << label;
          EXPECT_EQ(fromBlocks.frequency, fromBins.frequency) << label;
          EXPECT_EQ(fromBlocks.amplitude, fromBins.amplitude) << label;
        }
      }
    }
  }
  SetWideKernelsAllowed(true);
}

// The blocks hold the squares of the bins, not of their copy; where the copy's squares would
// fall below the range in which the search goes by the blocks, or past the float range, the top
// is cleared and the search runs in double, as it does on the copy's own squares. Both
// separations that write a copy: no pass left (2048 points) and the closing pass (4096).
TEST(FFTPlanHolderTest, BlocksLeaveCopiesOutsideTheirRangeToTheDoubleSearch) {
  if (!WideKernelsAvailable()) GTEST_SKIP() << "only the AVX2 build writes the copy";
  struct Case {
    float factor;
    float after;
    bool timesAfter;
    bool cleared;
  };
  const Case cases[] = {
      {1e-3f, 1.0f, false, false},  {1e-3f, 1.41421356f, true, false}, {1e-30f, 1.0f, false, true},
      {1e-15f, 1e-15f, true, true}, {1e18f, 1.0f, false, true},        {1e9f, 1e9f, true, true},
  };
  for (int32_t n : {2048, 4096}) {
    std::vector<float> x(n);
    for (int32_t i = 0; i < n; ++i) {
      x[i] = static_cast<float>(std::sin(0.37 * i) + 0.999999 * std::sin(0.61 * i) + 1e-3 * std::cos(1.3 * i));
    }
    FFTPlanHolder holder(false);
    holder.Init(n, 0, 0);
    const int32_t bins = n / 2 + 1;
    for (const Case& c : cases) {
      char label[64];
      std::snprintf(label, sizeof label, "n %d factor %g after %g", static_cast<int>(n), c.factor, c.after);
      std::vector<float> samples = x, out(n + 2), scaled(n + 2);
      SquareBlocks blocks;
      const ScaledBins copy{scaled.data(), c.factor, c.after, c.timesAfter, &blocks};
      ASSERT_TRUE(holder.ForwardWindowedScaled(samples.data(), nullptr, out.data(), copy)) << label;
      EXPECT_EQ(blocks.top == 0.0f, c.cleared) << label << " top " << blocks.top;
      scaled[0] = c.timesAfter ? (out[0] * c.factor) * c.after : out[0] * c.factor;
      scaled[1] = 0.0f;
      PeakRecognizer fromBlocks, fromBins;
      ASSERT_TRUE(RecognizePeak(scaled.data(), bins, 48000.0, 48000.0 / n, fromBins)) << label;
      ASSERT_TRUE(RecognizePeak(scaled.data(), bins, 48000.0, 48000.0 / n, fromBlocks, &blocks)) << label;
      EXPECT_EQ(fromBlocks.frequency, fromBins.frequency) << label;
      EXPECT_EQ(fromBlocks.amplitude, fromBins.amplitude) << label;
    }
  }
}

// Units whose bins are squared have no float-by-float scale.
TEST(FFTPlanHolderTest, SquaredUnitsHaveNoLinearScale) {
  for (int32_t unit : {0, 3, 5, 6, -1}) {
    float factor = 0.0f, after = 0.0f;
    bool timesAfter = false;
    EXPECT_FALSE(LinearSpectrumScale(10.0, 5.0, 48000.0, unit, factor, after, timesAfter)) << unit;
  }
}

}  // namespace
}  // namespace brelix
