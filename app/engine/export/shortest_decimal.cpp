// The shortest digits come from the Dragonbox algorithm's reference implementation, header only,
// through its public entry point. Its defaults are the ones the CSV text needs: trailing zeros
// removed, ties of the rounding to even, and the full table of powers of ten (12 ns a number
// against 18 with the compact one; the export spends much of its time here). The caller hands
// only finite magnitudes above zero, so the sign is left out.
#include "app/engine/export/shortest_decimal.h"

#include <dragonbox/dragonbox.h>

namespace quorvane {

ShortestDecimal shortestDecimal(double x) {
  const auto decimal = jkj::dragonbox::to_decimal(x, jkj::dragonbox::policy::sign::ignore);
  return {decimal.significand, decimal.exponent};
}

}  // namespace quorvane
