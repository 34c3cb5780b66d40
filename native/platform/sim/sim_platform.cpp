/*
 * Plays the capture system from a setup: enumerating and opening devices, events, waits and USB
 * hot-plug. The system calls first look for an injected failure, kept in failures_ for system
 * steps and in the SimDevice for device steps, and then do the simulated work. Endpoints and
 * buffers share the platform's SimDevice objects, so tests and the script thread act on the state
 * that captures use. Plugging and unplugging go through setPresent, which also abandons buffers
 * and notifies the open watchers.
 */
#include "native/platform/sim/sim_platform.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace brelix::platform::sim {
namespace {

// The setup's texts are UTF-8 (the JSON reader checked them); a UTF-16 device gets them re-encoded.
std::u16string toUtf16(const std::string& s) {
  std::u16string out;
  // The lead byte gives the length and the first bits, and each further byte adds six: C3 A9
  // starts with 3 and becomes (3 << 6) | 0x29 = 0xE9.
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else if (c >= 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xC0) {
      len = 2;
      cp = c & 0x1F;
    }
    // A sequence cut short ends the conversion before the inner loop could read past the text.
    if (i + len > s.size()) break;
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // Code points above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, which gives 0xD83D
    // and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

NativeText deviceText(const SimDeviceConfig& d, const std::string& s) {
  return d.utf16 ? NativeText::utf16(toUtf16(s)) : NativeText::utf8(s);
}

class SimEndpoint : public CaptureEndpoint {
 public:
  SimEndpoint(std::shared_ptr<SimDevice> device, SimPacing pacing, double speed)
      : device_(std::move(device)), pacing_(pacing), speed_(speed) {}

  ResultCode getCaps(CaptureCaps& out) override {
    ResultCode r = device_->failure(SimStep::caps);
    if (failed(r)) return r;
    out.channels = device_->config.channels;
    return kResultOk;
  }

  ResultCode createCaptureBuffer(const PcmFormat& f, uint32_t bufferBytes,
                                 std::unique_ptr<CaptureBuffer>& out) override {
    ResultCode r = device_->failure(SimStep::buffer);
    if (failed(r)) return r;
    // Asked again here, because the device may have been unplugged since the endpoint was created.
    if (!device_->isPresent()) return kResultNoDevice;
    const bool bitsOk = f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
    // The blockAlign test must come before the remainder: once it has passed, blockAlign is at
    // least 1. Two channels of 24 bits need a blockAlign of 6, and the buffer must hold whole
    // frames.
    if (f.formatTag != kPcmFormatTag || f.channels == 0 || !bitsOk || f.samplesPerSecond == 0 ||
        f.blockAlign != f.channels * f.bitsPerSample / 8 || bufferBytes == 0 || bufferBytes % f.blockAlign != 0) {
      return kResultInvalidArgument;
    }
    if (f.channels > device_->config.channels) return kResultUnsupported;
    out = std::make_unique<SimCaptureBuffer>(device_, f, bufferBytes, pacing_, speed_);
    return kResultOk;
  }

 private:
  std::shared_ptr<SimDevice> device_;
  SimPacing pacing_;
  double speed_;
};

}  // namespace

// Builds a device interface path in the form Windows uses: USB\VID_0001&PID_0002\A1 becomes
// \\?\USB#VID_0001&PID_0002#A1 followed by the interface class. Replacing starts at character 4 to
// keep the backslashes of the prefix.
std::string usbInterfacePath(const std::string& instanceId) {
  std::string p = "\\\\?\\" + instanceId;
  std::replace(p.begin() + 4, p.end(), '\\', '#');
  return p + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

SimPlatform::SimPlatform(SimConfig config)
    : config_(std::move(config)), failures_(config_.failures), hub_(std::make_shared<SimWatcherHub>()) {
  for (const auto& d : config_.devices) devices_.push_back(std::make_shared<SimDevice>(d));
  // usbPresent_ runs parallel to config_.usbDevices, and both are read with the same index.
  for (const auto& u : config_.usbDevices) usbPresent_.push_back(u.present);
  // Started last, because the script thread uses the devices and the USB presence filled in above.
  if (!config_.script.empty()) script_ = std::thread([this] { runScript(); });
}

SimPlatform::~SimPlatform() {
  {
    // Setting the flag under the mutex keeps the script thread from missing it between its test
    // and going to sleep.
    std::lock_guard lock(scriptMutex_);
    scriptStop_ = true;
  }
  scriptWake_.notify_all();
  if (script_.joinable()) script_.join();
}

std::shared_ptr<SimPlatform> SimPlatform::fromJson(std::string_view json, std::string* error) {
  auto config = parseSimConfig(json, error);
  if (!config) return nullptr;
  return std::make_shared<SimPlatform>(std::move(*config));
}

std::shared_ptr<SimPlatform> SimPlatform::fromFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read the simulated setup " + path;
    return nullptr;
  }
  // At most one byte more than a setup may hold, so an endless file (a device, a pipe) ends here.
  std::string text;
  char chunk[65536];
  while (text.size() <= kSetupFileLimit && in) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, kSetupFileLimit + 1 - text.size())));
    // A short read at the end of the file sets the fail bit but still delivers bytes, so gcount
    // decides what is kept, and only bad() below counts as a read error.
    text.append(chunk, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    if (error) *error = "cannot read the simulated setup " + path;
    return nullptr;
  }
  if (text.size() > kSetupFileLimit) {
    if (error) {
      *error = "simulated setup " + path + ": larger than " + std::to_string(kSetupFileLimit >> 20) + " MB";
    }
    return nullptr;
  }
  std::string why;
  auto p = fromJson(text, &why);
  if (!p && error) *error = "simulated setup " + path + ": " + why;
  return p;
}

