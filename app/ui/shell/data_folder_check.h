#pragma once
// What keeps the data folder from holding the program's files, told when the program starts: a
// missing home refuses the start (there is no folder to take), and a data folder that is a file,
// or that cannot be made, is told on the window as it opens, since nothing else shows it until a
// save or a recording fails.

#include <optional>
#include <string>

#include "app/l10n/user_text.h"

namespace quorvane {

class Navigator;

// Why the folder cannot hold the program's files: it is not a folder, or it cannot be made.
std::optional<UserText> dataFolderProblem(const std::string& folder);

// Puts that reason, when there is one, on the navigator's window.
void tellDataFolderProblem(Navigator* navigator, const std::string& folder);

// Tells why the program cannot start, on standard error and, with a display, in a message box
// that the user closes.
void refuseStart(const UserText& why);

}  // namespace quorvane
