/*
 * Checks that USBDevice lists the USB identifiers of one vendor and that its watcher thread
 * reports plugging and unplugging. The two jobs differ in what they let through: listing filters
 * by vendor, watching does not. Tests change the presence of simulated devices or inject raw
 * events and then wait on a recording listener. Tests that expect events first wait for an open
 * watcher, because StartListening can return before the thread has registered.
 */
#include "native/device/usb_device.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "native/platform/sim/sim_platform.h"

namespace brelix {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimPlatform;
using platform::sim::SimStep;

class RecordingUsbListener : public USBDevice::UsbDevListener {
 public:
  void OnDevicePlugin(const std::string& path) override { add("plugin", path); }
  void OnDeviceRemoved(const std::string& path) override { add("removed", path); }

  bool waitFor(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return events_.size() >= n; });
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  // Event and thread id are stored under one lock, so the same index in both lists belongs to the
  // same call.
  void add(const char* what, const std::string& path) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(what, path);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<std::thread::id> threads_;
};

std::shared_ptr<SimPlatform> makeSim(const std::string& json) {
  std::string error;
  auto p = SimPlatform::fromJson(json, &error);
  EXPECT_TRUE(p) << error;
  return p;
}

// Two of the identifiers pass the listing: acc, which comes from a capture device's usbId, and
// second. The others fail on another vendor, lower case letters, a missing ampersand after the
// vendor id, and, for the hub, no vendor id at all.
const std::string kUsbSetup = R"({"devices": [
    {"key": "acc", "id": "a", "usbId": "USB\\VID_F0B2&PID_0A01\\QV1001"}],
  "usbDevices": [
    {"key": "other", "instanceId": "USB\\VID_1234&PID_0A01\\QV1002"},
    {"key": "lower", "instanceId": "usb\\vid_f0b2&pid_0a01\\QV1003"},
    {"key": "noamp", "instanceId": "USB\\VID_F0B2PID_0A01\\QV1004"},
    {"key": "second", "instanceId": "USB\\VID_F0B2&PID_0B02\\QV1005"},
    {"key": "hub", "instanceId": "USB\\ROOT_HUB30\\4&1"}]})";

