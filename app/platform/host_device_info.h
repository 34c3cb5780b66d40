#pragma once
#include "app/model/device_info.h"

namespace quorvane {

// The host's name, user, operating system and machine id; the phone-only fields stay empty.
DeviceInfo readHostDeviceInfo();

// Points the data folder at the user's documents folder as the desktop reports it.
void installDocumentsFolder();

}  // namespace quorvane
