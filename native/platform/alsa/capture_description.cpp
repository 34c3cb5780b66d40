/*
 * PCM "mic" with product "X1" gives "mic (X1)"; a missing or empty product gives "mic".
 */
#include "native/platform/alsa/capture_description.h"

namespace brelix::platform::alsa {

std::string captureDescription(const std::string& pcmName, const std::optional<std::string>& usbProduct) {
  if (!usbProduct || usbProduct->empty()) return pcmName;
  return pcmName + " (" + *usbProduct + ")";
}

}  // namespace brelix::platform::alsa
