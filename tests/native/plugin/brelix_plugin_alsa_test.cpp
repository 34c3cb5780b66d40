// The plug-in on the machine's own backend: ALSA's file plugin (reading a FIFO, over the null
// plugin) as the default capture PCM of a private configuration. A hardware PCM can be open only
// once, so the capture system here refuses a second open of a device in use, as hardware does.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "native/platform/platform.h"
#include "native/plugin/core/brelix_plugin.h"
#include "tests/native/platform/private_alsa_home.h"
#include "tests/native/plugin/plugin_channel_client.h"

namespace brelix {
namespace {

using platform::CaptureBuffer;
using platform::CaptureCaps;
using platform::CaptureDeviceEntry;
using platform::CaptureEndpoint;
using platform::DeviceGuid;
using platform::PcmFormat;
using platform::ResultCode;
using testing::Answer;
using testing::startArguments;

// Open devices by identifier ("" for the default device), shared with the endpoints.
struct OpenDevices {
  // Guards the set below; the endpoints and the capture system take it for each access.
  std::mutex mutex;
  std::set<std::string> open;
};

// The dashes keep the numbers apart (1, 23 and 12, 3 give different keys), and a key made from an
// identifier is never empty, so it can't collide with the default device's.
std::string keyOf(const DeviceGuid* g) {
  if (!g) return "";
  return std::to_string(g->data1) + "-" + std::to_string(g->data2) + "-" + std::to_string(g->data3);
}

class ExclusiveEndpoint : public CaptureEndpoint {
 public:
  ExclusiveEndpoint(std::unique_ptr<CaptureEndpoint> inner, std::shared_ptr<OpenDevices> open, std::string key)
      : inner_(std::move(inner)), open_(std::move(open)), key_(std::move(key)) {}
  // An entry lasts as long as its endpoint: destroying the endpoint is what lets the same key be
  // opened again.
  ~ExclusiveEndpoint() override {
    std::lock_guard lock(open_->mutex);
    open_->open.erase(key_);
  }
  ResultCode getCaps(CaptureCaps& out) override { return inner_->getCaps(out); }
  ResultCode createCaptureBuffer(const PcmFormat& format, uint32_t bytes,
                                 std::unique_ptr<CaptureBuffer>& out) override {
    return inner_->createCaptureBuffer(format, bytes, out);
  }

 private:
  std::unique_ptr<CaptureEndpoint> inner_;
  // Shared ownership keeps the record valid for the destructor even if the endpoint outlives the
  // capture system.
  std::shared_ptr<OpenDevices> open_;
  std::string key_;
};

class ExclusiveCaptureSystem : public platform::CaptureSystem {
 public:
  explicit ExclusiveCaptureSystem(platform::CaptureSystem& inner) : inner_(inner) {}
  ResultCode enumerateCaptureDevices(const std::function<bool(const CaptureDeviceEntry&)>& visit) override {
    return inner_.enumerateCaptureDevices(visit);
  }
  ResultCode createCaptureEndpoint(const DeviceGuid* identifier, std::unique_ptr<CaptureEndpoint>& out) override {
    const std::string key = keyOf(identifier);
    {
      std::lock_guard lock(open_->mutex);
      // Refuses before the inner system is asked, with the code the platform derives from EBUSY.
      if (open_->open.count(key)) return platform::resultFromErrno(EBUSY);
    }
    std::unique_ptr<CaptureEndpoint> inner;
    // Runs without the lock, since opening a PCM on the FIFO can wait for a writer.
    ResultCode r = inner_.createCaptureEndpoint(identifier, inner);
    if (platform::failed(r)) return r;
    {
      std::lock_guard lock(open_->mutex);
      // Recorded only once the inner open has succeeded, so a failed open leaves the key free and
      // out untouched.
      open_->open.insert(key);
    }
    out = std::make_unique<ExclusiveEndpoint>(std::move(inner), open_, key);
    return platform::kResultOk;
  }
  ResultCode createNotifyEvent(std::unique_ptr<platform::NotifyEvent>& out) override {
    return inner_.createNotifyEvent(out);
  }
  platform::WaitResult waitForAny(std::span<platform::NotifyEvent* const> events,
                                  std::chrono::milliseconds timeout) override {
    return inner_.waitForAny(events, timeout);
  }

