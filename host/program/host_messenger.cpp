#include "host/program/host_messenger.h"

#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// The opaque handle given across the C boundary is this struct: one per side of the channels.
// A plug-in may still hold one when its messenger is gone, so a handle is only ever read after
// the registry of live handles has vouched for it.
struct HostMessenger {
  std::weak_ptr<host::HostMessengerImpl::State> state;
  int side = 0;
};

struct HostResponseHandle {
  HostReplyCallback reply = nullptr;
  void* userData = nullptr;
};

namespace host {

namespace {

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

// A channel name has a handler on each side: what one side sends reaches the other side's
// handler, so the program and a plug-in can both listen on "brelix" for the other's calls.
struct HostMessengerImpl::State {
  static constexpr int kProgramSide = 0;
  static constexpr int kPluginSide = 1;

  UiPoster post;
  // Owned by the messenger, which may go first: only passed on as the handlers' opaque handle.
  HostMessenger* handles[2] = {nullptr, nullptr};
  std::mutex mutex;
  bool open = true;
  // shared_ptr: a handler replaced while it runs stays alive until its call returns.
  std::map<std::string, std::shared_ptr<HandlerEntry>> handlers[2];
  // Response handles handed to handlers and not yet used: a handle is used once, and those a
  // throwing handler left behind are answered by the messenger.
  std::set<HostResponseHandle*> outstanding;

  ~State() {
    for (HostResponseHandle* r : outstanding) delete r;
  }

  HostResponseHandle* newResponse(HostReplyCallback reply, void* userData) {
    auto* r = new HostResponseHandle{reply, userData};
    std::lock_guard lock(mutex);
    outstanding.insert(r);
    return r;
  }
  // True (and the handle is the caller's to delete) when it was outstanding.
  bool takeResponse(HostResponseHandle* r) {
    std::lock_guard lock(mutex);
    return outstanding.erase(r) == 1;
  }

  std::shared_ptr<HandlerEntry> handlerFor(int side, const std::string& channel) {
    std::lock_guard lock(mutex);
    if (!open) return nullptr;
    auto it = handlers[side].find(channel);
    return it == handlers[side].end() ? nullptr : it->second;
  }

