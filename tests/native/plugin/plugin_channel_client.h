/*
 * Plays the program's side of the plug-in's channels so that a test can make calls and look at
 * what comes back. A call is sent through the host's messenger, and the UI scheduler is then
 * pumped until one of the result callbacks has filled the answer. Traffic in the other direction
 * is recorded by handlers into public members that the test reads. The handlers are installed on
 * request, before the traffic a test wants to see, and they capture this object, so it must
 * outlive their use.
 */
#pragma once
// The program's end of the plug-in's channels, for tests: calls on "brelix" with their answers,
// the plug-in's own calls on "brelix", and the blocks on "digital_data", all on the UI thread.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/message_channel.h"
#include "host/method_channel.h"
#include "host/program/plugin_host.h"
#include "tests/support/manual_scheduler.h"

namespace brelix::testing {

// kind tells which fields count: value after success, code, message and details after an error. It
// stays none while no callback has run.
struct Answer {
  enum class Kind { none, success, error, notImplemented } kind = Kind::none;
  host::EncodableValue value;
  std::string code, message;
  host::EncodableValue details;
};

// The numbers and samples are filled in only for a well-formed message; otherwise they keep their
// zeros and the empty vector.
struct Block {
  int32_t chs = 0;
  int32_t countPerCh = 0;
  std::vector<int32_t> data;
  bool onUiThread = false;
  bool wellFormed = false;
};

class PluginChannelClient {
 public:
  explicit PluginChannelClient(quorvane::testing::ManualScheduler& ui, host::PluginHost& pluginHost)
      : ui_(ui), pluginHost_(pluginHost) {}

  Answer call(const std::string& method, const host::EncodableValue& arguments = host::EncodableValue()) {
    // Shared with the three callbacks, so one that runs after the wait has given up still writes
    // to live memory.
    auto answer = std::make_shared<Answer>();
    host::MethodChannel channel(pluginHost_.messenger(), "brelix");
    channel.invokeMethod(
        method, arguments,
        std::make_unique<host::MethodResultFunctions>(
            [answer](const host::EncodableValue& v) {
              answer->kind = Answer::Kind::success;
              answer->value = v;
            },
            [answer](const std::string& code, const std::string& message, const host::EncodableValue& d) {
              answer->kind = Answer::Kind::error;
              answer->code = code;
              answer->message = message;
              answer->details = d;
            },
            [answer] { answer->kind = Answer::Kind::notImplemented; }));
    // When the wait fails, the test is marked as failed but goes on, and the caller gets an answer
    // of kind none.
    EXPECT_TRUE(ui_.pumpUntil([&] { return answer->kind != Answer::Kind::none; })) << method;
    return *answer;
  }

  // Installs the program's handler for the plug-in's own calls on "brelix".
  void listenToPluginCalls() {
    host::MethodChannel channel(pluginHost_.messenger(), "brelix");
    channel.setMethodCallHandler([this](const host::MethodCall& call, std::unique_ptr<host::MethodResult> result) {
      const auto* path = call.arguments.getIf<std::string>();
      pluginCalls.emplace_back(call.method, path ? *path : std::string("<not a text>"));
      // Latches: one call off the UI thread leaves the flag false, whatever follows.
      pluginCallsOnUi = pluginCallsOnUi && ui_.onUiThread();
      result->success(host::EncodableValue(0));
    });
  }

  // Installs the program's handler for the sample blocks on "digital_data".
  void listenToBlocks() {
    host::MessageChannel data(pluginHost_.messenger(), "digital_data");
    data.setMessageHandler([this](const host::EncodableValue& message, host::MessageChannel::Reply) {
      Block b;
      b.onUiThread = ui_.onUiThread();
      const auto* chs = message.find("chs");
      const auto* count = message.find("countPerCh");
      const auto* values = message.find("data");
      const auto* map = message.getIf<host::EncodableMap>();
      // The tests for null come before the type checks that dereference. Exactly three keys are
      // accepted, and a number sent as a 64-bit integer does not count as int32_t.
      b.wellFormed = map && map->size() == 3 && chs && chs->is<int32_t>() && count && count->is<int32_t>() && values &&
                     values->is<std::vector<int32_t>>();
      if (b.wellFormed) {
        b.chs = *chs->getIf<int32_t>();
        b.countPerCh = *count->getIf<int32_t>();
        b.data = *values->getIf<std::vector<int32_t>>();
      }
      // Malformed blocks are stored too, so their number and order stay visible to the test.
      blocks.push_back(std::move(b));
    });
  }

  std::vector<std::pair<std::string, std::string>> pluginCalls;
  bool pluginCallsOnUi = true;
  std::vector<Block> blocks;

 private:
  quorvane::testing::ManualScheduler& ui_;
  host::PluginHost& pluginHost_;
};

// Builds the argument map for a start call with the numbers as int32_t values. It is inline
// because the header may be included in more than one source file.
inline host::EncodableValue startArguments(int32_t frequency, int32_t format, const std::string& id, int32_t chs) {
  host::EncodableMap m;
  m[host::EncodableValue("frequency")] = host::EncodableValue(frequency);
  m[host::EncodableValue("format")] = host::EncodableValue(format);
  m[host::EncodableValue("id")] = host::EncodableValue(id);
  m[host::EncodableValue("chs")] = host::EncodableValue(chs);
  return host::EncodableValue(std::move(m));
}

}  // namespace brelix::testing
