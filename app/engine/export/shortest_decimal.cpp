// The shortest digits come from the fmt library's Dragonbox step, built here from fmt's headers
// rather than called in the shared library: with the step's full table of powers of ten (the
// library's build recomputes each entry from a smaller table) it takes 12 ns a number instead of
// 18, and the export spends much of its time here. std::to_chars and fmt::format_to give the same
// digits only as text, at 40 to 46 ns.
//
// The step is in fmt's detail namespace, which a new fmt version may change; the test of
// shortestDecimal pins its digits. This copy of fmt lives in a namespace of its own, so it never
// meets the shared library's definitions, and this file includes no other fmt header.
#define FMT_HEADER_ONLY
#define FMT_USE_FULL_CACHE_DRAGONBOX 1
#define FMT_BEGIN_NAMESPACE \
  namespace fmt {           \
  inline namespace quorvane_shortest_digits {
#define FMT_END_NAMESPACE \
  }                       \
  }
#include <fmt/format.h>

#include "app/engine/export/shortest_decimal.h"

namespace quorvane {

ShortestDecimal shortestDecimal(double x) {
  const auto decimal = fmt::detail::dragonbox::to_decimal(x);
  return {decimal.significand, decimal.exponent};
}

}  // namespace quorvane
