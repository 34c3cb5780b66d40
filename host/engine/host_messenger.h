#pragma once
// The host's messenger: routes messages between the program and its plug-ins. Every delivery and
// every reply runs on the UI thread through the poster, in the order the sends were made, and
// never inside the call that asked for it.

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
  HostMessenger* handle();
  BinaryMessenger binaryMessenger() { return BinaryMessenger(api(), handle()); }

  // Removes every handler (their user data is destroyed now) and drops what is still queued.
  void shutdown();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace host
