#pragma once
// A USB device's instance identifier in the form the device code matches against:
// "USB\VID_xxxx&PID_yyyy\<instance>" with upper-case hexadecimal digits, built from the sysfs
// texts idVendor and idProduct (hexadecimal) and the device's serial number (or, without one,
// its sysfs name).

#include <optional>
#include <string>
#include <string_view>

namespace brelix::platform {

// None when a vendor or product text is not one to four hexadecimal digits, or the instance is empty.
std::optional<std::string> usbInstanceId(std::string_view vendorHex, std::string_view productHex,
                                         std::string_view instance);

}  // namespace brelix::platform
