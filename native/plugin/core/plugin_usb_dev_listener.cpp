#include "native/plugin/core/plugin_usb_dev_listener.h"

#include "native/plugin/core/brelix_plugin.h"

namespace brelix {

void PluginUsbDevListener::OnDevicePlugin(const std::string& path) {
  if (const host::MethodChannel* channel = plugin_->methodChannel()) channel->invokeMethod("devicePlugin", path);
}

void PluginUsbDevListener::OnDeviceRemoved(const std::string& path) {
  if (const host::MethodChannel* channel = plugin_->methodChannel()) channel->invokeMethod("deviceRemoved", path);
}

}  // namespace brelix
