// The channel client against a small plug-in of the test's own on the other side of the host's
// messenger.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/brelix.h"
#include "app/model/method_channel_brelix.h"
#include "host/message_channel.h"
#include "host/method_channel.h"
#include "host/program/plugin_host.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane {
namespace {

using host::EncodableList;
using host::EncodableMap;
using host::EncodableValue;

const std::string kMic =
    "{\"id\":\"mic\", \"name\":\"Microphone\", \"sn\":\"\", \"prod\":\"\", \"manu\":\"\", \"usbId\":\"\", "
    "\"type\":0, \"dev\":1, \"chs\":1, \"freqs\":[8000,48000], \"formats\":[1,2,3] }";
// The text in parentheses is a descriptor whose digits 40000 and 40000 become the counts of the
// two channels. The usbId is escaped twice: four backslashes here are two in the JSON and one in
// the parsed record.
const std::string kAcc =
    "{\"id\":\"acc\", \"name\":\"Accelerometer (QV1001    1QV10014000040000261115)\", \"sn\":\"\", "
    "\"prod\":\"\", \"manu\":\"\", \"usbId\":\"USB\\\\VID_F0B2&PID_0A01\\\\QV1001\", \"type\":0, \"dev\":1, "
    "\"chs\":2, \"freqs\":[48000], \"formats\":[1,2,3] }";
// Valid JSON without the required id, so parsing throws instead of returning false as it does for
// broken text.
const std::string kNoId =
    "{\"name\":\"Broken\", \"sn\":\"\", \"prod\":\"\", \"manu\":\"\", \"type\":0, \"freqs\":[48000] }";

// One delivery to the sample callback, copied so that tests can look at it after the callback has
// returned.
struct Block {
  std::vector<int32_t> samples;
  int64_t chs;
  int64_t countPerCh;
};

// Joins both ends of the channels in one process. The client talks through the host's messenger,
// while pluginSide and blockSender use the plug-in's, and the host posts its tasks to the manual
// scheduler. A test therefore sets its answers, makes the call and runs the scheduler before it
// checks anything.
class BrelixClient : public ::testing::Test {
 protected:
  using Answer = std::function<void(const host::MethodCall&, host::MethodResult&)>;

  BrelixClient() {
    pluginSide.setMethodCallHandler([this](const host::MethodCall& call, std::unique_ptr<host::MethodResult> result) {
      // Recorded before the answer is looked up, so calls also holds the requests that end as not
      // implemented.
      calls.push_back(call);
      auto it = answers.find(call.method);
      if (it == answers.end()) {
        result->notImplemented();
      } else {
        it->second(call, *result);
      }
    });
  }
  ~BrelixClient() override {
    // Queued tasks may still refer to members of the fixture, so they run while those are alive.
    // The second run takes up whatever the shutdown itself has posted.
    scheduler.runPending();
    pluginHost.shutdown();
    scheduler.runPending();
  }

  void answerWith(const std::string& method, EncodableValue value) {
    // The value is captured by copy and the answer stays in place for repeated calls until the
    // same method is given another one or answers is cleared.
    answers[method] = [value](const host::MethodCall&, host::MethodResult& r) { r.success(value); };
  }
  void answerError(const std::string& method, const std::string& code, const std::string& message) {
    answers[method] = [code, message](const host::MethodCall&, host::MethodResult& r) {
      r.error(code, message, EncodableValue(std::string()));
    };
  }

  std::vector<BrelixDevice> listDevices() {
    std::vector<BrelixDevice> got;
    bool done = false;
    // The device callback writes to locals by reference, so it has to run before this method
    // returns. The scheduler run below sees to that, and done tells an empty list apart from an
    // answer that never came. Calling this also installs the change callback that fills changes.
    client.getBrelixDevices([this](const std::string& path, int change) { changes.emplace_back(path, change); },
                            [&](std::vector<BrelixDevice> devices) {
                              got = std::move(devices);
                              done = true;
                            });
    scheduler.runPending();
    EXPECT_TRUE(done);
    return got;
  }

  // Fills in just the id and the channels; the number of channels is what the client sends as chs.
  BrelixDevice deviceWith(size_t channelCount, std::string id = "acc") {
    BrelixDevice d;
    d.id = std::move(id);
    d.channels.assign(channelCount, BrelixChannel{});
    return d;
  }