// With count 2 and after 1, the first start succeeds, the next two throw and the fourth succeeds
// again.
void SimPlatform::failThreadStarts(int count, int after) {
  std::lock_guard lock(threadMutex_);
  threadFailures_ = count;
  threadStartsBeforeFailing_ = after;
}

std::thread SimPlatform::startThread(std::function<void()> body) {
  bool fail = false;
  {
    std::lock_guard lock(threadMutex_);
    if (threadStartsBeforeFailing_ > 0) {
      --threadStartsBeforeFailing_;
    } else if (threadFailures_ > 0) {
      --threadFailures_;
      fail = true;
    }
  }
  if (fail) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  return Platform::startThread(std::move(body));
}

void SimPlatform::runScript() {
  auto script = config_.script;
  // Stable, so entries with the same time run in the order the setup lists them. Sorting a copy
  // leaves config_ as read.
  std::stable_sort(script.begin(), script.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  const auto start = std::chrono::steady_clock::now();
  // Later than this (about 31 years of real time) is never: waiting stops only with the platform.
  constexpr double kNever = 1e9;
  for (const auto& e : script) {
    // Simulated to real time: an entry at 10 with speed 4 is due after 2.5 seconds. An entry at
    // 1e9 with speed 0.001 gives 1e12 seconds, which the test below keeps out of the clock's
    // duration, where it could overflow.
    const double seconds = e.at / config_.speed;
    std::unique_lock lock(scriptMutex_);
    if (!(seconds < kNever)) {
      scriptWake_.wait(lock, [&] { return scriptStop_; });
      return;
    }
    auto due =
        start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    // True means the platform is closing. due counts from the common start, so delays do not add
    // up.
    if (scriptWake_.wait_until(lock, due, [&] { return scriptStop_; })) return;
    lock.unlock();
    setPresent(e.key, e.plug);
  }
}

ResultCode SimPlatform::systemFailure(SimStep step) const {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(step);
  return it == failures_.end() ? kResultOk : it->second;
}

void SimPlatform::setFailure(SimStep step, ResultCode code) {
  std::lock_guard lock(mutex_);
  if (code == kResultOk) {
    failures_.erase(step);
  } else {
    failures_[step] = code;
  }
}

std::shared_ptr<SimDevice> SimPlatform::findDevice(const std::string& key) const {
  for (const auto& d : devices_) {
    if (d->config.key == key) return d;
  }
  return nullptr;
}

bool SimPlatform::setDeviceFailure(const std::string& key, SimStep step, ResultCode code) {
  auto d = findDevice(key);
  if (!d) return false;
  std::lock_guard lock(d->mutex);
  if (code == kResultOk) {
    d->config.failures.erase(step);
  } else {
    d->config.failures[step] = code;
  }
  return true;
}

bool SimPlatform::setWithholdStopEvent(const std::string& key, bool withhold) {
  auto d = findDevice(key);
  if (!d) return false;
  std::lock_guard lock(d->mutex);
  d->config.withholdStopEvent = withhold;
  return true;
}

// Tries the capture devices first, then the USB-only ones; an unknown key gives false. Buffers are
// abandoned whenever present is false, but an event goes out only when the state changed and a USB
// identifier exists.
bool SimPlatform::setPresent(const std::string& key, bool present) {
  std::string usbId;
  bool changed = false;
  if (auto d = findDevice(key)) {
    std::lock_guard lock(d->mutex);
    changed = d->present != present;
    d->present = present;
    usbId = d->config.usbId;
    if (!present) {
      for (auto* b : d->buffers) b->abandon();
    }
  } else {
    bool found = false;
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < config_.usbDevices.size(); ++i) {
      if (config_.usbDevices[i].key != key) continue;
      found = true;
      changed = usbPresent_[i] != present;
      usbPresent_[i] = present;
      usbId = config_.usbDevices[i].instanceId;
      break;
    }
    if (!found) return false;
  }
  if (changed && !usbId.empty()) {
    DeviceChangeEvent e;
    e.event = present ? kDeviceArrival : kDeviceRemoveComplete;
    e.deviceType = kDeviceTypeInterface;
    e.path = NativeText::utf8(usbInterfacePath(usbId));
    hub_->broadcast(e);
  }
  return true;
}

