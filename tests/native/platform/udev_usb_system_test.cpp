// The udev backend on this machine (whatever USB devices it has, possibly none) and the texts it
// builds from sysfs values.

#include "native/platform/udev/udev_usb_system.h"

#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "native/platform/udev/usb_instance_id.h"

namespace brelix::platform {
namespace {

// "USB\VID_xxxx&PID_yyyy\<instance>" with upper-case hexadecimal digits and an instance.
bool hasWindowsForm(const std::string& id) {
  // The bounds test comes first in the condition, so a text that ends early yields false and is
  // never read past its end. The casts to unsigned char matter because the ctype functions are
  // undefined for negative char values.
  auto hex4 = [&](size_t at) {
    for (size_t i = at; i < at + 4; ++i) {
      if (i >= id.size() || !std::isxdigit(static_cast<unsigned char>(id[i])) ||
          std::islower(static_cast<unsigned char>(id[i]))) {
        return false;
      }
    }
    return true;
  };
  // The offsets follow from the fixed form: 8 characters of prefix, digits at 8 to 11, "&PID_" at
  // 12 to 16, digits at 17 to 20, the backslash at 21. A size above 22 therefore means at least
  // one instance character. The order matters too: compare throws when its start lies past the
  // end, and hex4(8) has by then shown that 12 characters exist.
  return id.rfind("USB\\VID_", 0) == 0 && hex4(8) && id.compare(12, 5, "&PID_") == 0 && hex4(17) && id.size() > 22 &&
         id[21] == '\\';
}

TEST(UdevUsbSystem, EnumerationSucceedsAndWritesInstanceIdsTheWindowsWay) {
  UdevUsbSystem usb;
  std::vector<NativeText> ids;
  ASSERT_EQ(usb.enumerateUsbDeviceInterfaces(ids), kResultOk);
  // With no USB devices the loop has nothing to check, and the test rests on the result code
  // alone.
  for (const auto& id : ids) {
    EXPECT_TRUE(hasWindowsForm(std::get<std::string>(id.value))) << std::get<std::string>(id.value);
  }
}

TEST(UdevDeviceChangeWatcher, QuitFromAnotherThreadEndsRun) {
  UdevUsbSystem usb;
  auto watcher = usb.createDeviceChangeWatcher();
  ASSERT_NE(watcher, nullptr);
  std::vector<DeviceChangeEvent> events;
  // Starts as a failure, so the check after the join passes only if open really ran and succeeded.
  ResultCode opened = kResultFailed;
  std::thread thread([&] {
    opened = watcher->open([&](const DeviceChangeEvent& e) { events.push_back(e); });
    watcher->run();
    watcher->close();
  });
  watcher->quit();  // before, during or after open: run must end either way
  // A run that misses the quit shows up as a hang here, not as a failed expectation. The join also
  // makes it safe to read opened and events, which the thread writes without a lock.
  thread.join();
  EXPECT_EQ(opened, kResultOk);
  for (const auto& e : events) EXPECT_EQ(e.deviceType, kDeviceTypeInterface);
}

TEST(UdevDeviceChangeWatcher, QuitBeforeOpenMakesRunReturnAtOnce) {
  UdevUsbSystem usb;
  auto watcher = usb.createDeviceChangeWatcher();
  // Here the order is fixed, unlike in the test above: the quit comes before the thread exists, so
  // the watcher has to remember it through open.
  watcher->quit();
  std::thread thread([&] {
    EXPECT_EQ(watcher->open([](const DeviceChangeEvent&) {}), kResultOk);
    watcher->run();
    watcher->close();
  });
  thread.join();
}

TEST(UdevDeviceChangeWatcher, CloseWithoutOpenAndReleaseWithoutCloseAreHarmless) {
  UdevUsbSystem usb;
  auto unopened = usb.createDeviceChangeWatcher();
  unopened->close();
  unopened->run();  // never opened: nothing to wait on
  auto opened = usb.createDeviceChangeWatcher();
  EXPECT_EQ(opened->open([](const DeviceChangeEvent&) {}), kResultOk);
  opened.reset();
}

TEST(UsbInstanceId, BuildsUpperCaseFourDigitIdsAndRefusesBadTexts) {
  EXPECT_TRUE(hasWindowsForm(*usbInstanceId("046d", "c52b", "1")));
  // Checks the checker: the lower-case d in 046d must be enough to fail it.
  EXPECT_FALSE(hasWindowsForm("USB\\VID_046d&PID_C52B\\1"));
  struct Case {
    const char* vendor;
    const char* product;
    const char* instance;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"046d", "c52b", "ABC123", "USB\\VID_046D&PID_C52B\\ABC123"},
      {"1d6b", "0002", "0000:00:14.0", "USB\\VID_1D6B&PID_0002\\0000:00:14.0"},
      {"a", "1", "1-1.4", "USB\\VID_000A&PID_0001\\1-1.4"},                        // short texts are padded
      {"16C0", "05DC", "Sensor (x\\y)", "USB\\VID_16C0&PID_05DC\\Sensor (x\\y)"},  // kept as it is
      {"", "0002", "x", std::nullopt},
      {"12345", "0002", "x", std::nullopt},  // more than 16 bits
      {"12g4", "0002", "x", std::nullopt},
      {"+12", "0002", "x", std::nullopt},
      {"046d", "-1", "x", std::nullopt},
      {"046d", "c52b", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Compares optionals, so a refused text matches only nullopt, never an empty string.
    EXPECT_EQ(usbInstanceId(c.vendor, c.product, c.instance), c.expected) << c.vendor << " " << c.product;
  }
}

}  // namespace
}  // namespace brelix::platform
