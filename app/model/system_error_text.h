#pragma once
// What the system answered, worded for the user in both languages: the system's own English text
// and a Chinese one for the errors a file operation meets.

#include <string_view>

#include "app/l10n/user_text.h"

namespace quorvane {

// The text of an errno value.
UserText systemErrorText(int error);
// The text of a message that a library made from an errno value (the system's English text):
// that error's text when the message is one, else the message as it is in both languages.
UserText systemErrorTextOf(std::string_view message);

}  // namespace quorvane