  // Starts sampling and returns the plug-in's answer as the client saw it.
  bool start(const BrelixDevice& device, SampleParameter parameter = {SampleFormat::PCM24, 48000}) {
    // Two flags are needed because a refused start and a missing answer would both leave started
    // false.
    bool started = false;
    bool answered = false;
    client.startSample(
        device, parameter,
        [this](const std::vector<int32_t>& samples, int64_t chs, int64_t countPerCh) {
          // Samples have to arrive on the UI thread, whichever side sent them.
          EXPECT_TRUE(scheduler.onUiThread());
          blocks.push_back(Block{samples, chs, countPerCh});
        },
        [&](bool ok) {
          started = ok;
          answered = true;
        });
    scheduler.runPending();
    EXPECT_TRUE(answered);
    return started;
  }

  // Tests run the scheduler after sending and before they look at blocks.
  void sendBlock(EncodableValue message) { blockSender.send(message); }
  // The defaults describe two channels of two samples, which fits data of four values. Tests with
  // other sizes pass their own figures.
  static EncodableValue block(EncodableValue data, int32_t chs = 2, int32_t countPerCh = 2) {
    return EncodableValue(EncodableMap{{EncodableValue("chs"), EncodableValue(chs)},
                                       {EncodableValue("countPerCh"), EncodableValue(countPerCh)},
                                       {EncodableValue("data"), std::move(data)}});
  }
  static EncodableValue samples(std::vector<int32_t> values) { return EncodableValue(std::move(values)); }

  // The order of these members matters. The host's task runner uses the scheduler, and the
  // channels and the client are built from the host, so each must be declared after what it uses.
  // Destruction runs the other way round, which takes the client down before the host and the host
  // before the scheduler.
  testing::ManualScheduler scheduler;
  host::PluginHost pluginHost{[this](std::function<void()> task) { scheduler.post(std::move(task)); }};
  host::MethodChannel pluginSide{pluginHost.pluginMessenger(), "brelix"};
  host::MessageChannel blockSender{pluginHost.pluginMessenger(), "digital_data"};
  std::map<std::string, Answer> answers;
  std::vector<host::MethodCall> calls;
  MethodChannelBrelix client{pluginHost.messenger()};
  std::vector<std::pair<std::string, int>> changes;
  std::vector<Block> blocks;
};

TEST_F(BrelixClient, ListsTheDevicesOfTheReplyInOrder) {
  answerWith("getBrelixDevice", EncodableValue(EncodableList{EncodableValue(kMic), EncodableValue(kAcc)}));
  auto devices = listDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].id, "mic");
  EXPECT_EQ(devices[1].id, "acc");
  // The reply says type 0 for both devices, as that number is the kind of input. Sensor comes from
  // the descriptor in the name.
  EXPECT_EQ(devices[1].type, DeviceType::Sensor);
  EXPECT_EQ(devices[1].channels, (std::vector<BrelixChannel>{{40000, 1.0, "m/s^2"}, {40000, 1.0, "m/s^2"}}));
  EXPECT_EQ(devices[1].usbId, "USB\\VID_F0B2&PID_0A01\\QV1001");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "getBrelixDevice");
  EXPECT_TRUE(calls[0].arguments.isNull());
}

// The cases separate two kinds of bad entry. Text that cannot be parsed is passed over, so mic and
// acc both survive around it. A record without an id, or an entry that is not text, ends the list
// there: mic is kept and acc, which follows, is lost.
TEST_F(BrelixClient, ListingSkipsTextsThatAreNoJsonAndStopsAtAHardFailure) {
  struct Case {
    const char* what;
    EncodableList reply;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"no JSON in the middle",
       {EncodableValue(kMic), EncodableValue("{broken"), EncodableValue(kAcc)},
       {"mic", "acc"}},
      {"a missing id ends the list", {EncodableValue(kMic), EncodableValue(kNoId), EncodableValue(kAcc)}, {"mic"}},
      {"an entry that is no text ends it",
       {EncodableValue(kMic), EncodableValue(int32_t{7}), EncodableValue(kAcc)},
       {"mic"}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    answerWith("getBrelixDevice", EncodableValue(c.reply));
    std::vector<std::string> ids;
    for (const auto& d : listDevices()) ids.push_back(d.id);
    EXPECT_EQ(ids, c.ids) << c.what;
  }
}

