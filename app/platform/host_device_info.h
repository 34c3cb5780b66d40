#pragma once
#include <optional>

#include "app/l10n/user_text.h"
#include "app/model/device_info.h"

namespace quorvane {

// The host's name, user, operating system and machine id; the phone-only fields stay empty.
DeviceInfo readHostDeviceInfo();

// A HOME that is unset or empty is taken from the user database (the password entry of the
// user), so the documents folder is the user's, not one at the root of the file system. Called
// at program start before any other thread runs; the reason, in both languages, when no home can
// be found.
std::optional<UserText> settleHomeFolder();

// Points the data folder at the user's documents folder as the desktop reports it.
void installDocumentsFolder();

}  // namespace quorvane
