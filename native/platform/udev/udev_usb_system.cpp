/*
 * Scans for whole USB devices through libudev and turns each one's sysfs attributes into an
 * instance identifier with usbInstanceId; the watcher it creates is handed out unopened. The
 * libudev objects sit in owning pointers, so an early return releases whatever was made up to
 * then.
 */
#include "native/platform/udev/udev_usb_system.h"

#include <cerrno>

#include "native/platform/udev/udev_device_change_watcher.h"
#include "native/platform/udev/udev_handle.h"
#include "native/platform/udev/usb_instance_id.h"

namespace brelix::platform {

namespace {
// libudev returns null for an attribute the device lacks, and a string_view must not be built from
// null.
std::string_view textOrEmpty(const char* text) { return text ? std::string_view(text) : std::string_view(); }
}  // namespace

ResultCode UdevUsbSystem::enumerateUsbDeviceInterfaces(std::vector<NativeText>& instanceIds) {
  UdevPtr context(udev_new());
  if (!context) return resultFromErrno(errno ? errno : ENOMEM);
  UdevEnumeratePtr enumerate(udev_enumerate_new(context.get()));
  if (!enumerate) return resultFromErrno(errno ? errno : ENOMEM);
  int err = udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
  // Without this match the scan would also list the interfaces of each device, which share the
  // subsystem.
  if (err >= 0) err = udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device");
  if (err >= 0) err = udev_enumerate_scan_devices(enumerate.get());
  if (err < 0) return resultFromErrno(err);

  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    UdevDevicePtr device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (!device) continue;  // gone since the scan
    // A view into text the device object owns, so it must be used before this pass ends.
    std::string_view instance = textOrEmpty(udev_device_get_sysattr_value(device.get(), "serial"));
    if (instance.empty()) instance = textOrEmpty(udev_device_get_sysname(device.get()));
    auto id = usbInstanceId(textOrEmpty(udev_device_get_sysattr_value(device.get(), "idVendor")),
                            textOrEmpty(udev_device_get_sysattr_value(device.get(), "idProduct")), instance);
    // A device whose texts give no identifier is left out without failing the scan.
    if (id) instanceIds.push_back(NativeText::utf8(std::move(*id)));
  }
  return kResultOk;
}

std::unique_ptr<DeviceChangeWatcher> UdevUsbSystem::createDeviceChangeWatcher() {
  return std::make_unique<UdevDeviceChangeWatcher>();
}

}  // namespace brelix::platform