  bool isOpen() {
    std::lock_guard lock(mutex);
    return open;
  }
};

namespace {

// A plug-in's callback that throws must not unwind through the UI thread's event loop.
// False when fn threw.
template <typename Fn>
bool guarded(const std::string& where, Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "messenger: %s failed: %s\n", where.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "messenger: %s failed\n", where.c_str());
  }
  return false;
}

void postEmptyReply(HostMessengerImpl::State& state, HostReplyCallback reply, void* userData) {
  if (!reply) return;
  state.post([reply, userData]() { guarded("a reply callback", [&] { reply(nullptr, 0, userData); }); });
}

// The handles of the messengers that exist; never destroyed, as plug-in threads may call in
// while the program exits.
struct LiveHandles {
  std::mutex mutex;
  std::set<const HostMessenger*> handles;
};
LiveHandles& liveHandles() {
  static auto* live = new LiveHandles;
  return *live;
}

struct LockedState {
  std::shared_ptr<HostMessengerImpl::State> state;
  int side = 0;
};

// The state behind a handle and its side, or no state when the handle's messenger is gone.
LockedState lockState(HostMessenger* messenger) {
  if (!messenger) return {};
  LiveHandles& live = liveHandles();
  std::lock_guard lock(live.mutex);
  if (!live.handles.contains(messenger)) return {};
  return {messenger->state.lock(), messenger->side};
}

int apiSend(HostMessenger* messenger, const char* channel, const uint8_t* message, size_t size, HostReplyCallback reply,
            void* replyUserData) {
  auto [state, side] = lockState(messenger);
  if (!state || !state->isOpen()) return 0;
  std::weak_ptr<HostMessengerImpl::State> weak = state;
  std::vector<uint8_t> bytes(message, message + size);
  int receiver = 1 - side;
  state->post([weak, receiver, name = std::string(channel), bytes = std::move(bytes), reply, replyUserData]() {
    auto state = weak.lock();
    if (!state) return;
    auto entry = state->handlerFor(receiver, name);
    if (!entry) {
      // Nobody listens: the sender hears an empty answer, later, like any other.
      postEmptyReply(*state, reply, replyUserData);
      return;
    }
    HostResponseHandle* response = state->newResponse(reply, replyUserData);
    const bool ok = guarded("the handler of " + name, [&] {
      entry->callback(state->handles[receiver], bytes.data(), bytes.size(), response, entry->userData);
    });
    // A handler that threw before answering: the sender hears the empty answer.
    if (!ok && state->takeResponse(response)) {
      postEmptyReply(*state, reply, replyUserData);
      delete response;
    }
  });
  return 1;
}

void apiSetHandler(HostMessenger* messenger, const char* channel, HostMessageCallback handler, void* userData,
                   HostDestroyCallback destroyUserData) {
  auto [state, side] = lockState(messenger);
  std::shared_ptr<HandlerEntry> entry;
  if (handler) entry = std::make_shared<HandlerEntry>(handler, userData, destroyUserData);
  std::shared_ptr<HandlerEntry> old;
  if (state) {
    std::lock_guard lock(state->mutex);
    if (state->open) {
      auto& handlers = state->handlers[side];
      auto& slot = handlers[channel];
      old = std::move(slot);
      if (entry) {
        slot = std::move(entry);
      } else {
        handlers.erase(channel);
      }
    }
  }
  // Destroyed outside the lock; an entry refused after shutdown is destroyed here as well.
  old.reset();
  entry.reset();
}

void apiSendResponse(HostMessenger* messenger, HostResponseHandle* response, const uint8_t* data, size_t size) {
  if (!response) return;
  auto state = lockState(messenger).state;
  // Without the messenger its handles are gone with it; a handle used twice is refused.
  if (!state || !state->takeResponse(response)) return;
  HostReplyCallback reply = response->reply;
  void* userData = response->userData;
  delete response;
  if (!reply) return;
  std::vector<uint8_t> bytes(data, data + size);
  std::weak_ptr<HostMessengerImpl::State> weak = state;
  state->post([weak, reply, userData, bytes = std::move(bytes)]() {
    if (!weak.lock()) return;
    guarded("a reply callback", [&] { reply(bytes.data(), bytes.size(), userData); });
  });
}

const HostMessengerApi kApi = {sizeof(HostMessengerApi), &apiSend, &apiSetHandler, &apiSendResponse};

}  // namespace

HostMessengerImpl::HostMessengerImpl(UiPoster post) : state_(std::make_shared<State>()) {
  state_->post = std::move(post);
  LiveHandles& live = liveHandles();
  std::lock_guard lock(live.mutex);
  for (int side : {State::kProgramSide, State::kPluginSide}) {
    auto* handle = new HostMessenger{state_, side};
    state_->handles[side] = handle;
    live.handles.insert(handle);
  }
}

HostMessengerImpl::~HostMessengerImpl() {
  shutdown();
  LiveHandles& live = liveHandles();
  std::lock_guard lock(live.mutex);
  for (HostMessenger* handle : state_->handles) {
    live.handles.erase(handle);
    delete handle;
  }
}

const HostMessengerApi* HostMessengerImpl::api() { return &kApi; }

HostMessenger* HostMessengerImpl::handle() { return state_->handles[State::kProgramSide]; }

HostMessenger* HostMessengerImpl::pluginHandle() { return state_->handles[State::kPluginSide]; }

void HostMessengerImpl::shutdown() {
  std::map<std::string, std::shared_ptr<HandlerEntry>> handlers[2];
  {
    std::lock_guard lock(state_->mutex);
    state_->open = false;
    handlers[0].swap(state_->handlers[0]);
    handlers[1].swap(state_->handlers[1]);
  }
  handlers[1].clear();
  handlers[0].clear();
}

}  // namespace host