// The caller cannot tell these outcomes from a machine without devices, but it does get an answer
// each time, since listDevices checks that its callback ran.
TEST_F(BrelixClient, NullOrFailedListingGivesNoDevices) {
  answerWith("getBrelixDevice", EncodableValue());
  EXPECT_TRUE(listDevices().empty());
  answerError("getBrelixDevice", "Oh Oh", "Oh Oh 2");
  EXPECT_TRUE(listDevices().empty());
  answerWith("getBrelixDevice", EncodableValue(kMic));  // a text, not a list
  EXPECT_TRUE(listDevices().empty());
  answers.clear();  // not implemented
  EXPECT_TRUE(listDevices().empty());
}

TEST_F(BrelixClient, PlugAndRemovalCallsReachTheChangeCallback) {
  answerWith("getBrelixDevice", EncodableValue(EncodableList{}));
  // The change callback is handed over with a listing, so one has to be made before any plug or
  // removal call can reach it.
  listDevices();
  std::vector<EncodableValue> replies;
  auto call = [&](const char* method, EncodableValue argument) {
    pluginSide.invokeMethod(method, argument,
                            std::make_unique<host::MethodResultFunctions>(
                                [&](const EncodableValue& v) { replies.push_back(v); }, nullptr, nullptr));
  };
  call("devicePlugin", EncodableValue("\\\\?\\USB#VID_F0B2&PID_0A01#QV1001"));
  call("deviceRemoved", EncodableValue("P2"));
  // An unknown method and an argument that is not text both leave changes alone, yet they are
  // answered with 0 like the two valid calls, which makes four replies in all.
  call("somethingElse", EncodableValue("P3"));
  call("devicePlugin", EncodableValue(int32_t{5}));
  scheduler.runPending();
  EXPECT_EQ(changes,
            (std::vector<std::pair<std::string, int>>{{"\\\\?\\USB#VID_F0B2&PID_0A01#QV1001", 1}, {"P2", -1}}));
  EXPECT_EQ(replies, std::vector<EncodableValue>(4, EncodableValue(int32_t{0})));
}

TEST_F(BrelixClient, LaterListingReplacesTheChangeCallback) {
  answerWith("getBrelixDevice", EncodableValue(EncodableList{}));
  std::vector<std::string> first;
  // The null device callback shows that a caller may ask for change notices without wanting the
  // list.
  client.getBrelixDevices([&](const std::string& p, int) { first.push_back(p); }, nullptr);
  scheduler.runPending();
  listDevices();
  pluginSide.invokeMethod("devicePlugin", EncodableValue("P"));
  scheduler.runPending();
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(BrelixClient, StartSendsFormatRateChannelsAndId) {
  answerWith("startSample", EncodableValue(true));
  EXPECT_TRUE(start(deviceWith(2, "sim-accelerometer"), {SampleFormat::PCM24, 48000}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "startSample");
  // PCM24 travels as the number 2, and chs is the size of the device's channel list, not a
  // separate setting.
  EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap{
                                    {EncodableValue("format"), EncodableValue(int32_t{2})},
                                    {EncodableValue("frequency"), EncodableValue(int32_t{48000})},
                                    {EncodableValue("chs"), EncodableValue(int32_t{2})},
                                    {EncodableValue("id"), EncodableValue("sim-accelerometer")},
                                }));
}

// Follow the skip counter. The block of ones is the first; the text is no map and leaves the count
// alone; the block with null data is the second, since blocks are counted before their data is
// examined. Delivery thus begins with 3, -3, 4, -4.
TEST_F(BrelixClient, DataCallbackGetsEveryBlockAfterTheFirstTwo) {
  answerWith("startSample", EncodableValue(true));
  ASSERT_TRUE(start(deviceWith(2)));
  sendBlock(block(samples({1, 1, 1, 1})));
  sendBlock(EncodableValue("not a map: does not count"));
  sendBlock(block(EncodableValue()));  // dropped whatever it holds
  sendBlock(block(samples({3, -3, 4, -4})));
  // A plain list may mix 32-bit and 64-bit integers; both end up as int32 samples.
  sendBlock(block(EncodableValue(
      EncodableList{EncodableValue(5), EncodableValue(int64_t{-5}), EncodableValue(6), EncodableValue(-6)})));
  // One bad element discards the whole block, so the callback never sees the 7 that came before
  // it.
  sendBlock(block(EncodableValue(EncodableList{EncodableValue(7), EncodableValue("x")})));  // abandoned
  sendBlock(EncodableValue(EncodableMap{{EncodableValue("data"), samples({8})}}));          // keys missing
  sendBlock(block(EncodableValue("no list")));                                              // ignored
  sendBlock(block(samples({9, 10}), 1, 2));
  scheduler.runPending();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].samples, (std::vector<int32_t>{3, -3, 4, -4}));
  EXPECT_EQ(blocks[0].chs, 2);
  EXPECT_EQ(blocks[0].countPerCh, 2);
  EXPECT_EQ(blocks[1].samples, (std::vector<int32_t>{5, -5, 6, -6}));
  EXPECT_EQ(blocks[2].samples, (std::vector<int32_t>{9, 10}));
  EXPECT_EQ(blocks[2].chs, 1);
}

