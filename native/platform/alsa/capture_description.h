#pragma once
// The user-visible name of an ALSA capture device: the PCM's name, followed by the USB product
// string in parentheses when the card is a USB device. The product string carries a sensor's
// descriptor, which the application reads from between the parentheses.

#include <optional>
#include <string>

namespace brelix::platform::alsa {

std::string captureDescription(const std::string& pcmName, const std::optional<std::string>& usbProduct);

}  // namespace brelix::platform::alsa
