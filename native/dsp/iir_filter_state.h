#pragma once
// The running state of one filter and the cascade that filters a block with it.

#include <cstdint>
#include <vector>

#include "native/dsp/iir_filter_desc.h"
#include "native/dsp/rix_cycle_buffer.h"

namespace brelix {

// Buffer s (s < sections) holds the last inputs of section s; the final buffer holds the last
// outputs of the last section. All zero at creation.
struct IirFilterState {
  explicit IirFilterState(const IirFilterDesc& desc);

  std::vector<RixCycleBuffer<double>> buffers;
  int32_t Count() const { return static_cast<int32_t>(buffers.size()); }
};

// Direct form I, section after section, double precision. Filters n samples of input into output
// (the two may be the same array) and carries the state over, so a signal filtered in one block
// or in any split into consecutive blocks gives the same samples. n <= 0 does nothing.
void RunIirCascade(const IirFilterDesc& desc, const double* input, int32_t n, IirFilterState& state, double* output);

}  // namespace brelix
