#pragma once
// Locates the main peak of a spectrum with sub-bin accuracy: the largest bin and its larger
// neighbour are matched against the spectral kernel of a Hann window by bisection.

#include <cstdint>
#include <memory>
#include <vector>

namespace brelix {

struct PeakRecognizer {
  float frequency = 0.0f;  // Hz
  float amplitude = 0.0f;  // in the spectrum's unit
  int32_t iterations = 12;
};

// Magnitude at bin k of an M-point Hann-windowed sinusoid of angular frequency omega
// (radians per sample).
double KernelMagnitude(int32_t k, int32_t m, double omega);

// Bisects between a (at bin h) and b (at bin c) for the frequency whose kernel ratio
// |K(h)| / |K(c)| equals ratio.
double BisectFrequency(double a, double b, int32_t h, int32_t c, int32_t m, double ratio, int32_t iterations);

// The first pass of the largest-bin search: the largest single-precision square of each block of
// bins 1 .. 1 + blocks * blockBins - 1 in eight lanes per block, and the largest of them all. Lane
// l holds the bins whose offset from the block's first bin is kLaneOffsets[l] modulo 8, as a
// horizontal add of the squares of four bins and of the next four leaves them. A pass that writes
// the bins anyway can fill it on the way (square_blocks_fill.h); one that writes them and a copy
// scaled by a positive factor may hold the squares of the bins instead of the copy's, with top
// cleared where the copy's squares would not be normal floats.
//
// A pass that writes the bins in several streams at once (the transform's separation) fills them
// in its own order instead (streams > 0): block b holds its steps t = stepsPerBlock b ..
// stepsPerBlock (b + 1) - 1, step t starts at s_t = min(1 + 8 t, lastStart), and lane l holds the
// bins streamBase[i] + streamStep[i] (s_t + l) of each stream i. The bins of 1 .. binCount - 1 that
// no step writes are listed in loose.
struct SquareBlocks {
  static constexpr int32_t kMaxBlocks = 256;
  static constexpr int32_t kMaxStreams = 16;
  static constexpr int32_t kLaneOffsets[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  // Blocks of at least 16 bins (32 from 1024 bins on), a multiple of 16, at most kMaxBlocks of them.
  static int32_t BlockBinsFor(int32_t binCount);
  int32_t blockBins = 0;
  int32_t blocks = 0;
  bool filled = false;
  float top = 0.0f;  // the largest lane of all blocks
  int32_t streams = 0;
  int32_t binCount = 0;  // with streams: the bins the blocks were filled for
  int32_t lastStart = 0;
  int32_t stepsPerBlock = 1;
  int32_t looseCount = 0;
  int32_t streamBase[kMaxStreams];
  int32_t streamStep[kMaxStreams];
  int32_t loose[kMaxStreams];
  alignas(32) float largest[kMaxBlocks][8];

  // f(k) for every bin k that lane `lane` of block b holds.
  template <typename F>
  void ForEachBin(int32_t b, int lane, F&& f) const {
    if (streams == 0) {
      for (int32_t o = kLaneOffsets[lane]; o < blockBins; o += 8) f(1 + b * blockBins + o);
      return;
    }
    for (int32_t t = stepsPerBlock * b; t < stepsPerBlock * (b + 1); ++t) {
      const int32_t at = (1 + 8 * t < lastStart ? 1 + 8 * t : lastStart) + lane;
      for (int32_t i = 0; i < streams; ++i) f(streamBase[i] + streamStep[i] * at);
    }
  }
};

// bins: B complex (re, im) pairs. False, with the recognizer untouched, when no bin above 0
// has a positive magnitude. With blocks filled for these bins the search's first pass is skipped.
bool RecognizePeak(const float* bins, int32_t binCount, double sampleRate, double df, PeakRecognizer& recognizer,
                   const SquareBlocks* blocks = nullptr);

// What the recognition works out from the bin count, the two rates and the iterations alone, for a
// caller that recognizes the peaks of many spectra alike (one per frame) and keeps it between them.
struct PeakSetup {
  int32_t binCount = 0;
  double sampleRate = 0.0;
  double df = 0.0;
  int32_t iterations = 0;
  int32_t m = 0;              // the kernel's length
  int32_t blockBins = 0;      // the search's blocks for binCount (SquareBlocks::BlockBinsFor)
  int32_t blockCount = 0;     // as many as fit bins 1 .. binCount - 1
  bool cellsApply = false;    // iterations and m allow the search by cells
  double cells = 0.0;         // 2^iterations
  double rateOverSpan = 0.0;  // sampleRate / (df m)
  double sinHalfStep = 0.0, cosHalfStep = 1.0, sinStep = 0.0, cosStep = 1.0;  // of pi/m and 2 pi/m
  // The kernel near the largest bin's centre, |K(c, m, omega)| / m for u = (omega - 2 pi c / m) / 2,
  // as a polynomial in u^2 kernelScale - 1 up to u^2 = kernelReach (0: none).
  static constexpr int kKernelTerms = 14;
  double kernelScale = 0.0;
  double kernelReach = 0.0;
  double kernel[kKernelTerms] = {};
  // With the bins' angles 2 pi k / m (sampleRate = df m) and at most 4096 cells: |K(h)|^2 / |K(c)|^2
  // at each of the cells + 1 boundaries between a neighbour and the largest bin, boundary 0 at the
  // neighbour. The cell tests then compare the squared ratio with four of them, and only a ratio too
  // close to one to tell is tested on the kernel itself. Shared by the setup's copies.
  std::shared_ptr<const std::vector<double>> cellRatios;
};

// withCellRatios: the setup also holds the boundaries' ratios (some 4097 doubles, made with long double
// sines), for a caller that keeps it for many spectra.
PeakSetup PreparePeakSetup(int32_t binCount, double sampleRate, double df, int32_t iterations,
                           bool withCellRatios = false);

// RecognizePeak with the setup's bin count, rates and iterations (the recognizer's own are not read);
// the same results.
bool RecognizePeak(const float* bins, const PeakSetup& setup, PeakRecognizer& recognizer,
                   const SquareBlocks* blocks = nullptr);

}  // namespace brelix
