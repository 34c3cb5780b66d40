// The wrappers against a stand-in library that records each call, so the exact values crossing
// the C interface can be checked.
#include <gtest/gtest.h>

#include <string>

#include "app/model/native_cpb_context.h"
#include "app/model/native_exporter.h"
#include "app/model/native_fft_context.h"
#include "app/model/native_resample_context.h"
#include "host/program/plugin_library.h"

namespace quorvane {
namespace {

class NativeBindingsStubTest : public ::testing::Test {
 protected:
  // The stand-in cannot be unloaded within one process, so its call log outlives each test.
  void SetUp() override {
    // The path has to be set before the log is reset, because the reset function is itself looked
    // up in the library at that path.
    useLibrary(QUORVANE_STUB_PLUGIN_FILE);
    resetLog();
  }
  void TearDown() override { host::PluginLibrary::shared().closeForTesting(); }

  static void useLibrary(const char* path) {
    auto& library = host::PluginLibrary::shared();
    // The shared library object outlives a single test, so the old binding is closed before the
    // path changes.
    library.closeForTesting();
    library.setPathForTesting(path);
  }

  static std::string log() {
    // Looked up on every call rather than kept in a static, since useLibrary can put another
    // library underneath. The cast has to match the export's real signature; nothing checks it.
    auto fn = reinterpret_cast<const char* (*)()>(host::PluginLibrary::shared().lookup("StubCallLog"));
    return fn ? fn() : "";
  }
  static void resetLog() {
    auto fn = reinterpret_cast<void (*)()>(host::PluginLibrary::shared().lookup("StubResetLog"));
    if (fn) fn();
  }
};

TEST_F(NativeBindingsStubTest, FftCreateFillsTheRecordAndZeroFillsShortInput) {
  auto fft = NativeFFTContext::byAnalysis(4096, 48000, "m/s^2", WindowType::hanning, SpectrumType::autoSpectrum,
                                          SpectrumUnit::rms, AverageMode::Exp, 8);
  ASSERT_TRUE(fft.calculate(std::vector<double>(1000, 1.0)));
  // 1000 values for 4096 lines leave 3096 to be filled with zeros, so the library gets a full
  // record.
  EXPECT_EQ(log(),
            "CreateFFTContext lines=4096 unit=m/s^2 calculus=0 peak=1\n"
            "CalculateFFT ones=1000 zeros=3096 averageMode=1 averageCount=8\n");
  auto mag = fft.magResult();
  // A record of 4096 lines gives 4096 / 2 + 1 = 2049 magnitudes.
  ASSERT_EQ(mag.size(), 2049u);
  EXPECT_DOUBLE_EQ(mag[1], 5.0);
  EXPECT_EQ(fft.outputUnit(), "m/s^2");
  // More values than lines: only the first lines are taken.
  resetLog();
  // Of 5000 values the last 904 are dropped, not kept for a later call, and no zeros are added.
  fft.calculate(std::vector<double>(5000, 1.0));
  EXPECT_NE(log().find("ones=4096 zeros=0"), std::string::npos) << log();
}

TEST_F(NativeBindingsStubTest, EachContextIsReleasedExactlyOnce) {
  {
    auto fft = NativeFFTContext::byAnalysis(8, 100, "V", WindowType::rectangle, SpectrumType::fourier,
                                            SpectrumUnit::power, AverageMode::Linear, 1);
    NativeFFTContext moved = std::move(fft);
    // The moved-from wrapper must give up its context, or both destructors would release the same
    // one.
    EXPECT_FALSE(fft.hasContext());
    moved.release();
    // A second release has to do nothing; the count of one below covers this call as well as the
    // destructor that follows.
    moved.release();
    auto cpb = NativeCPBContext::byAnalysis(48000, "Pa", CPBAverageMode::Fast, 0, 3, SpectrumUnit::rms,
                                            AcousticWeightingMode::A, CPBMode::cpb11);
    auto resampler = NativeResampleContext::byAnalysis("g", CalculusType::none, HighPassFilter::none, 800, 200);
  }  // cpb and resampler die with their owner
  // Read only after the scope has closed, so that the releases made by the destructors are in the
  // text.
  const std::string calls = log();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = calls.find(what); at != std::string::npos; at = calls.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("ReleaseFFTContext"), 1u);
  EXPECT_EQ(count("ReleaseCPBContext"), 1u);
  EXPECT_EQ(count("ReleaseResamplerContext"), 1u);
}

TEST_F(NativeBindingsStubTest, CpbFeedsWholeBlocksAndReadsTheSettledBandRange) {
  auto cpb = NativeCPBContext::byAnalysis(48000, "Pa", CPBAverageMode::Fast, 2, 5, SpectrumUnit::rms,
                                          AcousticWeightingMode::N, CPBMode::cpb13);
  EXPECT_FALSE(cpb.isCalculated());
  // 10000 values go out as 4096 + 4096 + 1808: the last block is sent short, neither padded nor
  // held back as the resampler does with its leftovers.
  ASSERT_TRUE(cpb.calculate(std::vector<double>(10000, 0.25)));
  EXPECT_TRUE(cpb.calculate({}));  // nothing to feed: no call
  EXPECT_EQ(log(),
            "CreateCPBContext first=2 last=5\n"
            "CalculateCPB count=4096\nCalculateCPB count=4096\nCalculateCPB count=1808\n");
  // Both ends of the band range count, so bands 2 to 5 give four values.
  EXPECT_EQ(cpb.getResult(), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(cpb.getResultX(), (std::vector<double>{200, 300, 400, 500}));
  EXPECT_DOUBLE_EQ(cpb.overallRms(), 0.5);
  EXPECT_TRUE(cpb.isCalculated());
  cpb.release();
  // After release the getters answer with empty or zero results and calculate returns false; none
  // of them throws.
  EXPECT_TRUE(cpb.getResult().empty());
  EXPECT_EQ(cpb.overallRms(), 0.0);
  EXPECT_FALSE(cpb.isCalculated());
  EXPECT_FALSE(cpb.calculate({1.0}));
}

TEST_F(NativeBindingsStubTest, CpbBandIndexesAreClampedIntoTheModesList) {
  struct Case {
    CPBMode mode;
    int first, last;
    const char* expected;
  };
  // The lists have 15 and 56 bands, so the highest indexes are 14 and 55. -3 and 99 become 0 and
  // 14, 60 and 70 both become 55, and the reversed pair 9, 4 is put in order as 4, 9.
  const Case cases[] = {
      {CPBMode::cpb11, -3, 99, "first=0 last=14"},
      {CPBMode::cpb13, 60, 70, "first=55 last=55"},
      {CPBMode::cpb13, 9, 4, "first=4 last=9"},
  };
  for (const auto& c : cases) {
    // Without this, the search below could find its text in the entry of an earlier case.
    resetLog();
    auto cpb = NativeCPBContext::byAnalysis(48000, "Pa", CPBAverageMode::Slow, c.first, c.last, SpectrumUnit::rms,
                                            AcousticWeightingMode::N, c.mode);
    EXPECT_NE(log().find(c.expected), std::string::npos) << log();
  }
}

TEST_F(NativeBindingsStubTest, ResamplerKeepsLeftoversUntilABlockIsWhole) {
  auto resampler =
      NativeResampleContext::byAnalysis("m/s^2", CalculusType::integral, HighPassFilter::tenHz, 48000, 12000);
  // The block length comes from the input rate: 48000 / 8 = 6000.
  EXPECT_EQ(resampler.blockLength(), 6000);
  std::vector<double> ramp(4000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);
  // False here means that no block was completed, not that the values were lost: all 4000 stay in
  // the buffer.
  EXPECT_FALSE(resampler.calculate(ramp));
  EXPECT_EQ(resampler.fill(), 4000);
  EXPECT_TRUE(resampler.outputBlocks.empty());
  EXPECT_TRUE(resampler.calculate(ramp));
  // 4000 + 4000 values make one block of 6000 and leave 2000 for the next call.
  EXPECT_EQ(resampler.fill(), 2000);
  ASSERT_EQ(resampler.outputBlocks.size(), 1u);
  // Going from 48000 to 12000 keeps one value in four: 6000 / 4 = 1500, and output 1000 stands for
  // input 4000.
  ASSERT_EQ(resampler.outputBlocks.front().size(), 1500u);
  EXPECT_EQ(resampler.outputBlocks.front()[1000], 4000.0 - 4000.0);  // value 4000 of the block is ramp[0] again
  EXPECT_DOUBLE_EQ(resampler.outputRate(), 12000.0);
}

TEST_F(NativeBindingsStubTest, ResamplerBlockLengthIsTheRateDividedByEight) {
  // The division is cut to a whole number: 44100 / 8 = 5512.5 gives 5512, and 11025 / 8 = 1378.125
  // gives 1378.
  const std::pair<double, std::string> cases[] = {
      {48000, "block=6000"}, {44100, "block=5512"}, {11025, "block=1378"}, {8, "block=1"}};
  for (const auto& [rate, expected] : cases) {
    resetLog();
    auto r = NativeResampleContext::byAnalysis("V", CalculusType::none, HighPassFilter::none, rate, rate);
    EXPECT_NE(log().find(expected), std::string::npos) << rate << ": " << log();
  }
  // 7.9 / 8 would be cut to a block of 0 values, so rates below 8 are refused.
  EXPECT_THROW(NativeResampleContext::byAnalysis("V", CalculusType::none, HighPassFilter::none, 7.9, 7.9),
               std::invalid_argument);
}

TEST_F(NativeBindingsStubTest, ExporterBufferOnlyGrowsAndUnitGoesBeforeName) {
  NativeExporter exporter;
  // Using the exporter before a file is open fails quietly, and the expected log shows that
  // neither call reaches the library.
  EXPECT_EQ(exporter.exportValues({1.0}), 0);
  EXPECT_FALSE(exporter.beginExportSignal("x", "g", 1, {}, 1.0));
  // A file that cannot be created makes open return false; the log has no release for it, as there
  // is no context to release.
  EXPECT_FALSE(exporter.open("/records/unwritable.uff"));
  ASSERT_TRUE(exporter.open("/records/a.uff"));
  LocalDateTime start{2026, 12, 15, 9, 30, 5, 0};
  ASSERT_TRUE(exporter.beginExportSignal("Channel 1", "m/s^2", 20000, start, 48000.0));
  EXPECT_EQ(exporter.exportValues(std::vector<double>(100, 1.5)), 100);
  // The buffer starts at 16384 values even for 100, grows to 20000 when a larger batch needs it,
  // and keeps that size for the small batch after it. Only close brings it back to 0.
  EXPECT_EQ(exporter.capacity(), 16384);
  EXPECT_EQ(exporter.exportValues(std::vector<double>(20000, 2.5)), 20000);
  EXPECT_EQ(exporter.capacity(), 20000);
  EXPECT_EQ(exporter.exportValues(std::vector<double>(100, 3.5)), 100);
  EXPECT_EQ(exporter.capacity(), 20000);
  EXPECT_TRUE(exporter.endExportSignal());
  exporter.close();
  EXPECT_EQ(exporter.capacity(), 0);
  EXPECT_FALSE(exporter.endExportSignal());
  // The wrapper takes the name first and the unit second, while the library gets the unit first.
  EXPECT_EQ(log(),
            "CreateExportContext /records/unwritable.uff binary=1 reserved=0\n"
            "CreateExportContext /records/a.uff binary=1 reserved=0\n"
            "ExportSignalBegin rate=48000 count=20000 unit=m/s^2 name=Channel 1 description=[] 2026-12-15 9:30:5\n"
            "ExportSignalData n=100 last=1.500000\n"
            "ExportSignalData n=20000 last=2.500000\n"
            "ExportSignalData n=100 last=3.500000\n"
            "ExportSignalEnd\n"
            "ReleaseExportContext\n");
}

TEST_F(NativeBindingsStubTest, AMovedExporterKeepsItsFileAndReleasesItOnce) {
  NativeExporter target;
  // Gives the target a file of its own, so that the move assignment below has something to
  // release.
  ASSERT_TRUE(target.open("/records/old.uff"));
  {
    NativeExporter exporter;
    ASSERT_TRUE(exporter.open("/records/a.uff"));
    NativeExporter moved = std::move(exporter);
    EXPECT_FALSE(exporter.isOpen());
    EXPECT_FALSE(exporter.endExportSignal());
    ASSERT_TRUE(moved.isOpen());
    // Taking over an open exporter releases the file it had first.
    target = std::move(moved);
    EXPECT_FALSE(moved.isOpen());
  }
  // Both source objects are destroyed by now; the export still works only if neither took the
  // context with it.
  ASSERT_TRUE(target.beginExportSignal("c", "g", 1, {}, 1.0));
  EXPECT_EQ(target.exportValues({1.0}), 1);
  target.close();
  // Two creates and two releases: the first release is old.uff at the move assignment, the second
  // a.uff at close.
  EXPECT_EQ(log(),
            "CreateExportContext /records/old.uff binary=1 reserved=0\n"
            "CreateExportContext /records/a.uff binary=1 reserved=0\n"
            "ReleaseExportContext\n"
            "ExportSignalBegin rate=1 count=1 unit=g name=c description=[] 0-0-0 0:0:0\n"
            "ExportSignalData n=1 last=1.000000\n"
            "ReleaseExportContext\n");
}

TEST_F(NativeBindingsStubTest, AMissingLibraryFailsEveryUseUntilItIsThere) {
  useLibrary("/nonexistent/libbrelix_plugin.so");
  // The second round shows that a failed load fails the same way again, with the path in the
  // message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      NativeFFTContext::byAnalysis(1024, 48000, "V", WindowType::hanning, SpectrumType::fourier, SpectrumUnit::rms,
                                   AverageMode::Linear, 1);
      ADD_FAILURE() << "created without a library";
    } catch (const NativeLibraryError& e) {
      EXPECT_NE(std::string(e.what()).find("/nonexistent/libbrelix_plugin.so"), std::string::npos) << e.what();
    }
  }
  NativeExporter exporter;
  // A missing library throws, unlike a file that cannot be created, for which open returns false.
  EXPECT_THROW(exporter.open("/records/a.uff"), NativeLibraryError);
  useLibrary(QUORVANE_STUB_PLUGIN_FILE);
  // Once the path is right the same process can create contexts, so the earlier failures do not
  // stick.
  auto fft = NativeFFTContext::byAnalysis(1024, 48000, "V", WindowType::hanning, SpectrumType::fourier,
                                          SpectrumUnit::rms, AverageMode::Linear, 1);
  EXPECT_TRUE(fft.hasContext());
}

