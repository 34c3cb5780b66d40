/*
 * Owns at most one transform plan and forwards calls to it. Init must come first, as it creates
 * the plan; without one the transforms do nothing or answer false, leaving out unwritten.
 */
#include "native/dsp/fft_plan_holder.h"

#include "native/dsp/qel_fft_plan_dft_1d.h"
#include "native/dsp/qel_fft_plan_rdft.h"

namespace brelix {

void FFTPlanHolder::EnsurePlan(int32_t type) {
  // A plan of another type is dropped, while a matching one stays and is initialised again by
  // Init.
  if (plan_ && plan_->PlanType() != type) plan_.reset();
  // With noPlan_ set nothing is created, so the holder stays empty and later calls fall through
  // their null checks.
  if (plan_ || noPlan_) return;
  if (type == 0 || type == 1) {
    plan_ = std::make_unique<QelFFTPlan_RDFT>();
  } else if (type == 2 || type == 3) {
    plan_ = std::make_unique<QelFFTPlan_DFT_1D>();
  }
}

void FFTPlanHolder::Init(int32_t n, int64_t option1, int64_t option2) {
  EnsurePlan(QelFFTPlanInterface::kRealPlan);
  if (plan_) plan_->Init(n, 1);
  option1_ = option1;
  option2_ = option2;
}

void FFTPlanHolder::Forward(const float* in, float* out) {
  if (plan_) plan_->Forward(in, out);
}

std::size_t FFTPlanHolder::WorkAreaFloats() const { return plan_ ? plan_->WorkAreaFloats() : 0; }

void FFTPlanHolder::ForwardIn(const float* in, float* out, float* area) {
  if (plan_) plan_->ForwardIn(in, out, area);
}

bool FFTPlanHolder::ForwardWindowed(float* samples, const float* window, float* out) {
  // False can also come from the plan itself, so the caller has to check the result before using
  // out.
  return plan_ != nullptr && plan_->ForwardWindowed(samples, window, out);
}

bool FFTPlanHolder::ForwardWindowedScaled(float* samples, const float* window, float* out, const ScaledBins& scaled) {
  return plan_ != nullptr && plan_->ForwardWindowedScaled(samples, window, out, scaled);
}

// The holder stays usable: a later Init can create a new plan.
void FFTPlanHolder::Release() { plan_.reset(); }

}  // namespace brelix
