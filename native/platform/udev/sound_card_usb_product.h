#pragma once
// The product string of the USB device a sound card belongs to, read from sysfs: the whole
// string, where ALSA's card name stops at 31 characters.

#include <optional>
#include <string>

namespace brelix::platform {

// None when the card is not on USB, has no product string, or sysfs cannot be read.
std::optional<std::string> soundCardUsbProduct(int cardIndex);

}  // namespace brelix::platform