 private:
  // Not owned: the wrapped system must outlive this object.
  platform::CaptureSystem& inner_;
  std::shared_ptr<OpenDevices> open_ = std::make_shared<OpenDevices>();
};

class ExclusivePlatform : public platform::Platform {
 public:
  explicit ExclusivePlatform(std::shared_ptr<platform::Platform> inner)
      : inner_(std::move(inner)), capture_(inner_->capture()) {}
  platform::CaptureSystem& capture() override { return capture_; }
  platform::UsbSystem& usb() override { return inner_->usb(); }

 private:
  std::shared_ptr<platform::Platform> inner_;
  ExclusiveCaptureSystem capture_;
};

TEST(BrelixPluginAlsa, TheDeviceListIsTheSameWhileSampling) {
  // Declared first and so destroyed last, which keeps the private configuration in place for as
  // long as the host and the platform exist.
  platform::testing::PrivateAlsaHome home;
  ASSERT_TRUE(home.ready());
  ASSERT_TRUE(home.useFifoAsDefaultCapture("capture-input"));
  quorvane::testing::ManualScheduler ui;
  // Posted tasks wait in ui until the test runs them, so ui has to be declared before the host.
  host::PluginHost pluginHost([&](std::function<void()> task) { ui.post(std::move(task)); });
  BrelixPlugin* plugin = BrelixPlugin::RegisterWithRegistrar(
      pluginHost.registrar(), std::make_shared<ExclusivePlatform>(platform::createPlatform("")));
  testing::PluginChannelClient client(ui, pluginHost);

  // The reference answer, taken while nothing is being sampled; the later lists are compared with
  // it as whole values, so order and text count too.
  Answer before = client.call("getBrelixDevice");
  ASSERT_EQ(before.kind, Answer::Kind::success);
  const auto* texts = before.value.getIf<host::EncodableList>();
  ASSERT_TRUE(texts && !texts->empty());
  const std::string first = *texts->at(0).getIf<std::string>();
  EXPECT_NE(first.find("\"name\":\"default\""), std::string::npos) << first;
  // The comma after the 1 keeps a count such as 16 from matching.
  EXPECT_NE(first.find("\"chs\":1,"), std::string::npos) << first;

  ASSERT_EQ(client.call("startSample", startArguments(8000, 1, "", 1)).kind, Answer::Kind::success);
  // Without this the next list might be taken while idle, and the comparison would prove nothing.
  ASSERT_TRUE(plugin->capture().isRunning());
  Answer during = client.call("getBrelixDevice");
  ASSERT_EQ(during.kind, Answer::Kind::success);
  // While the endpoint is held, another open under its key gets the EBUSY result, so a list that
  // depended on such an open would differ here.
  EXPECT_EQ(during.value, before.value);
  EXPECT_TRUE(plugin->capture().isRunning()) << "listing leaves the sampling alone";

  home.closeFifo();  // the reader gets end-of-file instead of waiting for data
  ASSERT_EQ(client.call("stopSample").kind, Answer::Kind::success);
  ASSERT_TRUE(home.reopenFifo("capture-input"));  // opening the PCM waits for a writer
  Answer after = client.call("getBrelixDevice");
  // Listing again after the stop shows that sampling left nothing behind that changes the answer.
  EXPECT_EQ(after.value, before.value);
  pluginHost.shutdown();
  // Runs what is still queued after the shutdown, while the objects the tasks may refer to still
  // exist.
  ui.runPending();
}

}  // namespace
}  // namespace brelix
