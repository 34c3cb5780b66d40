#pragma once
// What the spectrum engine and the octave-band calculator hold: one plan, created on first Init.
//
//   FFTPlanHolder holder(false);
//   holder.Init(n, 0, 0);          // real plan, forward, tables for n
//   holder.Forward(in, out);       // out: n + 2 floats, X[0] .. X[n/2] as (re, im)
//   holder.Release();

#include <cstdint>
#include <memory>

#include "native/dsp/qel_fft_plan_interface.h"

namespace brelix {

class FFTPlanHolder {
 public:
  explicit FFTPlanHolder(bool noPlan = false) : noPlan_(noPlan) {}
  ~FFTPlanHolder() = default;
  FFTPlanHolder(const FFTPlanHolder&) = delete;
  FFTPlanHolder& operator=(const FFTPlanHolder&) = delete;

  // Replaces a plan of another type; types 0 and 1 give the real plan, 2 and 3 the complex plan.
  void EnsurePlan(int32_t type);
  // The real forward plan for n (a power of two >= 2). The options are kept, not used.
  void Init(int32_t n, int64_t option1, int64_t option2);
  // The plan's Forward; does nothing before Init.
  void Forward(const float* in, float* out);
  // The floats of the work area ForwardIn may be lent (0: none), and Forward with the plan's work
  // done there (see QelFFTPlanInterface::ForwardIn).
  std::size_t WorkAreaFloats() const;
  void ForwardIn(const float* in, float* out, float* area);
  // The window applied to samples in place and the plan's Forward, in one pass where the plan
  // can; false, with nothing done, where it cannot (the caller then does the two steps).
  bool ForwardWindowed(float* samples, const float* window, float* out);
  // The same with a scaled copy of the bins written in the same pass (see ScaledBins); with a null
  // window, Forward with the copy.
  bool ForwardWindowedScaled(float* samples, const float* window, float* out, const ScaledBins& scaled);
  void Release();

  bool noPlan() const { return noPlan_; }
  QelFFTPlanInterface* plan() const { return plan_.get(); }
  int64_t option1() const { return option1_; }
  int64_t option2() const { return option2_; }

 private:
  bool noPlan_;
  std::unique_ptr<QelFFTPlanInterface> plan_;
  int64_t option1_ = 0;
  int64_t option2_ = 0;
};

}  // namespace brelix
