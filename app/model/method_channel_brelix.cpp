/*
 * Carries the platform calls over a method channel and receives sample blocks over a message
 * channel. Each call wraps its callbacks with resultOf, which turns both kinds of channel failure
 * into one ChannelError, and the answer's kind is checked before it reaches the caller.
 * startSample installs a block handler that feeds handleBlock, and stopSample takes it away once
 * the stop has succeeded. The two share a count of starts, so that a late stop cannot silence a
 * newer capture.
 */
#include "app/model/method_channel_brelix.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

namespace quorvane {
namespace {

using host::EncodableList;
using host::EncodableMap;
using host::EncodableValue;

// Every call's answer goes to exactly one of these.
std::unique_ptr<host::MethodResult> resultOf(std::string method, std::function<void(const EncodableValue&)> onValue,
                                             std::function<void(const ChannelError&)> onError) {
  // Held by shared pointer because the error and the not-implemented callbacks both need the one
  // onError, which is moved in only once.
  auto failed = std::make_shared<std::function<void(const ChannelError&)>>(std::move(onError));
  return std::make_unique<host::MethodResultFunctions>(
      std::move(onValue),
      [method, failed](const std::string& code, const std::string& message, const EncodableValue& details) {
        (*failed)(ChannelError{ChannelError::Kind::error, method, code, message, details});
      },
      [method, failed] {
        (*failed)(ChannelError{ChannelError::Kind::notImplemented, method, {}, {}, {}});
      });
}

// For an answer that arrived but holds the wrong kind of value. Code and details stay empty, as
// the channel itself reported no error.
ChannelError badReply(const std::string& method, const EncodableValue& value, const char* expected) {
  return ChannelError{ChannelError::Kind::badReply,
                      method,
                      {},
                      std::string("expected ") + expected + ", got " + host::kindName(value),
                      {}};
}

// The integer kind the standard codec gives a number: 32 bits when it fits.
EncodableValue integerValue(int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    return EncodableValue(static_cast<int32_t>(value));
  }
  return EncodableValue(value);
}

// Reads as much of the list as it can. Null gives no devices, and so does a reply that is no list,
// which is also logged. An entry that is not a text, or whose decoding throws, ends the list but
// keeps the devices before it: with a bad third entry of five, the first two are returned.
std::vector<BrelixDevice> devicesOf(const EncodableValue& reply) {
  std::vector<BrelixDevice> devices;
  if (reply.isNull()) return devices;
  const auto* texts = reply.getIf<EncodableList>();
  if (!texts) {
    std::fprintf(stderr, "device list: expected a list, got %s\n", host::kindName(reply));
    return devices;
  }
  for (const EncodableValue& element : *texts) {
    const auto* text = element.getIf<std::string>();
    if (!text) {
      std::fprintf(stderr, "device list ends early: an entry is %s, not a text\n", host::kindName(element));
      break;
    }
    BrelixDevice device;
    try {
      // An entry for which fromJson answers false is left out without a log line, and the loop
      // goes on to the next.
      if (device.fromJson(*text)) devices.push_back(std::move(device));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "device list ends early: %s\n", e.what());
      break;
    }
  }
  return devices;
}

// The state of one capture. startSample makes a new one each time, so the skip count begins again
// with every start.
struct SampleContext {
  SampleDataCallback onData;
  int skip = 2;  // the first blocks after a start carry what the device buffered before it
};

// Brings one message into the 32-bit form onData takes. A message that lacks a field or holds a
// wrong kind is dropped whole, without a call to onData.
void handleBlock(SampleContext& context, const EncodableValue& message) {
  if (!message.is<EncodableMap>()) return;
  // Counted before the fields are looked at, so a map with missing fields uses up a skip, while a
  // message that is no map does not.
  if (context.skip > 0) {
    --context.skip;
    return;
  }
  const EncodableValue* data = message.find("data");
  const EncodableValue* chs = message.find("chs");
  const EncodableValue* countPerCh = message.find("countPerCh");
  if (!data || !chs || !countPerCh) return;
  int64_t channelCount = 0;
  int64_t perChannel = 0;
  if (!chs->asInt64(channelCount) || !countPerCh->asInt64(perChannel)) return;
  if (!context.onData) return;

  // Samples that already are 32 bits wide go on without a copy; the two other encodings below are
  // converted first.
  if (const auto* samples = data->getIf<std::vector<int32_t>>()) {
    context.onData(*samples, channelCount, perChannel);
    return;
  }
  std::vector<int32_t> copy;
  if (const auto* wide = data->getIf<std::vector<int64_t>>()) {
    copy.reserve(wide->size());
    for (int64_t v : *wide) {
      // One value outside 32 bits, such as 2147483648, drops the whole block. Narrowing it would
      // turn it into a false sample, and leaving it out would shift the samples after it to other
      // channels or times.
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return;
      copy.push_back(static_cast<int32_t>(v));
    }
  } else if (const auto* values = data->getIf<EncodableList>()) {
    copy.reserve(values->size());
    for (const EncodableValue& v : *values) {
      int32_t sample = 0;
      if (!v.asInt32(sample)) return;
      copy.push_back(sample);
    }
  } else {
    return;
  }
  context.onData(copy, channelCount, perChannel);
}

}  // namespace

MethodChannelBrelix::MethodChannelBrelix(host::BinaryMessenger messenger)
    : BrelixPlatform(&_token), methodChannel_(messenger, "brelix"), messageChannel_(messenger, "digital_data") {}

