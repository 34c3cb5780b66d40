/*
 * Builds the unit text of a spectrum, or of a signal after calculus, by plain string work:
 * SpectrumUnitName appends a suffix, while ConvertedUnitName cancels or appends time factors at
 * the end of the unit.
 */
#include "native/dsp/spectrum_unit_names.h"

namespace brelix {
namespace {

bool NeedsParentheses(std::string_view unit) {
  for (char c : unit) {
    // Plain char may be signed, and 0xB7 would then never match without the cast.
    if (c == '/' || c == '^' || c == '*' || static_cast<unsigned char>(c) == 0xB7) return true;
  }
  return false;
}

std::string Drop(std::string_view unit, std::size_t count) { return std::string(unit.substr(0, unit.size() - count)); }

}  // namespace

std::string SpectrumUnitName(std::string_view unit, int32_t spectrumUnit) {
  const std::string bare(unit);
  const std::string grouped = NeedsParentheses(unit) ? "(" + bare + ")" : bare;
  switch (spectrumUnit) {
    case 0: return grouped + "^2";
    case 3: return grouped + "^2/Hz";
    case 4: return grouped + "/Hz^1/2";
    case 5: return grouped + "^2s/Hz";
    // Codes 1 and 2, like unknown ones, keep the unit without parentheses.
    default: return bare;
  }
}

std::string ConvertedUnitName(std::string_view unit, int32_t calculusType) {
  const std::string bare(unit);
  switch (calculusType) {
    case 1:  // differentiated twice
      if (unit.ends_with("*s^2")) return Drop(unit, 4);
      if (unit.ends_with("*s")) return Drop(unit, 2) + "/s";
      return bare + "/s^2";
    case 2:  // differentiated once
      if (unit.ends_with("*s^2") || unit.ends_with("*s")) return Drop(unit, 2);
      if (unit.ends_with("/s")) return bare + "^2";
      return bare + "/s";
    case 3:  // integrated once
      // Both endings lose two characters: "m/s^2" becomes "m/s", and "m/s" becomes "m".
      if (unit.ends_with("/s^2") || unit.ends_with("/s")) return Drop(unit, 2);
      return bare + "*s";
    case 4:  // integrated twice
      if (unit.ends_with("/s^2")) return Drop(unit, 4);
      if (unit.ends_with("/s")) return Drop(unit, 2) + "*s";
      return bare + "*s^2";
    default: return bare;
  }
}

}  // namespace brelix
