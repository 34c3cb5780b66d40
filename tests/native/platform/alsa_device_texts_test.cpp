// The texts and identifiers the ALSA backend gives each device.

#include <gtest/gtest.h>

#include <set>

#include "native/platform/alsa/capture_description.h"
#include "native/platform/alsa/device_guid_for_pcm.h"

namespace brelix::platform::alsa {
namespace {

TEST(CaptureDescription, UsbProductStringFollowsInParentheses) {
  EXPECT_EQ(captureDescription("USB Audio", std::string("ACC-3X (SN12345 V3 1000.0 1000.0 20240101)")),
            "USB Audio (ACC-3X (SN12345 V3 1000.0 1000.0 20240101))");
  EXPECT_EQ(captureDescription("ALC887-VD Analog", std::nullopt), "ALC887-VD Analog");
  EXPECT_EQ(captureDescription("USB Audio", std::string()), "USB Audio");  // nothing to carry
  // Longer than ALSA's 31-character card name: the whole string is kept.
  const std::string longProduct(80, 'x');
  EXPECT_EQ(captureDescription("USB Audio", longProduct), "USB Audio (" + longProduct + ")");
}

TEST(DeviceGuidForPcm, StablePerDeviceDistinctBetweenDevicesNeverZero) {
  const char* modules[] = {"hw:CARD=Sensor,DEV=0", "hw:CARD=Sensor,DEV=1", "hw:CARD=Sensor_1,DEV=0",
                           "hw:CARD=PCH,DEV=0", ""};
  std::set<std::tuple<uint32_t, uint16_t, uint16_t, std::array<uint8_t, 8>>> seen;
  for (const char* m : modules) {
    DeviceGuid g = deviceGuidForPcm(m);
    EXPECT_FALSE(g.isZero()) << m;
    EXPECT_EQ(g, deviceGuidForPcm(m)) << m;
    EXPECT_TRUE(seen.insert({g.data1, g.data2, g.data3, g.data4}).second) << m;
  }
}

}  // namespace
}  // namespace brelix::platform::alsa
