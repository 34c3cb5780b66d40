/*
 * Converts a level to pressure and back: 20 dB gives 2e-4 Pa.
 */
#include "app/model/unit.h"

#include <cmath>

namespace quorvane {

double UnitdB::toBase(double x) const { return kReference * std::pow(10.0, x / 20.0); }
double UnitdB::fromBase(double x) const { return 20.0 * std::log10(x / kReference); }

}  // namespace quorvane
