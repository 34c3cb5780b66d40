/*
 * Carries byte messages to the one handler installed per channel name and brings each answer back
 * to the sender's callback. A send copies its bytes and posts a task, which looks the handler up
 * at delivery time and gives it a response handle; answering through that handle posts a second
 * task that runs the reply callback. One mutex guards the handler map and the open flag, and
 * callbacks run with it released. Queued deliveries hold the state weakly, so one that outlives
 * the state is dropped.
 */
#include "host/engine/host_messenger.h"

#include <map>
#include <mutex>
#include <vector>

// The opaque handle given across the C boundary is this struct.
struct HostMessenger {
  // Weak because the handle sits inside State: a shared pointer here would make State own itself
  // and never be freed.
  std::weak_ptr<host::HostMessengerImpl::State> state;
};

struct HostResponseHandle {
  HostReplyCallback reply = nullptr;
  void* userData = nullptr;
};

namespace host {

namespace {

// Owns the user data of one installed handler: the destructor releases it when the last shared_ptr
// goes. Copying is deleted because a second copy would destroy the same data twice.
struct HandlerEntry {
  HandlerEntry(HostMessageCallback c, void* u, HostDestroyCallback d) : callback(c), userData(u), destroy(d) {}
  HandlerEntry(const HandlerEntry&) = delete;
  HandlerEntry& operator=(const HandlerEntry&) = delete;
  HostMessageCallback callback;
  void* userData;
  HostDestroyCallback destroy;
  ~HandlerEntry() {
    if (destroy) destroy(userData);
  }
};

}  // namespace

struct HostMessengerImpl::State {
  UiPoster post;
  HostMessenger handle;
  std::mutex mutex;
  bool open = true;
  // shared_ptr: a handler replaced while it runs stays alive until its call returns.
  std::map<std::string, std::shared_ptr<HandlerEntry>> handlers;

  // The shared_ptr is copied out so that the caller runs the handler without the mutex; a handler
  // that sends or sets handlers would otherwise deadlock.
  std::shared_ptr<HandlerEntry> handlerFor(const std::string& channel) {
    std::lock_guard lock(mutex);
    if (!open) return nullptr;
    auto it = handlers.find(channel);
    return it == handlers.end() ? nullptr : it->second;
  }

  bool isOpen() {
    std::lock_guard lock(mutex);
    return open;
  }
};

namespace {

std::shared_ptr<HostMessengerImpl::State> lockState(HostMessenger* messenger) {
  return messenger ? messenger->state.lock() : nullptr;
}

int apiSend(HostMessenger* messenger, const char* channel, const uint8_t* message, size_t size,
            HostReplyCallback reply, void* replyUserData) {
  auto state = lockState(messenger);
  // A shutdown may still come between this check and the delivery, so 1 means queued, not handled.
  if (!state || !state->isOpen()) return 0;
  std::weak_ptr<HostMessengerImpl::State> weak = state;
  std::vector<uint8_t> bytes(message, message + size);
  state->post([weak, name = std::string(channel), bytes = std::move(bytes), reply, replyUserData]() {
    auto state = weak.lock();
    if (!state) return;
    auto* response = new HostResponseHandle{reply, replyUserData};
    auto entry = state->handlerFor(name);
    if (!entry) {
      // Nobody listens: the sender hears an empty answer, later, like any other.
      if (reply) {
        state->post([reply, replyUserData]() { reply(nullptr, 0, replyUserData); });
      }
      delete response;
      return;
    }
    // The handler now owns response and gives it back through apiSendResponse. The bytes belong to
    // this task, so the message pointer is valid only during the call.
    entry->callback(&state->handle, bytes.data(), bytes.size(), response, entry->userData);
  });
  return 1;
}

void apiSetHandler(HostMessenger* messenger, const char* channel, HostMessageCallback handler, void* userData,
                   HostDestroyCallback destroyUserData) {
  auto state = lockState(messenger);
  std::shared_ptr<HandlerEntry> entry;
  if (handler) entry = std::make_shared<HandlerEntry>(handler, userData, destroyUserData);
  std::shared_ptr<HandlerEntry> old;
  if (state) {
    std::lock_guard lock(state->mutex);
    if (state->open) {
      // An unknown channel gets an empty slot here, leaving old null; removing a handler that was
      // never set thus inserts the slot and erases it again.
      auto& slot = state->handlers[channel];
      old = std::move(slot);
      if (entry) {
        slot = std::move(entry);
      } else {
        state->handlers.erase(channel);
      }
    }
  }
  // Destroyed outside the lock; an entry refused after shutdown is destroyed here as well.
  old.reset();
  entry.reset();
}

void apiSendResponse(HostMessenger* messenger, HostResponseHandle* response, const uint8_t* data, size_t size) {
  if (!response) return;
  auto state = lockState(messenger);
  // Copied out and freed before the checks below, so the handle is consumed even when nobody wants
  // the answer.
  HostReplyCallback reply = response->reply;
  void* userData = response->userData;
  delete response;
  if (!reply || !state) return;
  std::vector<uint8_t> bytes(data, data + size);
  std::weak_ptr<HostMessengerImpl::State> weak = state;
  state->post([weak, reply, userData, bytes = std::move(bytes)]() {
    if (!weak.lock()) return;
    reply(bytes.data(), bytes.size(), userData);
  });
}

const HostMessengerApi kApi = {sizeof(HostMessengerApi), &apiSend, &apiSetHandler, &apiSendResponse};

}  // namespace

HostMessengerImpl::HostMessengerImpl(UiPoster post) : state_(std::make_shared<State>()) {
  state_->post = std::move(post);
  state_->handle.state = state_;
}

HostMessengerImpl::~HostMessengerImpl() { shutdown(); }

const HostMessengerApi* HostMessengerImpl::api() { return &kApi; }

HostMessenger* HostMessengerImpl::handle() { return &state_->handle; }

void HostMessengerImpl::shutdown() {
  // Swapped out under the lock and cleared after it, since a destroy callback may call back into
  // the messenger. A second shutdown finds the map empty.
  std::map<std::string, std::shared_ptr<HandlerEntry>> handlers;
  {
    std::lock_guard lock(state_->mutex);
    state_->open = false;
    handlers.swap(state_->handlers);
  }
  handlers.clear();
}

}  // namespace host
