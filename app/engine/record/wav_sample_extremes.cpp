#include "app/engine/record/wav_sample_extremes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>

#include "app/engine/record/wav_layout.h"
#include "app/engine/record/wav_sample.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVANE_WIDE_EXTREMES 1
#endif

namespace quorvane::wav {
namespace {

// One channel's extremes so far; lowest < 0 until the first sample is offered.
struct Extreme {
  int32_t low = 0;
  int32_t high = 0;
  int64_t lowest = -1;
  int64_t highest = -1;
};

// Takes a sample of a frame: a lower (higher) one, or an equal one of an earlier frame, wins.
inline void offer(Extreme& e, int32_t v, int64_t frame) {
  if (e.lowest < 0) {
    e = {v, v, frame, frame};
    return;
  }
  if (v < e.low || (v == e.low && frame < e.lowest)) {
    e.low = v;
    e.lowest = frame;
  }
  if (v > e.high || (v == e.high && frame < e.highest)) {
    e.high = v;
    e.highest = frame;
  }
}

template <int Bytes>
void scanPortable(const unsigned char* frames, int64_t count, int channels, std::span<SampleExtremes> out) {
  const size_t stride = static_cast<size_t>(channels) * Bytes;
  for (int c = 0; c < channels; ++c) {
    const unsigned char* p = frames + static_cast<size_t>(c) * Bytes;
    int32_t low = decodeSample<Bytes>(p), high = low;
    int64_t lowest = 0, highest = 0;
    for (int64_t i = 1; i < count; ++i) {
      const int32_t v = decodeSample<Bytes>(p + static_cast<size_t>(i) * stride);
      if (v < low) {
        low = v;
        lowest = i;
      } else if (v > high) {
        high = v;
        highest = i;
      }
    }
    out[static_cast<size_t>(c)] = {lowest, highest};
  }
}

#ifdef QUORVANE_WIDE_EXTREMES

// Eight consecutive samples (of whatever channels) as 32-bit integers, as decodeSample gives
// them. Never reads past the eighth sample.
template <int Bytes>
__attribute__((target("avx2"), always_inline)) inline __m256i loadEight(const unsigned char* p) {
  if constexpr (Bytes == 1) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(p));
    return _mm256_sub_epi32(_mm256_cvtepu8_epi32(bytes), _mm256_set1_epi32(128));
  } else if constexpr (Bytes == 2) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i_u*>(p)));
  } else if constexpr (Bytes == 3) {
    // Samples 0-3 are bytes 0-11 of the first load, samples 4-7 bytes 4-15 of the second; each
    // goes to the top of its 32 bits, and the arithmetic shift brings down its sign.
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i_u*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i_u*>(p + 8));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    const __m256i order = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                           -1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15);
    return _mm256_srai_epi32(_mm256_shuffle_epi8(both, order), 8);
  } else {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(p));
  }
}

// The samples as a flat run of vectors of eight: a step of K vectors holds whole frames, so
// lane l of the step's vector k always belongs to channel (8k + l) % channels. Each lane keeps
// its lowest and highest and the first step that held them; the lanes of a channel are then
// compared, and the frames after the last whole step are taken one by one. FixedK is K when it
// is known at compile time (1 for 1, 2, 4 and 8 channels), 0 otherwise.
template <int Bytes, int FixedK>
__attribute__((target("avx2"))) void scanWide(const unsigned char* frames, int64_t count, int channels,
                                              int64_t firstFrame, Extreme* extremes) {
  const int k = FixedK > 0 ? FixedK : channels / std::gcd(8, channels);
  const int64_t stepFrames = 8 * k / channels;
  const int32_t steps = static_cast<int32_t>(count / stepFrames);
  const size_t stepBytes = static_cast<size_t>(8 * k * Bytes);
  constexpr int kSlots = FixedK > 0 ? FixedK : kMaxChannels;
  __m256i low[kSlots], high[kSlots], lowAt[kSlots], highAt[kSlots];
  if (steps > 0) {
    for (int v = 0; v < k; ++v) {
      low[v] = high[v] = loadEight<Bytes>(frames + static_cast<size_t>(v) * 8 * Bytes);
      lowAt[v] = highAt[v] = _mm256_setzero_si256();
    }
    for (int32_t s = 1; s < steps; ++s) {
      const __m256i at = _mm256_set1_epi32(s);
      const unsigned char* p = frames + static_cast<size_t>(s) * stepBytes;
      for (int v = 0; v < k; ++v) {
        const __m256i x = loadEight<Bytes>(p + static_cast<size_t>(v) * 8 * Bytes);
        const __m256i lower = _mm256_cmpgt_epi32(low[v], x);
        const __m256i higher = _mm256_cmpgt_epi32(x, high[v]);
        low[v] = _mm256_min_epi32(low[v], x);
        high[v] = _mm256_max_epi32(high[v], x);
        lowAt[v] = _mm256_blendv_epi8(lowAt[v], at, lower);
        highAt[v] = _mm256_blendv_epi8(highAt[v], at, higher);
      }
    }
    alignas(32) int32_t lows[8], highs[8], lowSteps[8], highSteps[8];
    for (int v = 0; v < k; ++v) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(lows), low[v]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(highs), high[v]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(lowSteps), lowAt[v]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(highSteps), highAt[v]);
      for (int l = 0; l < 8; ++l) {
        const int position = 8 * v + l;
        Extreme& e = extremes[position % channels];
        const int64_t inStep = firstFrame + position / channels;
        offer(e, lows[l], inStep + lowSteps[l] * stepFrames);
        offer(e, highs[l], inStep + highSteps[l] * stepFrames);
      }
    }
  }
  for (int64_t i = static_cast<int64_t>(steps) * stepFrames; i < count; ++i) {
    const unsigned char* p = frames + static_cast<size_t>(i) * static_cast<size_t>(channels) * Bytes;
    for (int c = 0; c < channels; ++c) offer(extremes[c], decodeSample<Bytes>(p + c * Bytes), firstFrame + i);
  }
}