// For states that offer nothing to wait on: polls about every millisecond and gives up after 20
// seconds with false.
bool waitUntil(const std::function<bool()>& pred) {
  auto end = std::chrono::steady_clock::now() + 20s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(UsbDeviceTest, EnumerationKeepsOnlyTheSensorVendorsWholeIdentifiers) {
  ASSERT_STREQ(kSensorVendorId, "F0B2");
  auto sim = makeSim(kUsbSetup);
  USBDevice usb(sim);
  // The entry already there shows that the call appends and does not clear the list.
  std::vector<std::string> list{"kept"};
  EXPECT_TRUE(usb.EnumerateUsbDevices(list));
  EXPECT_EQ(list,
            (std::vector<std::string>{"kept", "USB\\VID_F0B2&PID_0A01\\QV1001", "USB\\VID_F0B2&PID_0B02\\QV1005"}));
}

TEST(UsbDeviceTest, NoDeviceOrAFailedEnumerationGivesAnEmptyListAndTrue) {
  USBDevice empty(makeSim("{}"));
  std::vector<std::string> list;
  EXPECT_TRUE(empty.EnumerateUsbDevices(list));
  EXPECT_TRUE(list.empty());
  auto sim = makeSim(kUsbSetup);
  sim->setFailure(SimStep::usbEnumerate, platform::kResultFailed);
  USBDevice failing(sim);
  // Failure is not visible in the return value: it gives true and an empty list, just as having no
  // device does.
  EXPECT_TRUE(failing.EnumerateUsbDevices(list));
  EXPECT_TRUE(list.empty());
}

TEST(UsbDeviceTest, ArrivalAndRemovalReachTheListenerOnTheWatcherThread) {
  auto sim = makeSim(kUsbSetup);
  USBDevice usb(sim);
  RecordingUsbListener listener;
  ASSERT_TRUE(usb.StartListening(&listener));
  ASSERT_TRUE(waitUntil([&] { return sim->openWatchers() == 1; }));
  sim->setPresent("acc", false);
  sim->setPresent("other", false);  // every vendor is reported
  // Only device-interface arrivals and removal completions count.
  platform::DeviceChangeEvent query{0x8001, platform::kDeviceTypeInterface, platform::NativeText::utf8("q")};
  platform::DeviceChangeEvent volume{platform::kDeviceArrival, 2, platform::NativeText::utf8("v")};
  // Each of the two is wrong in one point: query has the interface type but another event code,
  // volume is an arrival of device type 2. If either passed, it would come before the wide one and
  // shift events[2].
  sim->injectDeviceChange(query);
  sim->injectDeviceChange(volume);
  platform::DeviceChangeEvent wide{platform::kDeviceArrival, platform::kDeviceTypeInterface,
                                   platform::NativeText::utf16(u"\\\\?\\USB#VID_F0B2&PID_0A01#\u4E2D")};
  sim->injectDeviceChange(wide);
  sim->setPresent("acc", true);
  ASSERT_TRUE(listener.waitFor(4));
  usb.StopListening();
  auto events = listener.events();
  // The path is the instance id with its backslashes turned into #, a prefix and the interface
  // class in braces: USB\VID_F0B2&PID_0A01\QV1001 becomes USB#VID_F0B2&PID_0A01#QV1001 in the
  // middle.
  const std::string accPath = "\\\\?\\USB#VID_F0B2&PID_0A01#QV1001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], std::make_pair(std::string("removed"), accPath));
  EXPECT_EQ(events[1].first, "removed");
  EXPECT_EQ(events[1].second, "\\\\?\\USB#VID_1234&PID_0A01#QV1002#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  EXPECT_EQ(events[2], std::make_pair(std::string("plugin"), std::string("\\\\?\\USB#VID_F0B2&PID_0A01#\xE4\xB8\xAD")));
  EXPECT_EQ(events[3], std::make_pair(std::string("plugin"), accPath));
  for (auto id : listener.threads()) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(sim->openWatchers(), 0u);
}

TEST(UsbDeviceTest, ASecondStartChangesNothing) {
  auto sim = makeSim(kUsbSetup);
  USBDevice usb(sim);
  RecordingUsbListener first, second;
  ASSERT_TRUE(usb.StartListening(&first));
  // Returns true as well, but the first listener stays in place and no second watcher opens.
  ASSERT_TRUE(usb.StartListening(&second));
  ASSERT_TRUE(waitUntil([&] { return sim->openWatchers() == 1; }));
  sim->setPresent("acc", false);
  ASSERT_TRUE(first.waitFor(1));
  usb.StopListening();
  EXPECT_EQ(second.events().size(), 0u);
  EXPECT_EQ(sim->openWatchers(), 0u);
}

TEST(UsbDeviceTest, StopWithoutStartAndStopBeforeTheWatcherWaitsReturn) {
  auto sim = makeSim(kUsbSetup);
  USBDevice usb(sim);
  usb.StopListening();
  RecordingUsbListener listener;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(usb.StartListening(&listener));
    usb.StopListening();  // often before the watcher has registered: must not hang
    EXPECT_FALSE(usb.isListening());
    EXPECT_EQ(sim->openWatchers(), 0u);  // the registration never outlives the watcher
  }
}

TEST(UsbDeviceTest, AWatcherThatCannotRegisterStillCountsAsRunning) {
  auto sim = makeSim(kUsbSetup);
  sim->setFailure(SimStep::watcherOpen, platform::kResultFailed);
  USBDevice usb(sim);
  RecordingUsbListener listener;
  // Registration happens on the watcher thread, so its failure does not show in the result, and
  // the unplugging below just goes unreported.
  ASSERT_TRUE(usb.StartListening(&listener));
  EXPECT_TRUE(usb.isListening());
  sim->setPresent("acc", false);
  usb.StopListening();
  EXPECT_TRUE(listener.events().empty());
  std::vector<std::string> list;
  EXPECT_TRUE(usb.EnumerateUsbDevices(list));
  EXPECT_EQ(list.size(), 1u);  // the second sensor; the first is unplugged
}

}  // namespace
}  // namespace brelix