void SimPlatform::injectDeviceChange(const DeviceChangeEvent& event) { hub_->broadcast(event); }

// fn runs under the device's mutex, so calling liveBuffers or setDeviceFailure for the same device
// from it would deadlock. It gets null when no buffer is alive, and the result is still true.
bool SimPlatform::withLatestBuffer(const std::string& key, const std::function<void(SimCaptureBuffer*)>& fn) {
  auto d = findDevice(key);
  if (!d) return false;
  std::lock_guard lock(d->mutex);
  fn(d->buffers.empty() ? nullptr : d->buffers.back());
  return true;
}

size_t SimPlatform::liveBuffers(const std::string& key) const {
  auto d = findDevice(key);
  if (!d) return 0;
  std::lock_guard lock(d->mutex);
  return d->buffers.size();
}

ResultCode SimPlatform::enumerateCaptureDevices(const std::function<bool(const CaptureDeviceEntry&)>& visit) {
  ResultCode r = systemFailure(SimStep::enumerate);
  if (failed(r)) return r;
  for (const auto& d : devices_) {
    if (!d->isPresent()) continue;
    CaptureDeviceEntry e;
    e.identifier = d->config.guid;
    e.description = deviceText(d->config, d->config.name);
    e.module = deviceText(d->config, d->config.id);
    if (!visit(e)) break;
  }
  return kResultOk;
}

// Without an identifier, the first present device marked default is taken, else the first present
// one. With one, the device must match and be present; a device listed without an identifier can
// never match.
ResultCode SimPlatform::createCaptureEndpoint(const DeviceGuid* identifier, std::unique_ptr<CaptureEndpoint>& out) {
  std::shared_ptr<SimDevice> chosen;
  if (!identifier) {
    for (const auto& d : devices_) {
      if (d->isPresent() && d->config.isDefault) {
        chosen = d;
        break;
      }
    }
    for (const auto& d : devices_) {
      if (!chosen && d->isPresent()) chosen = d;
    }
  } else {
    for (const auto& d : devices_) {
      if (d->config.guid && *d->config.guid == *identifier && d->isPresent()) {
        chosen = d;
        break;
      }
    }
  }
  if (!chosen) return kResultNoDevice;
  ResultCode r = chosen->failure(SimStep::create);
  if (failed(r)) return r;
  out = std::make_unique<SimEndpoint>(chosen, config_.pacing, config_.speed);
  return kResultOk;
}

ResultCode SimPlatform::createNotifyEvent(std::unique_ptr<NotifyEvent>& out) {
  ResultCode r = systemFailure(SimStep::createEvent);
  if (failed(r)) return r;
  return CaptureSystem::createNotifyEvent(out);
}

WaitResult SimPlatform::waitForAny(std::span<NotifyEvent* const> events, std::chrono::milliseconds timeout) {
  // Tested once on entry, so setting the failure does not interrupt a wait already in progress.
  if (failed(systemFailure(SimStep::wait))) return WaitResult::failure();
  WaitResult w = CaptureSystem::waitForAny(events, timeout);
  if (w.kind == WaitResult::Kind::timeout) ++waitTimeouts_;
  return w;
}

// Appends without clearing, capture devices first. isPresent has released the device's mutex
// before mutex_ is taken for the USB-only list.
ResultCode SimPlatform::enumerateUsbDeviceInterfaces(std::vector<NativeText>& instanceIds) {
  ResultCode r = systemFailure(SimStep::usbEnumerate);
  if (failed(r)) return r;
  for (const auto& d : devices_) {
    if (!d->config.usbId.empty() && d->isPresent()) instanceIds.push_back(deviceText(d->config, d->config.usbId));
  }
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < config_.usbDevices.size(); ++i) {
    if (usbPresent_[i]) instanceIds.push_back(NativeText::utf8(config_.usbDevices[i].instanceId));
  }
  return kResultOk;
}

std::unique_ptr<DeviceChangeWatcher> SimPlatform::createDeviceChangeWatcher() {
  // The failure is read when the watcher is made, not when it is opened, so a setFailure in
  // between has no effect on it.
  return std::make_unique<SimDeviceWatcher>(hub_, systemFailure(SimStep::watcherOpen));
}

}  // namespace brelix::platform::sim
