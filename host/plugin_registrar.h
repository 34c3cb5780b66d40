#pragma once
// The plug-in's view of the host's registrar.

#include <memory>

#include "host/binary_messenger.h"
#include "host/host_api.h"

namespace host {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  explicit PluginRegistrar(HostRegistrarRef registrar) : registrar_(registrar) {}

  BinaryMessenger messenger() const { return BinaryMessenger(registrar_->messengerApi, registrar_->messenger); }

  // The host keeps the plug-in until it shuts down, then destroys it inside this library.
  void addPlugin(std::unique_ptr<Plugin> plugin) const;

 private:
  HostRegistrarRef registrar_;
};

}  // namespace host
