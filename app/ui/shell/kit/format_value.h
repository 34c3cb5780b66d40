#pragma once
// Numbers as the user set them to be shown.

#include <QString>

namespace quorvane {

class Preference;

// The value by the settings' number pattern; the plain number text without settings.
QString formatValue(const Preference* preference, double v);

}  // namespace quorvane
