#pragma once
// The passes of SplitComplexFFT, in a portable build and an AVX2/FMA build chosen at run time.

#include <cstddef>
#include <cstdint>

namespace brelix::fft_passes {

struct PassArgs {
  int32_t n;       // sub-transform length (2 for the closing radix-2 pass)
  int32_t stride;  // sub-transforms interleaved
  const float* tw;
};

// One pass from (xr, xi) to (yr, yi) in the portable build.
void PortablePass(const PassArgs& pass, const float* xr, const float* xi, float* yr, float* yi);

// Runs every pass over work (A re, A im, B re, B im; m floats each) and returns the index (0 A,
// 1 B) of the array pair holding the result. When interleaved is not null the first pass reads
// its points from there instead of from A, with the imaginary parts multiplied by sign;
// FirstPassReadsInterleaved tells whether the AVX2 build can do that for these passes.
int RunPassesPortable(const PassArgs* passes, std::size_t count, int32_t m, float* work);
// With blocks (BlockWorkFloats(m) floats, or null) large transforms may run depth first, block
// by block in cache, with the same floats as a pass at a time, and leave the result in the
// blocks: the return value is then kInBlocks, and point 16 j + b of the result lies at
// blocks[b BlockRowFloats(m) + j], its imaginary part 16 rows on. With inCache, 4096 points
// run as such a block does, their closing passes in place in one array (the same floats as well).
constexpr int kInBlocks = 2;
int RunPassesWide(const PassArgs* passes, std::size_t count, int32_t m, float* work, float* blocks,
                  const float* interleaved, float sign, bool inCache);
// The same with the interleaved points multiplied float by float by window first; the products
// are written back over the points (2m floats).
int RunPassesWideWindowed(const PassArgs* passes, std::size_t count, int32_t m, float* work, float* blocks,
                          float* interleaved, const float* window, bool inCache);
// The floats the AVX2 build's depth-first order needs at m points; 0 where it is not used.
std::size_t BlockWorkFloats(int32_t m);
std::ptrdiff_t BlockRowFloats(int32_t m);
bool FirstPassReadsInterleaved(const PassArgs* passes, std::size_t count);
// Whether the AVX2 build runs passes[count - 1] as the second of a pair.
bool PairsWithPrevious(const PassArgs* passes, std::size_t count, int32_t m);

}  // namespace brelix::fft_passes
