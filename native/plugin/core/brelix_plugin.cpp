#include "native/plugin/core/brelix_plugin.h"

#include <cstdio>

#include "native/plugin/core/platform_version.h"
#include "native/plugin/core/usb_id_match.h"

namespace brelix {
namespace {

const char* const kStartFailed = "Start sample failed";

}  // namespace

BrelixPlugin* BrelixPlugin::RegisterWithRegistrar(HostRegistrarRef registrarRef,
                                                  std::shared_ptr<platform::Platform> platform) {
  host::PluginRegistrar registrar(registrarRef);
  auto methodChannel = std::make_unique<host::MethodChannel>(registrar.messenger(), "brelix");
  auto plugin = std::make_unique<BrelixPlugin>(std::move(platform));
  plugin->messageChannel_ = std::make_unique<host::MessageChannel>(registrar.messenger(), "digital_data");
  BrelixPlugin* raw = plugin.get();
  methodChannel->setMethodCallHandler([raw](const host::MethodCall& call, std::unique_ptr<host::MethodResult> result) {
    raw->OnMethodCall(call, std::move(result));
  });
  plugin->methodChannel_ = std::move(methodChannel);
  registrar.addPlugin(std::move(plugin));
  return raw;
}

BrelixPlugin::BrelixPlugin(std::shared_ptr<platform::Platform> platform)
    : platform_(std::move(platform)), capture_(platform_), usb_(platform_), usbListener_(this), sampleListener_(this) {}

BrelixPlugin::~BrelixPlugin() {
  // No call may reach a plug-in that is going away.
  if (methodChannel_) methodChannel_->setMethodCallHandler(nullptr);
  usb_.StopListening();
  capture_.StopCapture();
  sampleListener_.StopDataListener();
}

void BrelixPlugin::OnMethodCall(const host::MethodCall& call, std::unique_ptr<host::MethodResult> result) {
  const host::EncodableValue empty(std::string{});
  std::string reason;
  try {
    Dispatch(call, *result);
    return;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "unknown exception";
  }
  std::fprintf(stderr, "brelix: %s failed: %s\n", call.method.c_str(), reason.c_str());
  // The first answer counts: a call that had answered before it threw keeps that answer.
  if (call.method == "startSample") {
    result->error(kStartFailed, reason, empty);
  } else if (call.method == "getBrelixDevice") {
    result->error("Oh Oh", "Oh Oh 2", empty);
  } else {
    result->error(call.method + " failed", reason, empty);
  }
}

void BrelixPlugin::Dispatch(const host::MethodCall& call, host::MethodResult& result) {
  const std::string& method = call.method;
  if (method == "getPlatformVersion") {
    result.success(host::EncodableValue(PlatformVersionText()));
  } else if (method == "getBrelixDevice") {
    GetBrelixDevice(result);
  } else if (method == "deviceUpdateTimestamp") {
    result.success(host::EncodableValue(deviceUpdateTimestamp_));
  } else if (method == "startSample") {
    StartSample(call.arguments, result);
  } else if (method == "stopSample") {
    capture_.StopCapture();
    sampleListener_.StopDataListener();
    result.success(host::EncodableValue(true));
  } else {
    result.notImplemented();
  }
}

void BrelixPlugin::GetBrelixDevice(host::MethodResult& result) {
  std::vector<CaptureDeviceInfo> devices;
  // Listed by the sampling device itself, which knows the device it holds open: the list stays
  // the same while sampling.
  if (!capture_.EnumerateCaptureDevices(devices)) {
    result.error("Oh Oh", "Oh Oh 2", host::EncodableValue(std::string()));
    return;
  }
  std::vector<std::string> usbIds;
  usb_.EnumerateUsbDevices(usbIds);
  host::EncodableList texts;
  for (auto& d : devices) {
    d.usbId = FindUsbId(d.name, usbIds);
    texts.emplace_back(ToJson(d));
  }
  result.success(host::EncodableValue(std::move(texts)));
  usb_.StartListening(&usbListener_);
}

void BrelixPlugin::StartSample(const host::EncodableValue& arguments, host::MethodResult& result) {
  const host::EncodableValue empty(std::string{});
  const auto* frequency = arguments.find("frequency");
  const auto* format = arguments.find("format");
  const auto* id = arguments.find("id");
  const auto* chs = arguments.find("chs");
  int32_t rate = 0, formatCode = 0, channels = 0;
  // Anything but four values of the right kinds and ranges starts nothing.
  if (!frequency || !format || !id || !chs || !frequency->asInt32(rate) || !format->asInt32(formatCode) ||
      !chs->asInt32(channels) || !id->is<std::string>() || rate <= 0 || channels <= 0 || formatCode < 0 ||
      formatCode > 3) {
    result.error(kStartFailed, "arguments is not correct", empty);
    return;
  }
  // A listener that runs already means sampling runs (or ran on after its device went away):
  // refused, and the running sampling is left as it is until "stopSample".
  if (!sampleListener_.StartDataListener()) {
    result.error(kStartFailed, "start data listener failed", empty);
    return;
  }
  bool started = false;
  try {
    started = capture_.StartCapture(*id->getIf<std::string>(), rate, channels, formatCode, &sampleListener_);
  } catch (...) {
    // Back to idle before the exception is answered.
    capture_.StopCapture();
    sampleListener_.StopDataListener();
    throw;
  }
  if (!started) {
    result.error(kStartFailed, capture_.LastErrorText(), empty);
    sampleListener_.StopDataListener();
    return;
  }
  result.success(host::EncodableValue(true));
}

}  // namespace brelix
