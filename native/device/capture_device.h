#pragma once
// A capture device opened for sampling: a looping buffer of two halves, whose filling the capture
// thread hears of through three events (first half full, second half full, stopped) and hands
// each half to a listener. Also lists the capture devices.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "native/device/capture_device_info.h"
#include "native/device/device_listener.h"
#include "native/platform/platform.h"

namespace brelix {

class CaptureDevice {
 public:
  // The capture thread's longest wait before it looks at the running flag again.
  static constexpr std::chrono::milliseconds kWaitTimeout{1000};
  // The largest capture buffer any real device could need, checked before anything is allocated:
  // two periods of at most one second each at the highest rate and channel count a capture
  // device offers, in 32-bit samples.
  static constexpr uint64_t kHighestRate = 768000;
  static constexpr uint64_t kMostChannels = 64;
  static constexpr uint64_t kMaxBufferBytes = 2 * kHighestRate * kMostChannels * 4;

  explicit CaptureDevice(std::shared_ptr<platform::Platform> platform);
  ~CaptureDevice();
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  // Appends one record per capture device in the system's order; false when the system's
  // enumeration fails. A device whose capabilities cannot be read is listed with chs 0. While this
  // device is open, the list stays what it was before: the open device is not opened again (a
  // device in use refuses a second open) but listed with the capabilities read when it opened,
  // and a device that cannot be read meanwhile (another name of the same hardware) keeps the
  // channel count this object last read for it.
  bool EnumerateCaptureDevices(std::vector<CaptureDeviceInfo>& list);
  // id empty: the default device. On false, LastErrorText says why and nothing stays open.
  bool StartCapture(const std::string& id, int32_t rate, int32_t channels, int32_t formatCode,
                    DeviceListener* listener);
  void StopCapture();
  std::string LastErrorText() const { return lastError_; }

  // The channel count of the running start (1 before the first); read by the sample listener.
  int32_t channels() const { return channels_.load(); }
  bool isOpen() const { return endpoint_ != nullptr; }
  bool isRunning() const { return running_.load(); }
  // The capture period in frames for a rate, and the bytes per sample of a format code.
  static uint32_t PeriodFrames(uint32_t rate);
  static uint32_t BytesPerSample(int32_t formatCode);
  uint32_t bufferBytes() const { return bufferBytes_; }
  const platform::PcmFormat& format() const { return format_; }

 private:
  bool OpenCapture(const platform::DeviceGuid* identifier, int32_t rate);
  void ReleaseCapture();
  void CaptureThread();

  std::shared_ptr<platform::Platform> platform_;
  std::atomic<DeviceListener*> listener_{nullptr};
  std::unique_ptr<platform::CaptureEndpoint> endpoint_;
  std::unique_ptr<platform::CaptureBuffer> buffer_;
  platform::PcmFormat format_;
  std::array<std::unique_ptr<platform::NotifyEvent>, 3> events_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  uint32_t bufferBytes_ = 0;
  std::string lastError_;
  std::atomic<int32_t> channels_{1};
  std::atomic<int32_t> formatCode_{0};
  // Which device is open (none: the default device) and its capabilities, read when it opened.
  std::optional<platform::DeviceGuid> openIdentifier_;
  platform::CaptureCaps openCaps_;
  // The channel count last read for each listed device, by its module text and identifier.
  std::map<std::string, int32_t> lastChannels_;
};

}  // namespace brelix