// A null answer counts as success without a version. An answer of any other kind than a text goes
// to onFailure, just as a channel error does.
void MethodChannelBrelix::getPlatformVersion(VersionCallback onVersion, FailureCallback onFailure) {
  auto failed = [onFailure](const ChannelError& error) {
    if (onFailure) onFailure(error);
  };
  methodChannel_.invokeMethod("getPlatformVersion", EncodableValue(),
                              resultOf(
                                  "getPlatformVersion",
                                  [onVersion, failed](const EncodableValue& value) {
                                    if (value.isNull()) {
                                      if (onVersion) onVersion(std::nullopt);
                                    } else if (const auto* text = value.getIf<std::string>()) {
                                      if (onVersion) onVersion(*text);
                                    } else {
                                      failed(badReply("getPlatformVersion", value, "a text"));
                                    }
                                  },
                                  failed));
}

// A failed call is logged and delivered as an empty list, so onDevices is told either way but
// cannot tell a failure from having no devices.
void MethodChannelBrelix::getBrelixDevices(DeviceChangeCallback onChange, DevicesCallback onDevices) {
  // Set before the list is asked for, so a device plugged in or removed while the answer is
  // pending can still be reported.
  methodChannel_.setMethodCallHandler(
      [onChange](const host::MethodCall& call, std::unique_ptr<host::MethodResult> result) {
        const auto* path = call.arguments.getIf<std::string>();
        if (path && onChange) {
          if (call.method == "devicePlugin") {
            onChange(*path, 1);
          } else if (call.method == "deviceRemoved") {
            onChange(*path, -1);
          }
        }
        // Every incoming call is answered, also one with an unknown method or without a path, so
        // the sender is not left waiting.
        result->success(EncodableValue(int32_t{0}));
      });
  auto deliver = [onDevices](std::vector<BrelixDevice> devices) {
    if (onDevices) onDevices(std::move(devices));
  };
  methodChannel_.invokeMethod(
      "getBrelixDevice", EncodableValue(),
      resultOf(
          "getBrelixDevice", [deliver](const EncodableValue& value) { deliver(devicesOf(value)); },
          [deliver](const ChannelError& error) {
            std::fprintf(stderr, "device list is empty: %s\n", error.toString().c_str());
            deliver({});
          }));
}

void MethodChannelBrelix::startSample(const BrelixDevice& device, const SampleParameter& parameter,
                                      SampleDataCallback onData, StartedCallback onStarted) {
  auto answer = [onStarted](bool started) {
    if (onStarted) onStarted(started);
  };
  // A device without channels has nothing to capture; the plug-in would open it with none.
  if (device.channels.empty()) {
    answer(false);
    return;
  }
  // Raised before the new handler goes in, so that a stop still waiting for its answer sees that a
  // newer start has taken over the channel. The number is never lowered.
  ++*starts_;
  auto context = std::make_shared<SampleContext>();
  context->onData = std::move(onData);
  // Installed before the start is requested, so the first blocks meet this handler and its skip
  // count. The lambda shares ownership of the context, which therefore lives as long as the
  // handler does.
  messageChannel_.setMessageHandler([context](const EncodableValue& message, host::MessageChannel::Reply reply) {
    handleBlock(*context, message);
    if (reply) reply(EncodableValue(int32_t{0}));
  });

  EncodableMap arguments{
      {EncodableValue("format"), integerValue(enumPosition(parameter.format))},
      {EncodableValue("frequency"), integerValue(parameter.frequency)},
      {EncodableValue("chs"), integerValue(static_cast<int64_t>(device.channels.size()))},
      {EncodableValue("id"), EncodableValue(device.id)},
  };
  methodChannel_.invokeMethod("startSample", EncodableValue(std::move(arguments)),
                              resultOf(
                                  "startSample",
                                  [answer](const EncodableValue& value) {
                                    // Only a true from the plug-in counts as started; null or
                                    // another kind of value is taken as false.
                                    const bool* started = value.getIf<bool>();
                                    answer(started && *started);
                                  },
                                  [answer](const ChannelError& error) {
                                    std::fprintf(stderr, "sampling did not start: %s\n", error.toString().c_str());
                                    answer(false);
                                  }));
}

void MethodChannelBrelix::stopSample(StoppedCallback onStopped, FailureCallback onFailure) {
  // The answer's callback takes a copy of the channel and a share of the counter instead of this,
  // so it does not reach into this object when it runs later.
  host::MessageChannel blocks = messageChannel_;
  methodChannel_.invokeMethod("stopSample", EncodableValue(),
                              resultOf(
                                  "stopSample",
                                  [blocks, onStopped, starts = starts_, seen = *starts_](const EncodableValue&) {
                                    // Clears the handler only if no start came after this stop was
                                    // requested. Say the first start makes the count 1 and the
                                    // stop remembers 1; if a second start makes it 2 before the
                                    // answer comes, 2 differs from 1 and the new handler stays.
                                    if (*starts == seen) blocks.setMessageHandler(nullptr);
                                    if (onStopped) onStopped();
                                  },
                                  [onFailure](const ChannelError& error) {
                                    if (onFailure) onFailure(error);
                                  }));
}

// There is no failure callback here: a null answer, a wrong kind and a channel error each reach
// onText as a message, in the same place as the device text.
void MethodChannelBrelix::getAllAudioInputAndUsbDevices(TextCallback onText) {
  auto deliver = [onText](std::string text) {
    if (onText) onText(std::move(text));
  };
  const std::string method = "getAllAudioInputAndUsbDevices";
  methodChannel_.invokeMethod(method, EncodableValue(),
                              resultOf(
                                  method,
                                  [deliver, method](const EncodableValue& value) {
                                    if (value.isNull()) {
                                      deliver("Error Occured");
                                    } else if (const auto* text = value.getIf<std::string>()) {
                                      deliver(*text);
                                    } else {
                                      deliver(badReply(method, value, "a text").toString());
                                    }
                                  },
                                  [deliver](const ChannelError& error) { deliver(error.toString()); }));
}

}  // namespace quorvane
