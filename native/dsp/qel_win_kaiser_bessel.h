#pragma once
// Kaiser-Bessel as a four-term cosine sum, symmetric.

#include "native/dsp/qel_cosine_sum_window.h"

namespace brelix {

class QelWinKaiserBessel : public QelCosineSumWindow {
 public:
  QelWinKaiserBessel() : QelCosineSumWindow({0.40243, 0.49804, 0.09831, 0.00122, 0.0}, 1.0, false) {}
  int32_t WindowTypeCode() const override { return static_cast<int32_t>(WindowCode::kKaiserBessel); }
};

}  // namespace brelix
