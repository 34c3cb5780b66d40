/*
 * Passes a plug-in's ownership to the host, with a matching deleter.
 */
#include "host/plugin_registrar.h"

namespace host {

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) const {
  registrar_->addPlugin(registrar_, plugin.release(), [](void* p) { delete static_cast<Plugin*>(p); });
}

}  // namespace host
