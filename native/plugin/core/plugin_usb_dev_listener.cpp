/*
 * Passes each watcher event, with the device path as its argument, to the plug-in's method
 * channel, and logs a failed send instead of throwing.
 */
#include "native/plugin/core/plugin_usb_dev_listener.h"

#include <cstdio>

#include "native/plugin/core/brelix_plugin.h"

namespace brelix {

namespace {

// On the watcher's thread: nothing may escape it.
void Tell(const BrelixPlugin& plugin, const char* method, const std::string& path) {
  // Null for a plug-in constructed without RegisterWithRegistrar; its events are then dropped.
  const host::MethodChannel* channel = plugin.methodChannel();
  if (!channel) return;
  try {
    channel->invokeMethod(method, path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "USB watcher: %s for %s was not sent: %s\n", method, path.c_str(), e.what());
  }
}

}  // namespace

void PluginUsbDevListener::OnDevicePlugin(const std::string& path) { Tell(*plugin_, "devicePlugin", path); }

void PluginUsbDevListener::OnDeviceRemoved(const std::string& path) { Tell(*plugin_, "deviceRemoved", path); }

}  // namespace brelix
