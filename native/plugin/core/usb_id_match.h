#pragma once
// Which USB device a capture device belongs to: the text in the first parentheses of its name
// (to the end when ")" is missing) found inside a USB instance identifier.

#include <string>
#include <vector>

namespace brelix {

// The first identifier that contains the name's text; empty when there is no text or no match.
std::string FindUsbId(const std::string& name, const std::vector<std::string>& usbIds);

}  // namespace brelix
