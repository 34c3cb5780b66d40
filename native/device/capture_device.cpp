/*
 * Lists sound capture devices and records from one at a time. Starting resolves a text id to an
 * identifier, opens an endpoint with a looping buffer of two halves and starts a thread that hands
 * filled halves to the listener. Three events drive the thread, one per half and one for the stop.
 * Stopping halts the buffer and joins the thread before anything is released, because the thread
 * uses the buffer and events without a lock.
 */
#include "native/device/capture_device.h"

#include <cstdio>

#include "native/device/device_text.h"

namespace brelix {
namespace {

std::string hex8(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", code);
  return text;
}

std::string guidText(const platform::DeviceGuid& g) {
  char text[64];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

std::string createFailedText(const platform::DeviceGuid* g, platform::ResultCode code) {
  if (!g) return "Sound capture create for(NULL) failed: " + hex8(code);
  return "Sound capture create for(" + guidText(*g) + ") failed: " + hex8(code);
}

// An all-zero identifier opens the default device, as no identifier does.
std::optional<platform::DeviceGuid> deviceIdentity(const platform::DeviceGuid* g) {
  if (!g || g->isZero()) return std::nullopt;
  return *g;
}

// The zero character separates the two parts. Without an identity the second part stays empty, so
// a missing and an all-zero identifier share one key.
std::string listKey(const std::string& module, const std::optional<platform::DeviceGuid>& identity) {
  std::string key = module;
  key += '\0';
  if (identity) key += guidText(*identity);
  return key;
}

}  // namespace

CaptureDevice::CaptureDevice(std::shared_ptr<platform::Platform> platform) : platform_(std::move(platform)) {}

// The capture thread holds this, so it must be joined before the members go.
CaptureDevice::~CaptureDevice() { StopCapture(); }

// Frames in one half of the buffer: an eighth of a second if that is a whole number, else a
// quarter, else a full second. 48000 gives 6000, 44100 gives 11025, and 11025 stays 11025.
uint32_t CaptureDevice::PeriodFrames(uint32_t rate) {
  if (rate % 8 == 0) return rate / 8;
  if (rate % 4 == 0) return rate / 4;
  return rate;
}

uint32_t CaptureDevice::BytesPerSample(int32_t formatCode) {
  switch (formatCode) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 4;
    // Code 1 and any unknown code count as two bytes.
    default: return 2;
  }
}

bool CaptureDevice::EnumerateCaptureDevices(std::vector<CaptureDeviceInfo>& list) {
  auto& capture = platform_->capture();
  platform::ResultCode r = capture.enumerateCaptureDevices([&](const platform::CaptureDeviceEntry& e) {
    CaptureDeviceInfo info;
    info.id = NativeTextToUtf8(e.module);
    info.name = NativeTextToUtf8(e.description);
    const platform::DeviceGuid* identifier = e.identifier ? &*e.identifier : nullptr;
    const auto identity = deviceIdentity(identifier);
    const std::string key = listKey(info.id, identity);
    // The device being recorded is not opened a second time; its channel count comes from the
    // capabilities saved by OpenCapture.
    if (isOpen() && identity == openIdentifier_) {
      info.chs = static_cast<int32_t>(openCaps_.channels);
    } else {
      // This endpoint serves only to ask for the capabilities and is released at the end of the
      // block.
      std::unique_ptr<platform::CaptureEndpoint> endpoint;
      platform::CaptureCaps caps;
      if (platform::succeeded(capture.createCaptureEndpoint(identifier, endpoint)) &&
          platform::succeeded(endpoint->getCaps(caps))) {
        info.chs = static_cast<int32_t>(caps.channels);
        lastChannels_[key] = info.chs;
      } else if (auto known = lastChannels_.find(key); isOpen() && known != lastChannels_.end()) {
        // While a capture is open, a device that cannot be probed shows the count from its last
        // successful probe. With no capture open, the failure leaves the default count.
        info.chs = known->second;
      }
    }
    if (e.identifier) info.guid = *e.identifier;
    list.push_back(std::move(info));
    return true;
  });
  return platform::succeeded(r);
}

bool CaptureDevice::StartCapture(const std::string& id, int32_t rate, int32_t channels, int32_t formatCode,
                                 DeviceListener* listener) {
  lastError_.clear();
  if (isOpen()) {
    // Refused before anything of the running capture (its format, its channel count) changes.
    lastError_ = "Sound capture device is already open";
    return false;
  }
  platform::DeviceGuid guid;
  bool haveGuid = false;
  if (!id.empty()) {
    std::vector<CaptureDeviceInfo> devices;
    bool found = false;
    if (EnumerateCaptureDevices(devices)) {
      for (const auto& d : devices) {
        // If several devices share an id, the first one listed is taken.
        if (d.id == id) {
          guid = d.guid;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      lastError_ = "No device found with required guid for " + id;
      return false;
    }
    // An all-zero identifier is passed on as null, the same way an empty id is, and so opens the
    // default device.
    haveGuid = !guid.isZero();
  }
  // OpenCapture computes the buffer size from these two members, so they are set before it runs.
  formatCode_ = formatCode;
  channels_ = channels;
  if (!OpenCapture(haveGuid ? &guid : nullptr, rate)) return false;
  // Set before the thread starts, so the first filled half already has a receiver.
  listener_ = listener;
  if (platform::failed(buffer_->startLooping())) {
    // running_ is still false here, so this only releases what was opened and clears the listener.
    StopCapture();
    lastError_ = "Sound capture start looping failed";
    return false;
  }
  // Must precede the thread, which ends at a timeout when it finds this false. It also makes
  // StopCapture halt the looping buffer if the thread cannot be started.
  running_ = true;
  try {
    thread_ = platform_->startThread([this] { CaptureThread(); });
  } catch (const std::exception& e) {
    StopCapture();
    lastError_ = std::string("Start capture thread failed: ") + e.what();
    return false;
  }
  return true;
}

bool CaptureDevice::OpenCapture(const platform::DeviceGuid* identifier, int32_t rate) {
  if (isOpen()) {
    lastError_ = "Sound capture device is already open";
    return false;
  }
  auto& capture = platform_->capture();
  const uint32_t b = BytesPerSample(formatCode_);
  platform::ResultCode r = capture.createCaptureEndpoint(identifier, endpoint_);
  // A success code without an endpoint is treated as a failure too.
  if (platform::failed(r) || !endpoint_) {
    endpoint_.reset();
    lastError_ = createFailedText(identifier, r);
    return false;
  }
  // Releases whatever has been opened so far, so a failed open can be followed by another attempt.
  auto fail = [this](const char* text) {
    lastError_ = text;
    ReleaseCapture();
    return false;
  };
  platform::CaptureCaps caps;
  if (platform::failed(endpoint_->getCaps(caps))) return fail("Get caps failed");
  openIdentifier_ = deviceIdentity(identifier);
  openCaps_ = caps;

  // Rates and channel counts that cannot make a buffer are left for the device to refuse.
  const uint32_t urate = rate > 0 ? static_cast<uint32_t>(rate) : 0;
  const uint32_t uchannels = channels_ > 0 ? static_cast<uint32_t>(channels_.load()) : 0;
  // Bytes in one half, in 64 bits so that large rates do not wrap before the limit is tested.
  // 48000 Hz, 2 bytes and 2 channels give 2 * 6000 * 2 = 24000, and a buffer of 48000.
  const uint64_t half = uint64_t{b} * PeriodFrames(urate) * uchannels;
  const uint64_t bytesPerSecond = uint64_t{urate} * b * uchannels;
  platform::PcmFormat wanted;
  wanted.formatTag = platform::kPcmFormatTag;
  wanted.channels = static_cast<uint16_t>(uchannels <= 0xFFFF ? uchannels : 0);
  wanted.samplesPerSecond = urate;
  wanted.averageBytesPerSecond = bytesPerSecond <= 0xFFFFFFFFu ? static_cast<uint32_t>(bytesPerSecond) : 0;
  wanted.blockAlign = static_cast<uint16_t>(b * wanted.channels);
  wanted.bitsPerSample = static_cast<uint16_t>(8 * b);
  wanted.extraSize = 0;
  const bool fits = uchannels <= 0xFFFF && 2 * half <= kMaxBufferBytes;
  bufferBytes_ = fits ? static_cast<uint32_t>(2 * half) : 0;

  std::unique_ptr<platform::CaptureBuffer> first;
  // A request over the limit never reaches the device and fails as an invalid argument.
  r = fits ? endpoint_->createCaptureBuffer(wanted, bufferBytes_, first) : platform::kResultInvalidArgument;
  if (platform::failed(r) || !first) {
    // A success code without a buffer is reported as a general failure, so the message never shows
    // a success code.
    lastError_ = "Create capture buffer failed: " + hex8(r == platform::kResultOk ? platform::kResultFailed : r);
    ReleaseCapture();
    return false;
  }
  buffer_ = std::move(first);
  if (platform::failed(buffer_->queryCaptureInterface())) return fail("Query buffer interface failed");
  std::unique_ptr<platform::CaptureNotify> notify;
  if (platform::failed(buffer_->queryNotifyInterface(notify)) || !notify) return fail("Query nofity interface failed");
  if (platform::failed(buffer_->getFormat(format_))) return fail("Get capture format failed");
  for (auto& e : events_) {
    if (platform::failed(capture.createNotifyEvent(e)) || !e) return fail("Create notify event failed");
  }
  const auto h = static_cast<uint32_t>(half);
  // Each half signals at its last byte: for halves of 24000 bytes, at 23999 and 47999. The order
  // must match the indexes CaptureThread tests: first half, second half, stop.
  std::vector<platform::NotifyPosition> positions{
      {h - 1, events_[0].get()}, {2 * h - 1, events_[1].get()}, {platform::kNotifyPositionStop, events_[2].get()}};
  if (platform::failed(notify->setNotificationPositions(positions))) return fail("Set notify positions failed");
  return true;
}

void CaptureDevice::CaptureThread() {
  auto& capture = platform_->capture();
  const uint32_t half = bufferBytes_ / 2;
  std::array<platform::NotifyEvent*, 3> events{events_[0].get(), events_[1].get(), events_[2].get()};
  for (;;) {
    platform::WaitResult w = capture.waitForAny(events, kWaitTimeout);
    uint32_t offset = 0;
    if (w.kind == platform::WaitResult::Kind::timeout) {
      // A timeout only gives the loop a chance to notice that running_ was cleared.
      if (running_) continue;
      return;
    }
    if (w.kind != platform::WaitResult::Kind::signalled) return;
    // Reset before the data is handled, so that a signal arriving meanwhile is kept for the next
    // wait.
    events[w.index]->reset();
    if (w.index == 2) return;
    // Event 0 means the first half is full and the device is writing the second, so the half being
    // read is not the one being filled.
    offset = w.index == 0 ? 0 : half;
    platform::LockedRegions regions;
    // This half is dropped and the capture goes on with the next.
    if (platform::failed(buffer_->lock(offset, half, regions))) continue;
    if (DeviceListener* l = listener_.load()) {
      // Runs on the capture thread with the buffer locked: the listener must copy what it keeps,
      // and must not call StopCapture, which would make the thread wait for itself.
      l->OnData(regions.first, regions.firstBytes, regions.second, regions.secondBytes, formatCode_);
    }
    buffer_->unlock(regions);
  }
}

// Also cleans up after a partly failed start and may be called again, since each step tolerates
// having nothing to do.
void CaptureDevice::StopCapture() {
  if (running_) {
    buffer_->stop();
    running_ = false;
  }
  // The thread holds raw event pointers and uses buffer_, so it has to end before ReleaseCapture
  // destroys them.
  if (thread_.joinable()) thread_.join();
  ReleaseCapture();
  listener_ = nullptr;
}

void CaptureDevice::ReleaseCapture() {
  // The buffer goes first: it may still hold the events as its notification targets.
  buffer_.reset();
  for (auto& e : events_) e.reset();
  endpoint_.reset();
}

}  // namespace brelix
