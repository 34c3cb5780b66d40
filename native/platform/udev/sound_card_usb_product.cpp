/*
 * Looks up the card's device by the name "card" plus its index, climbs to the enclosing USB device
 * and reads its product attribute. A step that finds nothing ends the lookup without a value.
 */
#include "native/platform/udev/sound_card_usb_product.h"

#include "native/platform/udev/udev_handle.h"

namespace brelix::platform {

std::optional<std::string> soundCardUsbProduct(int cardIndex) {
  if (cardIndex < 0) return std::nullopt;
  UdevPtr context(udev_new());
  if (!context) return std::nullopt;
  const std::string sysname = "card" + std::to_string(cardIndex);
  UdevDevicePtr card(udev_device_new_from_subsystem_sysname(context.get(), "sound", sysname.c_str()));
  if (!card) return std::nullopt;
  // The parent is owned by the card's device object.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(card.get(), "usb", "usb_device");
  if (!usb) return std::nullopt;
  const char* product = udev_device_get_sysattr_value(usb, "product");
  if (!product || !*product) return std::nullopt;
  // Copied because the text belongs to the device objects, which are released on return.
  return std::string(product);
}

}  // namespace brelix::platform
