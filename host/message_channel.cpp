/*
 * Translates between values and codec bytes on one named channel, for sending and for receiving.
 * Outgoing values are encoded before the send and their replies decoded in the callback. Incoming
 * messages are decoded before the handler sees them, and a decoding failure or an exception from
 * the handler becomes an empty answer.
 */
#include "host/message_channel.h"

#include <cstdio>
#include <exception>

#include "host/standard_codec.h"

namespace host {

bool MessageChannel::send(const EncodableValue& message, Reply reply) const {
  auto bytes = encodeValue(message);
  if (!reply) return messenger_.send(name_, bytes);
  return messenger_.send(name_, bytes, [reply = std::move(reply)](const uint8_t* data, size_t size) {
    auto decoded = decodeValue(data, size);
    // A reply that does not decode still reaches the callback, as a default EncodableValue.
    reply(decoded.value ? *decoded.value : EncodableValue());
  });
}

void MessageChannel::setMessageHandler(MessageHandler handler) const {
  if (!handler) {
    messenger_.setHandler(name_, nullptr);
    return;
  }
  // Copied because the installed lambda can outlive this channel object.
  std::string channel = name_;
  messenger_.setHandler(name_, [handler = std::move(handler), channel](const uint8_t* data, size_t size,
                                                                       BinaryMessenger::Responder respond) {
    auto decoded = decodeValue(data, size);
    if (!decoded.value) {
      std::fprintf(stderr, "message channel %s: undecodable message dropped: %s\n", channel.c_str(),
                   decoded.error.c_str());
      respond(nullptr, 0);
      return;
    }
    try {
      // The reply function holds its own copy of respond, so a handler may keep it and answer
      // after returning.
      handler(*decoded.value, [respond](const EncodableValue& reply) {
        auto bytes = encodeValue(reply);
        respond(bytes.data(), bytes.size());
      });
    } catch (const std::exception& e) {
      // Ends here: the sender hears the empty answer, unless the handler had answered already.
      std::fprintf(stderr, "message channel %s: handler failed: %s\n", channel.c_str(), e.what());
      respond(nullptr, 0);
    } catch (...) {
      std::fprintf(stderr, "message channel %s: handler failed\n", channel.c_str());
      respond(nullptr, 0);
    }
  });
}

}  // namespace host
