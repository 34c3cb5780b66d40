#pragma once
// Hanning, symmetric: 0.5 (1 - cos(2 pi i/(n - 1))). The stored coefficients are evaluated in
// single precision.

#include "native/dsp/qel_cosine_sum_window.h"

namespace brelix {

class QelWinHanning : public QelCosineSumWindow {
 public:
  QelWinHanning() : QelCosineSumWindow({0.5, 0.5, 0.0, 0.0, 0.0}, 1.0, false) {}
  int32_t WindowTypeCode() const override { return static_cast<int32_t>(WindowCode::kHanning); }

 protected:
  float StoredValue(int32_t n, int32_t i) const override;
};

}  // namespace brelix