template <int Bytes>
void findWide(const unsigned char* frames, int64_t count, int channels, std::span<SampleExtremes> out) {
  std::array<Extreme, kMaxChannels> extremes{};
  // Pieces short enough that a lane's step number fits its 32 bits.
  constexpr int64_t kPiece = int64_t{1} << 24;
  const size_t frameBytes = static_cast<size_t>(channels) * Bytes;
  for (int64_t first = 0; first < count; first += kPiece) {
    const unsigned char* p = frames + static_cast<size_t>(first) * frameBytes;
    const int64_t n = std::min(kPiece, count - first);
    if (8 % channels == 0) {
      scanWide<Bytes, 1>(p, n, channels, first, extremes.data());
    } else {
      scanWide<Bytes, 0>(p, n, channels, first, extremes.data());
    }
  }
  for (int c = 0; c < channels; ++c) {
    out[static_cast<size_t>(c)] = {extremes[static_cast<size_t>(c)].lowest, extremes[static_cast<size_t>(c)].highest};
  }
}

#endif

}  // namespace

void findSampleExtremesPortable(const unsigned char* frames, int64_t count, int bitsPerSample, int channels,
                                std::span<SampleExtremes> out) {
  if (count <= 0 || channels <= 0 || out.size() < static_cast<size_t>(channels)) return;
  switch (bitsPerSample) {
    case 8: return scanPortable<1>(frames, count, channels, out);
    case 16: return scanPortable<2>(frames, count, channels, out);
    case 24: return scanPortable<3>(frames, count, channels, out);
    default: return scanPortable<4>(frames, count, channels, out);
  }
}

bool wideSampleExtremesAvailable() {
#ifdef QUORVANE_WIDE_EXTREMES
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

void findSampleExtremesWide(const unsigned char* frames, int64_t count, int bitsPerSample, int channels,
                            std::span<SampleExtremes> out) {
  if (count <= 0 || channels <= 0 || out.size() < static_cast<size_t>(channels)) return;
#ifdef QUORVANE_WIDE_EXTREMES
  if (channels <= kMaxChannels) {
    switch (bitsPerSample) {
      case 8: return findWide<1>(frames, count, channels, out);
      case 16: return findWide<2>(frames, count, channels, out);
      case 24: return findWide<3>(frames, count, channels, out);
      default: return findWide<4>(frames, count, channels, out);
    }
  }
#endif
  findSampleExtremesPortable(frames, count, bitsPerSample, channels, out);
}

void findSampleExtremes(const unsigned char* frames, int64_t count, int bitsPerSample, int channels,
                        std::span<SampleExtremes> out) {
  if (wideSampleExtremesAvailable()) {
    findSampleExtremesWide(frames, count, bitsPerSample, channels, out);
  } else {
    findSampleExtremesPortable(frames, count, bitsPerSample, channels, out);
  }
}

}  // namespace quorvane::wav
