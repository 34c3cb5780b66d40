#pragma once
// A named channel of single values with the standard codec.

#include <functional>
#include <string>

#include "host/binary_messenger.h"
#include "host/encodable_value.h"

namespace host {

class MessageChannel {
 public:
  using Reply = std::function<void(const EncodableValue& reply)>;
  using MessageHandler = std::function<void(const EncodableValue& message, Reply reply)>;

  MessageChannel(BinaryMessenger messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // Thread-safe, never blocks; a message to a channel without a handler is dropped.
  bool send(const EncodableValue& message, Reply reply = nullptr) const;
  // nullptr removes the handler. Messages that cannot be decoded never reach it.
  void setMessageHandler(MessageHandler handler) const;

 private:
  BinaryMessenger messenger_;
  std::string name_;
};

}  // namespace host
