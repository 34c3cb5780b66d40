/*
 * Turns a number into text for display; a null preference is allowed and gives the plain form.
 */
#include "app/ui/shell/kit/format_value.h"

#include "app/l10n/ui_text.h"
#include "app/model/number_text.h"
#include "app/model/preference.h"

namespace quorvane {

QString formatValue(const Preference* preference, double v) {
  return qs(preference ? preference->format(v) : plainNumber(v));
}

}  // namespace quorvane
