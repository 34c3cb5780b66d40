/*
 * Runs 200 short captures with one CaptureDevice while a USB watcher listens throughout, changing
 * the sample format from cycle to cycle. In cycle 100 the device disappears during the capture:
 * stopping must still work, the list is empty and a new start is refused, until the device returns
 * for cycle 101.
 */
#include <gtest/gtest.h>

#include "native/device/capture_device.h"
#include "native/device/usb_device.h"
#include "native/platform/sim/sim_platform.h"
#include "tests/native/device/recording_listener.h"

namespace brelix {
namespace {

class CountingUsbListener : public USBDevice::UsbDevListener {
 public:
  void OnDevicePlugin(const std::string&) override { ++plugged; }
  void OnDeviceRemoved(const std::string&) override { ++removed; }
  // Atomic, because the watcher thread counts while the test thread reads.
  std::atomic<int> plugged{0}, removed{0};
};

// Start and stop over and over with data flowing, the hot-plug watcher running, and the device
// unplugged once while it captures: nothing may leak, race or hang.
TEST(CaptureStressTest, TwoHundredStartStopCyclesWithAnUnplug) {
  std::string error;
  auto sim = platform::sim::SimPlatform::fromJson(R"({"speed": 100, "devices": [
      {"key": "acc", "id": "acc", "channels": 2, "usbId": "USB\\VID_F0B2&PID_0A01\\S1",
       "signals": [{"tones": [{"frequency": 159.2, "amplitude": 500000}], "noise": 10}]}]})",
                                                  &error);
  ASSERT_TRUE(sim) << error;
  CaptureDevice device(sim);
  USBDevice usb(sim);
  CountingUsbListener usbListener;
  usb.StartListening(&usbListener);
  size_t delivered = 0;
  for (int cycle = 0; cycle < 200; ++cycle) {
    testing::RecordingListener listener;
    // The codes 0 to 3 change the half from 2000 to 8000 bytes, so buffers of other sizes follow
    // one another.
    ASSERT_TRUE(device.StartCapture("acc", 8000, 2, cycle % 4, &listener)) << cycle << ": " << device.LastErrorText();
    ASSERT_TRUE(listener.waitForCalls(1)) << cycle;
    if (cycle == 100) {
      sim->setPresent("acc", false);
      device.StopCapture();
      std::vector<CaptureDeviceInfo> list;
      ASSERT_TRUE(device.EnumerateCaptureDevices(list));
      EXPECT_TRUE(list.empty());
      EXPECT_FALSE(device.StartCapture("acc", 8000, 2, 1, &listener));
      EXPECT_EQ(device.LastErrorText(), "No device found with required guid for acc");
      sim->setPresent("acc", true);
    } else {
      device.StopCapture();
    }
    delivered += listener.count();
    EXPECT_EQ(sim->liveBuffers("acc"), 0u);
  }
  usb.StopListening();
  // Each cycle waited for at least one call, so 200 is the least the sum can be.
  EXPECT_GE(delivered, 200u);
  EXPECT_EQ(usbListener.removed.load(), 1);
  EXPECT_EQ(usbListener.plugged.load(), 1);
}

}  // namespace
}  // namespace brelix
