#pragma once
// The plan base: owns the tables of one transform size and runs copy, core transform and
// fix-up. The concrete plans are QelFFTPlan_RDFT (real input) and QelFFTPlan_DFT_1D (complex).

#include <cstdint>

#include "native/dsp/aligned_floats.h"
#include "native/dsp/qel_fft_plan_interface.h"
#include "native/dsp/split_complex_fft.h"

namespace brelix {

class QelFFTPlan : public QelFFTPlanInterface {
 public:
  QelFFTPlan() = default;
  ~QelFFTPlan() override;
  QelFFTPlan(const QelFFTPlan&) = delete;
  QelFFTPlan& operator=(const QelFFTPlan&) = delete;

  void Execute(const float* in, float* out) override;
  void Forward(const float* in, float* out) override;
  // Same size: nothing happens (the direction is kept too). Otherwise the tables are rebuilt.
  void Init(int32_t n, int32_t direction) override;
  float Cost() const override;

  // n must be a power of two >= 2; other sizes leave the plan without tables, and a plan
  // without tables transforms nothing.
  virtual void BuildTables(int32_t n, int32_t direction) = 0;
  // The core transform in place; together with PostScale it gives the plan's Execute result.
  virtual void Transform(float* data) = 0;
  virtual void PostScale(float* data) = 0;
  // Floats copied from in to out before the transform.
  virtual int32_t ElementCount() const { return n_; }

  int32_t size() const { return n_; }
  int32_t direction() const { return direction_; }
  bool isInverse() const { return direction_ < 0; }

 protected:
  void FreeTables();
  static bool IsValidSize(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }
  // 20 log2(n) - 7
  float BaseCost() const;

  SplitComplexFFT core_;    // the complex stage and its work arrays
  AlignedFloats rotation_;  // per-plan extra table (the real plan's post-processing twiddles)
  int32_t n_ = 0;
  int32_t direction_ = 1;
};

}  // namespace brelix
