/*
 * Defines a window by data alone: four nonzero weights, which add up to 1, go to the cosine-sum
 * base class.
 */
#pragma once
// Four-term Blackman-Harris, periodic (divisor n).

#include "native/dsp/qel_cosine_sum_window.h"

namespace brelix {

class QelWinBlackmanHarris : public QelCosineSumWindow {
 public:
  QelWinBlackmanHarris() : QelCosineSumWindow({0.35875, 0.48829, 0.14128, 0.01168, 0.0}, 1.0, true) {}
  int32_t WindowTypeCode() const override { return static_cast<int32_t>(WindowCode::kBlackmanHarris); }
};

}  // namespace brelix
