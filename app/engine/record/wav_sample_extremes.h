#pragma once
// Where each channel's lowest and highest sample lie in a run of stored frames, found on the
// stored bytes in one pass: what a waveform overview keeps of a long record, without turning
// every sample into a value first.

#include <cstdint>
#include <span>

namespace quorvane::wav {

// Frame indexes, counted from the first frame of the run.
struct SampleExtremes {
  int64_t lowest = 0;   // the first frame holding the channel's lowest sample
  int64_t highest = 0;  // the first frame holding its highest sample
};

// frames: count frames of `channels` interleaved little-endian samples of bitsPerSample
// bits (8, 16, 24 or 32; see decodeSample); out gets one entry per channel (nothing when count
// or channels is not positive or out is shorter). Uses the AVX2 build where the processor has
// it.
void findSampleExtremes(const unsigned char* frames, int64_t count, int bitsPerSample, int channels,
                        std::span<SampleExtremes> out);

// The two builds on their own, so tests can compare them; the wide one only where
// wideSampleExtremesAvailable().
void findSampleExtremesPortable(const unsigned char* frames, int64_t count, int bitsPerSample, int channels,
                                std::span<SampleExtremes> out);
bool wideSampleExtremesAvailable();
void findSampleExtremesWide(const unsigned char* frames, int64_t count, int bitsPerSample, int channels,
                            std::span<SampleExtremes> out);

}  // namespace quorvane::wav