// The counter belongs to a start, not to the client. Of 0, 1, 2 only 2 arrives, and of 10, 11, 12
// only 12. Were the count carried over, the second run would deliver all three of its blocks and
// make four in total.
TEST_F(BrelixClient, EachStartSkipsTwoBlocksAgain) {
  answerWith("startSample", EncodableValue(true));
  ASSERT_TRUE(start(deviceWith(1)));
  for (int32_t i = 0; i < 3; ++i) sendBlock(block(samples({i}), 1, 1));
  scheduler.runPending();
  ASSERT_TRUE(start(deviceWith(1)));
  for (int32_t i = 10; i < 13; ++i) sendBlock(block(samples({i}), 1, 1));
  scheduler.runPending();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].samples, std::vector<int32_t>{2});
  EXPECT_EQ(blocks[1].samples, std::vector<int32_t>{12});
}

TEST_F(BrelixClient, StartRightAfterAStopKeepsItsBlocks) {
  // The stop's answer arrives after the new start: it must not take the new start's handler.
  answerWith("startSample", EncodableValue(true));
  answerWith("stopSample", EncodableValue(true));
  ASSERT_TRUE(start(deviceWith(1)));
  bool stopped = false;
  // The scheduler is deliberately not run here. The stop is still waiting when the next start is
  // made, and both are settled by the run inside start.
  client.stopSample([&] { stopped = true; }, [](const ChannelError&) { ADD_FAILURE(); });
  ASSERT_TRUE(start(deviceWith(1)));
  EXPECT_TRUE(stopped);
  for (int32_t i = 0; i < 3; ++i) sendBlock(block(samples({i}), 1, 1));
  scheduler.runPending();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].samples, std::vector<int32_t>{2});
}

TEST_F(BrelixClient, FailedStartAnswersFalseAndKeepsTheHandlerUntilStop) {
  answerError("startSample", "Start sample failed", "No device found with required guid for acc");
  EXPECT_FALSE(start(deviceWith(2)));
  // The two-block skip applies after a failed start as well, so three blocks leave one delivery.
  for (int32_t i = 0; i < 3; ++i) sendBlock(block(samples({i}), 1, 1));
  scheduler.runPending();
  EXPECT_EQ(blocks.size(), 1u) << "the handler stays installed after a failed start";

  answerWith("stopSample", EncodableValue(true));
  bool stopped = false;
  client.stopSample([&] { stopped = true; }, [](const ChannelError&) { ADD_FAILURE(); });
  scheduler.runPending();
  EXPECT_TRUE(stopped);
  // A single block is enough here: the skip was used up above, so a handler still in place would
  // pass 99 on at once.
  sendBlock(block(samples({99}), 1, 1));
  scheduler.runPending();
  EXPECT_EQ(blocks.size(), 1u) << "no block reaches the callback after the stop";
}

// Only a boolean true counts as started. The integer 1 and the text "true" are not converted, and
// null or an unimplemented method gives false too.
TEST_F(BrelixClient, StartAnswersOtherThanTrueAreFalse) {
  for (EncodableValue reply :
       {EncodableValue(false), EncodableValue(), EncodableValue(int32_t{1}), EncodableValue("true")}) {
    answerWith("startSample", reply);
    EXPECT_FALSE(start(deviceWith(1))) << host::kindName(reply);
  }
  answers.clear();
  EXPECT_FALSE(start(deviceWith(1))) << "not implemented";
}

// The client answers false by itself without asking the plug-in, which is why calls stays empty
// although a positive answer is prepared.
TEST_F(BrelixClient, DeviceWithoutChannelsIsNotStarted) {
  answerWith("startSample", EncodableValue(true));
  EXPECT_FALSE(start(deviceWith(0)));
  EXPECT_TRUE(calls.empty());
}

