#pragma once
// Flat-top, symmetric, normalised so that its peak is close to 1.

#include "native/dsp/qel_cosine_sum_window.h"

namespace brelix {

class QelWinFaltTop : public QelCosineSumWindow {
 public:
  QelWinFaltTop() : QelCosineSumWindow({1.0, 1.93, 1.29, 0.388, 0.0322}, 4.634, false) {}
  int32_t WindowTypeCode() const override { return static_cast<int32_t>(WindowCode::kFlatTop); }
};

}  // namespace brelix
