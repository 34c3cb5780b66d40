#pragma once
// C++ view on the host's messenger, usable on either side of the C boundary.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_api.h"

namespace host {

class BinaryMessenger {
 public:
  using Reply = std::function<void(const uint8_t* data, size_t size)>;
  // The handler answers through respond exactly once; respond may be kept and called later.
  using Responder = std::function<void(const uint8_t* data, size_t size)>;
  using Handler = std::function<void(const uint8_t* data, size_t size, Responder respond)>;

  BinaryMessenger() = default;
  BinaryMessenger(const HostMessengerApi* api, HostMessenger* messenger) : api_(api), messenger_(messenger) {}

  bool valid() const { return api_ && messenger_; }

  // Thread-safe, never blocks. The reply, if asked for, arrives later on the UI thread.
  bool send(const std::string& channel, const std::vector<uint8_t>& message, Reply reply = nullptr) const;
  // nullptr removes the channel's handler.
  void setHandler(const std::string& channel, Handler handler) const;

 private:
  const HostMessengerApi* api_ = nullptr;
  HostMessenger* messenger_ = nullptr;
};

}  // namespace host
