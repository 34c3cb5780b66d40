#pragma once
// The named filters of the resampler: anti-alias low-passes "lo-1/<factor>" for decimation and
// fourth-order high-passes "HI-<cut-off>/<rate>" that follow every integration.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "native/dsp/iir_filter_desc.h"

namespace brelix {

struct FilterRegistration {
  std::string name;
  std::vector<double> rows;   // six doubles per section: b0, b1, b2, a0, a1, a2
  std::vector<double> gains;  // one per section
  int32_t sections = 0;
};

// The 102 rows in lookup order, designed once on first use and immutable afterwards.
const std::vector<FilterRegistration>& BuildFilterBank();

// A new description of the first row whose name matches exactly (case matters); null when the
// bank has none.
std::unique_ptr<IirFilterDesc> FindFilter(std::string_view name);

}  // namespace brelix
