/*
 * Carries messages and their answers across the host's C function table, turning std::function
 * callbacks into a plain function plus a void* box on the heap. An outgoing message may take a
 * boxed reply handler along, which comes back through deliverReply. An incoming one reaches
 * deliverMessage, which unpacks the channel's box and hands the handler a responder. Each box has
 * one owner at a time, and exceptions from handlers end here as a line on stderr.
 */
#include "host/binary_messenger.h"

#include <cstdio>
#include <exception>
#include <memory>

namespace host {
namespace {

// These two are called through the C interface: no exception may leave them.
void reportEscaped(const char* where) {
  // Rethrows the exception being handled to learn its type, so call this only from inside a catch
  // block; elsewhere the bare throw ends the process.
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "messenger: %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "messenger: %s failed\n", where);
  }
}

void deliverReply(const uint8_t* data, size_t size, void* userData) {
  // Takes back the box that send released, so it is freed even when the handler throws. A second
  // call with the same userData would free it twice.
  std::unique_ptr<BinaryMessenger::Reply> reply(static_cast<BinaryMessenger::Reply*>(userData));
  try {
    (*reply)(data, size);
  } catch (...) {
    reportEscaped("a reply handler");
  }
}

struct HandlerBox {
  BinaryMessenger::Handler handler;
  const HostMessengerApi* api;
};

void deliverMessage(HostMessenger* messenger, const uint8_t* data, size_t size, HostResponseHandle* response,
                    void* userData) {
  auto* box = static_cast<HandlerBox*>(userData);
  const HostMessengerApi* api = box->api;
  // The responder owns the handle until it is used; dropping it unused sends the empty answer.
  struct Pending {
    Pending(const HostMessengerApi* a, HostMessenger* m, HostResponseHandle* h) : api(a), messenger(m), handle(h) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    const HostMessengerApi* api;
    HostMessenger* messenger;
    HostResponseHandle* handle;
    ~Pending() {
      if (handle) api->sendResponse(messenger, handle, nullptr, 0);
    }
  };
  try {
    // Shared because std::function copies its target: the empty answer goes out only when the last
    // copy of the responder is gone.
    auto pending = std::make_shared<Pending>(api, messenger, response);
    box->handler(data, size, [pending](const uint8_t* reply, size_t replySize) {
      if (!pending->handle) return;
      HostResponseHandle* handle = pending->handle;
      // Cleared before sending, so a repeated call and the destructor both find nothing left to
      // answer.
      pending->handle = nullptr;
      pending->api->sendResponse(pending->messenger, handle, reply, replySize);
    });
  } catch (...) {
    // The pending answer, if still unsent, went out empty as the exception left the handler.
    reportEscaped("a message handler");
  }
}

void destroyHandler(void* userData) { delete static_cast<HandlerBox*>(userData); }

}  // namespace

bool BinaryMessenger::send(const std::string& channel, const std::vector<uint8_t>& message, Reply reply) const {
  if (!valid()) return false;
  Reply* box = reply ? new Reply(std::move(reply)) : nullptr;
  bool sent =
      api_->send(messenger_, channel.c_str(), message.data(), message.size(), box ? &deliverReply : nullptr, box) != 0;
  // No reply will come for a message the host did not take, so the box is still ours; after a
  // successful send deliverReply frees it.
  if (!sent) delete box;
  return sent;
}

void BinaryMessenger::setHandler(const std::string& channel, Handler handler) const {
  if (!valid()) return;
  if (!handler) {
    api_->setHandler(messenger_, channel.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  // The host holds this box from here on and gives it back through destroyHandler.
  auto* box = new HandlerBox{std::move(handler), api_};
  api_->setHandler(messenger_, channel.c_str(), &deliverMessage, box, &destroyHandler);
}

}  // namespace host
