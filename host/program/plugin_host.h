#pragma once
// The host side of plug-in registration: owns the messenger and the registrar, registers the
// plug-in library and destroys what the plug-ins handed over, in reverse order, at shutdown.

#include <string>
#include <utility>
#include <vector>

#include "host/host_api.h"
#include "host/program/host_messenger.h"

namespace host {

class PluginHost {
 public:
  explicit PluginHost(UiPoster post);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // The program's side of the channels; the plug-ins get the other side through the registrar.
  BinaryMessenger messenger() { return messenger_.binaryMessenger(); }
  BinaryMessenger pluginMessenger() { return messenger_.pluginMessenger(); }
  HostRegistrarRef registrar() { return &registrar_; }

  // Finds the export by name in the shared plug-in library and calls it with the registrar.
  bool registerPluginLibrary(const char* exportName, std::string* error = nullptr);
  // Registers a plug-in linked into the program itself (tests).
  void registerPlugin(HostPluginRegisterFunction registerFunction);

  // Destroys the plug-ins, then closes the messenger. Called by the destructor as well.
  void shutdown();

 private:
  static void addPlugin(HostRegistrar* registrar, void* plugin, HostDestroyCallback destroy);

  HostMessengerImpl messenger_;
  HostRegistrar registrar_;
  std::vector<std::pair<void*, HostDestroyCallback>> plugins_;
};

}  // namespace host
