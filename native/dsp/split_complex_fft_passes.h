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
// With wide512 the strided passes run in 512-bit vectors where their stride allows (the same
// floats; only where Wide512KernelsAvailable()).
int RunPassesWide(const PassArgs* passes, std::size_t count, int32_t m, float* work, float* blocks,
                  const float* interleaved, float sign, bool inCache, bool wide512);
// The same with the interleaved points multiplied float by float by window first; the products
// are written back over the points (2m floats).
int RunPassesWideWindowed(const PassArgs* passes, std::size_t count, int32_t m, float* work, float* blocks,
                          float* interleaved, const float* window, bool inCache, bool wide512);
// The floats the AVX2 build's depth-first order needs at m points; 0 where it is not used.
std::size_t BlockWorkFloats(int32_t m);
std::ptrdiff_t BlockRowFloats(int32_t m);
bool FirstPassReadsInterleaved(const PassArgs* passes, std::size_t count);
// Whether the AVX2 build runs passes[count - 1] as the second of a pair.
bool PairsWithPrevious(const PassArgs* passes, std::size_t count, int32_t m);

// The AVX2 build's passes in 512-bit vectors, each lane computing what a lane of the AVX2 pass
// does. For the strided ones the stride (first.stride for the pairs and the closing three) must
// be a multiple of 16.
template <bool kUnitTwiddles>
void PassWideStride512(const PassArgs& pass, const float* xr, const float* xi, float* yr, float* yi);
template <bool kUnitTwiddlesAfter>
void PassPairWideStride512(const PassArgs& first, const PassArgs& second, const float* xr, const float* xi, float* yr,
                           float* yi);
void PassTripleClosing512(const PassArgs& first, const PassArgs& second, const float* xr, const float* xi, float* yr,
                          float* yi);
void PassRadix2_512(int32_t s, const float* xr, const float* xi, float* yr, float* yi);
// Stride 1 from split arrays (n/4 a multiple of 16) and stride 4 (n/4 a multiple of 4).
void PassStride1_512(const PassArgs& pass, const float* xr, const float* xi, float* yr, float* yi);
void PassStride4_512(const PassArgs& pass, const float* xr, const float* xi, float* yr, float* yi);

}  // namespace brelix::fft_passes