TEST_F(NativeBindingsStubTest, ALibraryWithoutAnExportFailsWithItsName) {
  // The real plug-in lacks the stand-in's log functions; here the reverse: bind a family against a
  // library that is not the plug-in at all.
  useLibrary("libm.so.6");
  // This library loads, so the failure comes from the lookup and the message must name the export.
  // The arguments are valid, which keeps the rate check from throwing first.
  try {
    NativeResampleContext::byAnalysis("V", CalculusType::none, HighPassFilter::none, 48000, 48000);
    ADD_FAILURE();
  } catch (const NativeLibraryError& e) {
    EXPECT_NE(std::string(e.what()).find("CreateResamplerContext"), std::string::npos) << e.what();
  }
}

TEST(NativeFFTContextTest, LineCountBelowOneIsRefusedBeforeTheLibrary) {
  // The type of the exception matters: a bad line count must give invalid_argument, not a
  // NativeLibraryError.
  EXPECT_THROW(NativeFFTContext::byAnalysis(0, 48000, "V", WindowType::hanning, SpectrumType::fourier,
                                            SpectrumUnit::rms, AverageMode::Linear, 1),
               std::invalid_argument);
  NativeFFTContext none;
  EXPECT_FALSE(none.calculate({1.0}));
  EXPECT_TRUE(none.magResult().empty());
  EXPECT_EQ(none.lines(), 0);
}

TEST(NativeCPBContextTest, CentreLabelsAndTheirPositions) {
  const auto& octave = NativeCPBContext::getCenterFreqsAvailable(CPBMode::cpb11);
  const auto& third = NativeCPBContext::getCenterFreqsAvailable(CPBMode::cpb13);
  ASSERT_EQ(octave.size(), 15u);
  ASSERT_EQ(third.size(), 56u);
  EXPECT_EQ(octave[3], "8");
  EXPECT_EQ(third[21], "8");
  EXPECT_EQ(third[25], "20");
  // From 8 to 1k is seven octaves, or 21 thirds, which takes index 21 to 42.
  EXPECT_EQ(NativeCPBContext::bandIndexOf(CPBMode::cpb13, "1k"), 42);
  EXPECT_EQ(NativeCPBContext::bandIndexOf(CPBMode::cpb13, "10m"), 0);
  EXPECT_EQ(NativeCPBContext::bandIndexOf(CPBMode::cpb11, "31.5k"), 14);
  // An unknown label gives the last index of the list, so a result of 14 does not by itself show
  // that the label was found.
  EXPECT_EQ(NativeCPBContext::bandIndexOf(CPBMode::cpb11, "not a band"), 14);
}

}  // namespace
}  // namespace quorvane
