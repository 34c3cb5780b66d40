/*
 * Gives plug-ins a registrar tied to the plug-in side of the messenger and keeps the objects they
 * hand over. A registration function receives the registrar, whose addPlugin finds this host again
 * through hostData. Shutdown destroys the objects, last added first, and then closes the
 * messenger.
 */
#include "host/program/plugin_host.h"

#include "host/program/plugin_library.h"

namespace host {

PluginHost::PluginHost(UiPoster post) : messenger_(std::move(post)) {
  registrar_.structSize = sizeof(HostRegistrar);
  registrar_.messengerApi = HostMessengerImpl::api();
  registrar_.messenger = messenger_.pluginHandle();
  registrar_.addPlugin = &PluginHost::addPlugin;
  registrar_.hostData = this;
}

PluginHost::~PluginHost() { shutdown(); }

void PluginHost::addPlugin(HostRegistrar* registrar, void* plugin, HostDestroyCallback destroy) {
  auto* self = static_cast<PluginHost*>(registrar->hostData);
  self->plugins_.emplace_back(plugin, destroy);
}

bool PluginHost::registerPluginLibrary(const char* exportName, std::string* error) {
  auto* fn = reinterpret_cast<HostPluginRegisterFunction>(PluginLibrary::shared().lookup(exportName, error));
  if (!fn) return false;
  fn(&registrar_);
  return true;
}

void PluginHost::registerPlugin(HostPluginRegisterFunction registerFunction) { registerFunction(&registrar_); }

void PluginHost::shutdown() {
  while (!plugins_.empty()) {
    auto [plugin, destroy] = plugins_.back();
    // Removed before destroy runs, so a nested shutdown cannot destroy it twice.
    plugins_.pop_back();
    if (destroy) destroy(plugin);
  }
  // Comes last so that plug-in destructors still find the messenger open.
  messenger_.shutdown();
}

}  // namespace host
