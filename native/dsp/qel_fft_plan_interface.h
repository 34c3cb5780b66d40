#pragma once
// The interface every FFT plan offers: one transform size, single precision, in place in the
// output array.

#include <cstddef>
#include <cstdint>

namespace brelix {

struct SquareBlocks;

// A second, scaled copy of the bins a forward transform writes: scaled[i] = (out[i] * factor),
// times after when timesAfter, for every float of bins 1 .. n/2 (bin 0 is the caller's), with the
// peak search's first pass over the scaled bins filled into blocks on the way.
struct ScaledBins {
  float* scaled;
  float factor;
  float after;
  bool timesAfter;
  SquareBlocks* blocks;
};

class QelFFTPlanInterface {
 public:
  static constexpr int32_t kRealPlan = 0;
  static constexpr int32_t kComplexPlan = 2;

  virtual ~QelFFTPlanInterface() = default;
  virtual int32_t PlanType() const = 0;
  // Transform in the compact layout (n floats for the real plan).
  virtual void Execute(const float* in, float* out) = 0;
  // Transform in the extended layout (n + 2 floats for the real plan).
  virtual void Forward(const float* in, float* out) = 0;
  // The floats of a work area a caller may lend Forward (ForwardIn); 0 where the plan uses none.
  virtual std::size_t WorkAreaFloats() const { return 0; }
  // Forward, with the plan's work done in area (WorkAreaFloats() floats from a 64-byte boundary,
  // which it overwrites) instead of the plan's own: a caller whose own array is free during the
  // transform keeps fewer arrays in the caches that way. The same floats as Forward.
  virtual void ForwardIn(const float* in, float* out, float* /*area*/) { Forward(in, out); }
  // samples[i] := samples[i] * window[i] (n floats, single precision), then Forward (samples, out),
  // in one pass where the plan can; false, with nothing written, where it cannot.
  virtual bool ForwardWindowed(float* /*samples*/, const float* /*window*/, float* /*out*/) { return false; }
  // ForwardWindowed that also writes the scaled copy, in the same pass over the bins where the
  // plan can (a null window: Forward of the samples as they are, left untouched); false, with
  // nothing written, where it cannot.
  virtual bool ForwardWindowedScaled(float* /*samples*/, const float* /*window*/, float* /*out*/,
                                     const ScaledBins& /*scaled*/) {
    return false;
  }
  // Prepares the tables for size n; direction 1 forward, negative inverse.
  virtual void Init(int32_t n, int32_t direction) = 0;
  // Operation-count estimate.
  virtual float Cost() const = 0;
};

}  // namespace brelix
