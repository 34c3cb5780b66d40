/*
 * Turns a result into display text, testing the flag first so that a missing value is never
 * formatted.
 */
#include "app/engine/analysis/analyzer.h"

#include "app/model/number_text.h"
#include "app/model/preference.h"

namespace quorvane {

std::string shownValueText(bool hasValue, double value, const Preference* preference) {
  if (!hasValue) return "--";
  return preference ? preference->format(value) : formatF(value, 2);
}

}  // namespace quorvane
