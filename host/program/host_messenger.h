#pragma once
// The host's messenger: routes messages between the program and its plug-ins. It has two sides,
// the program's and the plug-ins': a message sent on one side reaches the handler that the other
// side installed for that channel. Every delivery and every reply runs on the UI thread through
// the poster, in the order the sends were made, and never inside the call that asked for it.

#include <functional>
#include <memory>
#include <string>

#include "host/binary_messenger.h"
#include "host/host_api.h"

namespace host {

// Queues a task on the UI thread; must be callable from any thread and never block.
using UiPoster = std::function<void(std::function<void()>)>;

class HostMessengerImpl {
 public:
  explicit HostMessengerImpl(UiPoster post);
  ~HostMessengerImpl();
  HostMessengerImpl(const HostMessengerImpl&) = delete;
  HostMessengerImpl& operator=(const HostMessengerImpl&) = delete;

  static const HostMessengerApi* api();
  // The program's side.
  HostMessenger* handle();
  BinaryMessenger binaryMessenger() { return BinaryMessenger(api(), handle()); }
  // The plug-ins' side, handed to them through the registrar.
  HostMessenger* pluginHandle();
  BinaryMessenger pluginMessenger() { return BinaryMessenger(api(), pluginHandle()); }

  // Removes every handler (their user data is destroyed now) and drops what is still queued.
  void shutdown();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace host
