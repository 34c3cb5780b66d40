/*
 * Links a capture device to a USB identifier by plain, case-sensitive substring search.
 */
#include "native/plugin/core/usb_id_match.h"

namespace brelix {

std::string FindUsbId(const std::string& name, const std::vector<std::string>& usbIds) {
  const size_t p = name.find('(');
  const size_t q = name.find(')');  // npos stands beyond the end
  if (p == std::string::npos || !(q > p)) return {};
  std::string text = q == std::string::npos ? name.substr(p + 1) : name.substr(p + 1, q - p - 1);
  // An empty text would be found in every identifier, so "Mic ()" ends here without a match.
  if (text.empty()) return {};
  for (const auto& id : usbIds) {
    if (id.find(text) != std::string::npos) return id;
  }
  return {};
}

}  // namespace brelix
