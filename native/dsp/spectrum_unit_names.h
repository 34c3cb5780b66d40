#pragma once
// The unit texts of analysis results. Results are never cut, however long the unit.
//
//   SpectrumUnitName("m/s^2", 3)   -> "(m/s^2)^2/Hz"
//   ConvertedUnitName("m/s^2", 3)  -> "m/s"   (integrated once)

#include <cstdint>
#include <string>
#include <string_view>

namespace brelix {

// Spectrum unit codes: 0 power, 1 rms, 2 amplitude, 3 psd, 4 rmssd, 5 esd.
// A unit holding "/", "^", "*" or the byte 0xB7 is put in parentheses.
std::string SpectrumUnitName(std::string_view unit, int32_t spectrumUnit);

// Calculus codes: 0 none, 1 double differentiation, 2 differentiation, 3 integration,
// 4 double integration.
std::string ConvertedUnitName(std::string_view unit, int32_t calculusType);

}  // namespace brelix
