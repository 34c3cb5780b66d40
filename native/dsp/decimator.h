#pragma once
// Low-pass filters a block with the bank's anti-alias filter for the factor and keeps every d-th
// sample; the filter state runs on from block to block.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "native/dsp/iir_filter_desc.h"
#include "native/dsp/iir_filter_state.h"

namespace brelix {

class Decimator {
 public:
  struct Layout {
    int32_t outputBlockLength;
    int32_t blockLength;  // the input block length, enlarged to a multiple of the factor
  };

  // Factor d = (int)(inputRate / outputRate + 0.5). Refused (nothing set up) for rates that are
  // not finite and positive, an output rate above twice the input rate (d = 0), a factor beyond
  // 32 bits, a block length below 1 or one that cannot be enlarged to a multiple of d.
  std::optional<Layout> Setup(double inputRate, int32_t blockLength, double outputRate);

  // Filters count samples (a multiple of the factor, so the kept samples stay equally spaced
  // across blocks) and writes count / d samples to output. Without a bank filter for the factor
  // the samples are kept unfiltered.
  int32_t Run(const double* input, int32_t count, double* output);

  int32_t Factor() const { return factor_; }
  const IirFilterDesc* Filter() const { return filter_.get(); }

 private:
  std::unique_ptr<IirFilterDesc> filter_;
  std::unique_ptr<IirFilterState> state_;
  std::vector<double> work_;
  int32_t factor_ = 1;
};

}  // namespace brelix
