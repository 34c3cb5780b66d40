/*
 * Keeps the process-wide platform object and the messenger it is built on behind one mutex. The
 * object is made lazily, so a messenger set earlier is the one it gets.
 */
#include "app/model/brelix_platform.h"

#include <mutex>
#include <stdexcept>

#include "app/model/method_channel_brelix.h"

namespace quorvane {
namespace {

struct Shared {
  std::mutex mutex;
  std::shared_ptr<BrelixPlatform> instance;
  host::BinaryMessenger messenger;
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

// Only its address matters: setInstance compares pointers, not the value.
const char BrelixPlatform::_token = 0;

std::shared_ptr<BrelixPlatform> BrelixPlatform::instance() {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.instance) s.instance = std::make_shared<MethodChannelBrelix>(s.messenger);
  return s.instance;
}

void BrelixPlatform::setInstance(std::shared_ptr<BrelixPlatform> platform) {
  if (!platform || platform->token_ != &_token) {
    throw std::invalid_argument("not a verified implementation of the plug-in's platform interface");
  }
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  s.instance = std::move(platform);
}

void BrelixPlatform::setDefaultMessenger(host::BinaryMessenger messenger) {
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  s.messenger = messenger;
  // Callers still holding the old shared_ptr keep that object alive.
  s.instance.reset();
}

}  // namespace quorvane