// A stop that fails changes nothing: sampling may still be running on the other side, so blocks
// keep flowing. Of the three sent, two are skipped and one arrives.
TEST_F(BrelixClient, FailedStopReachesTheCallerAndKeepsTheHandler) {
  answerWith("startSample", EncodableValue(true));
  ASSERT_TRUE(start(deviceWith(1)));
  answerError("stopSample", "busy", "try again");
  std::optional<ChannelError> failure;
  client.stopSample([] { ADD_FAILURE(); }, [&](const ChannelError& e) { failure = e; });
  scheduler.runPending();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "busy");
  EXPECT_EQ(failure->message, "try again");
  for (int32_t i = 0; i < 3; ++i) sendBlock(block(samples({i}), 1, 1));
  scheduler.runPending();
  EXPECT_EQ(blocks.size(), 1u);
}

// A null reply is a valid answer meaning no version, while a number is reported as badReply, a
// different kind from an error the plug-in raised itself. Each ask reaches exactly one of the two
// callbacks, giving two versions and two failures.
TEST_F(BrelixClient, PlatformVersionIsTheTextOrNothingAndFailuresPassOn) {
  std::vector<std::optional<std::string>> versions;
  std::vector<ChannelError> failures;
  auto ask = [&] {
    client.getPlatformVersion([&](std::optional<std::string> v) { versions.push_back(v); },
                              [&](const ChannelError& e) { failures.push_back(e); });
    scheduler.runPending();
  };
  answerWith("getPlatformVersion", EncodableValue("Linux 6.1"));
  ask();
  answerWith("getPlatformVersion", EncodableValue());
  ask();
  answerError("getPlatformVersion", "E", "no version");
  ask();
  answerWith("getPlatformVersion", EncodableValue(int32_t{10}));
  ask();
  EXPECT_EQ(versions, (std::vector<std::optional<std::string>>{"Linux 6.1", std::nullopt}));
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].kind, ChannelError::Kind::error);
  EXPECT_EQ(failures[0].message, "no version");
  EXPECT_EQ(failures[1].kind, ChannelError::Kind::badReply);
}

// There is no failure callback for this call, so each outcome is turned into text. A null reply
// has fixed wording, and an error is written as code, message and details; the last part is blank
// because answerError sends an empty string.
TEST_F(BrelixClient, DebugTextIsTheReplyOrWhatWentWrong) {
  std::vector<std::string> texts;
  auto ask = [&] {
    client.getAllAudioInputAndUsbDevices([&](std::string t) { texts.push_back(std::move(t)); });
    scheduler.runPending();
  };
  ask();  // the plug-in does not implement it
  answerWith("getAllAudioInputAndUsbDevices", EncodableValue());
  ask();
  answerWith("getAllAudioInputAndUsbDevices", EncodableValue("two devices"));
  ask();
  answerError("getAllAudioInputAndUsbDevices", "E", "failed");
  ask();
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "No implementation found for method getAllAudioInputAndUsbDevices on channel brelix",
                       "Error Occured", "two devices", "Error(E, failed, )"}));
}

// Not made with the interface's token.
class ImpostorPlatform : public BrelixPlatform {
 public:
  ImpostorPlatform() : BrelixPlatform(&otherToken) {}
  void getPlatformVersion(VersionCallback, FailureCallback) override {}
  void getBrelixDevices(DeviceChangeCallback, DevicesCallback) override {}
  void startSample(const BrelixDevice&, const SampleParameter&, SampleDataCallback, StartedCallback) override {}
  void stopSample(StoppedCallback, FailureCallback) override {}
  void getAllAudioInputAndUsbDevices(TextCallback) override {}
  // Handed to the base by address. As an object of its own it has an address different from the
  // interface's token, so setInstance can tell the two apart.
  static inline const char otherToken = 0;
};

TEST_F(BrelixClient, FacadeForwardsToTheVerifiedInstance) {
  EXPECT_THROW(BrelixPlatform::setInstance(std::make_shared<ImpostorPlatform>()), std::invalid_argument);
  // The instance is held statically and shared across tests, so it would outlive this fixture's
  // host if it were left in place.
  BrelixPlatform::setInstance(std::make_shared<MethodChannelBrelix>(pluginHost.messenger()));
  answerWith("getPlatformVersion", EncodableValue("v1"));
  std::optional<std::string> version;
  Brelix().getPlatformVersion([&](std::optional<std::string> v) { version = v; });
  scheduler.runPending();
  EXPECT_EQ(version, "v1");
  BrelixPlatform::setDefaultMessenger(host::BinaryMessenger());  // nothing left pointing at this host
}

}  // namespace
}  // namespace quorvane
