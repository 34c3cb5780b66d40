/*
 * Tests the messaging between a program and its plug-ins with both ends in one process. Most tests
 * open one channel on messenger() and another of the same name on pluginMessenger(), send from one
 * end and check what the handler or the reply callback at the other end saw. Delivery goes through
 * a scheduler that the test pumps by hand, so the state before and after runPending() can be
 * checked separately. The last tests bypass the channel classes and call the C function table with
 * handles whose messenger is already gone or is being destroyed on another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "host/message_channel.h"
#include "host/method_channel.h"
#include "host/plugin_registrar.h"
#include "host/program/host_messenger.h"
#include "host/program/plugin_host.h"
#include "host/program/plugin_library.h"
#include "tests/support/manual_scheduler.h"

namespace host {
namespace {

using quorvane::testing::ManualScheduler;

// The scheduler is declared before the host, so it is built first and destroyed last. The host's
// posting lambda reaches it through this and must not outlive it.
class MessengerTest : public ::testing::Test {
 protected:
  // Delivers whatever the test left queued, closes the host, then pumps again for tasks posted
  // during the shutdown. One test has already called shutdown() itself, so a second call must do
  // no harm.
  void TearDown() override {
    scheduler.runPending();
    pluginHost.shutdown();
    scheduler.runPending();
  }
  ManualScheduler scheduler;
  PluginHost pluginHost{[this](std::function<void()> task) { scheduler.post(std::move(task)); }};
};

// Each call carries its loop index, so received[i] == i shows at once that no call was lost,
// doubled or reordered. The handler fills received without a lock, which is only correct if it
// runs on the thread that pumps.
TEST_F(MessengerTest, CallsFromAWorkerThreadArriveOnTheUiThreadInOrder) {
  MethodChannel channel(pluginHost.messenger(), "brelix");
  std::vector<int32_t> received;
  bool allOnUiThread = true;
  channel.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    allOnUiThread = allOnUiThread && scheduler.onUiThread();
    int32_t n = 0;
    EXPECT_EQ(call.method, "devicePlugin");
    EXPECT_TRUE(call.arguments.asInt32(n));
    received.push_back(n);
    result->success();
  });
  std::thread worker([&] {
    // The channel object is created on the worker too, so construction away from the UI thread is
    // covered along with sending.
    MethodChannel fromWorker(pluginHost.pluginMessenger(), "brelix");
    for (int32_t i = 0; i < 500; ++i) fromWorker.invokeMethod("devicePlugin", EncodableValue(i));
  });
  // Joining before the pump guarantees that all 500 calls are queued by then. It also makes the
  // later reads of received free of races.
  worker.join();
  EXPECT_TRUE(received.empty()) << "nothing may run before the UI thread pumps";
  scheduler.runPending();
  // Stops the test on a wrong size, because the loop below indexes the vector up to 499.
  ASSERT_EQ(received.size(), 500u);
  for (int32_t i = 0; i < 500; ++i) EXPECT_EQ(received[static_cast<size_t>(i)], i);
  EXPECT_TRUE(allOnUiThread);
}

// Queues 100 messages of 1000 integers each while nothing is pumped, so a queue with a small fixed
// limit would show up here as well.
TEST_F(MessengerTest, SendFromAWorkerNeverBlocksWhileTheUiThreadIsBusy) {
  MessageChannel channel(pluginHost.messenger(), "digital_data");
  MessageChannel fromPlugin(pluginHost.pluginMessenger(), "digital_data");
  int count = 0;
  channel.setMessageHandler([&](const EncodableValue&, MessageChannel::Reply) { ++count; });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) fromPlugin.send(EncodableValue(std::vector<int32_t>(1000, i)));
    done = true;
  });
  // If send() waited for delivery, this join would never return: the failure would be a hang, not
  // a failed expectation.
  worker.join();  // the UI thread has pumped nothing: the sender must still have finished
  EXPECT_TRUE(done);
  scheduler.runPending();
  EXPECT_EQ(count, 100);
}

// The handler answers three times on one result, and only the first answer may travel back. All
// three callbacks of the caller raise the same counter, so a late error or a second success would
// make it 2.
TEST_F(MessengerTest, ReplyArrivesLaterAndExactlyOnce) {
  MethodChannel channel(pluginHost.pluginMessenger(), "brelix");
  MethodChannel caller(pluginHost.messenger(), "brelix");
  channel.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
    result->success(EncodableValue("first"));
    result->error("late", "must be ignored");
    result->success(EncodableValue("second"));
  });
  int answers = 0;
  EncodableValue got;
  // Stays true until invokeMethod() has returned. An answer delivered from inside the call would
  // therefore trip the check in the success callback.
  bool insideCall = true;
  caller.invokeMethod(
      "getPlatformVersion", EncodableValue(),
      std::make_unique<MethodResultFunctions>(
          [&](const EncodableValue& v) {
            EXPECT_FALSE(insideCall);
            ++answers;
            got = v;
          },
          [&](const std::string&, const std::string&, const EncodableValue&) { ++answers; }, [&] { ++answers; }));
  insideCall = false;
  EXPECT_EQ(answers, 0);
  // A single pump has to carry the call to the handler and the answer back to the caller.
  scheduler.runPending();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(got, EncodableValue("first"));
}

TEST_F(MessengerTest, UnansweredOrUnknownCallsAnswerNotImplemented) {
  MethodChannel channel(pluginHost.pluginMessenger(), "brelix");
  MethodChannel caller(pluginHost.messenger(), "brelix");
  // The result is destroyed unanswered when the handler returns, and that alone has to produce the
  // not-implemented answer. Otherwise the caller would wait forever.
  channel.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {});  // drops the result
  MethodChannel nobody(pluginHost.messenger(), "nobody");
  int notImplemented = 0;
  // Builds a new result object for each call, since invokeMethod() takes ownership of the one it
  // is given. Success and error fail the test on the spot.
  auto expectNotImplemented = [&] {
    return std::make_unique<MethodResultFunctions>(
        [](const EncodableValue&) { ADD_FAILURE(); },
        [](const std::string&, const std::string&, const EncodableValue&) { ADD_FAILURE(); },
        [&] { ++notImplemented; });
  };
  caller.invokeMethod("anything", EncodableValue(), expectNotImplemented());
  nobody.invokeMethod("anything", EncodableValue(), expectNotImplemented());
  scheduler.runPending();
  EXPECT_EQ(notImplemented, 2);
}

TEST_F(MessengerTest, AnswerGivenLaterFromAnotherThreadStillArrives) {
  MethodChannel channel(pluginHost.pluginMessenger(), "brelix");
  MethodChannel caller(pluginHost.messenger(), "brelix");
  std::unique_ptr<MethodResult> kept;
  // Moving the result out of the handler keeps it alive after the handler returns, so the call
  // stays open instead of being answered as not implemented.
  channel.setMethodCallHandler(
      [&](const MethodCall&, std::unique_ptr<MethodResult> result) { kept = std::move(result); });
  bool answered = false;
  caller.invokeMethod(
      "slow", EncodableValue(),
      std::make_unique<MethodResultFunctions>([&](const EncodableValue&) { answered = true; }, nullptr, nullptr));
  scheduler.runPending();
  ASSERT_TRUE(kept);
  // The temporary thread is joined at once, so kept is never used by two threads together. The
  // answer must still wait in the queue, which is why answered is checked both before and after
  // the next pump.
  std::thread([&] { kept->success(EncodableValue(true)); }).join();
  EXPECT_FALSE(answered);
  scheduler.runPending();
  EXPECT_TRUE(answered);
}

// Both messages are already queued when the handler is removed. A count of 0 shows that the
// handler is looked up at delivery and not remembered at the time of sending.
TEST_F(MessengerTest, RemovedHandlerDropsQueuedMessagesQuietly) {
  MessageChannel channel(pluginHost.pluginMessenger(), "digital_data");
  MessageChannel caller(pluginHost.messenger(), "digital_data");
  int count = 0;
  channel.setMessageHandler([&](const EncodableValue&, MessageChannel::Reply) { ++count; });
  caller.send(EncodableValue(1));
  caller.send(EncodableValue(2));
  channel.setMessageHandler(nullptr);
  scheduler.runPending();
  EXPECT_EQ(count, 0);
}

// Replacing the handler from within itself must not destroy the closure that is still running,
// because its last line uses the captured seen again. The second message, queued before the
// change, already goes to the new handler.
TEST_F(MessengerTest, HandlerMayReplaceItselfWhileRunning) {
  MessageChannel channel(pluginHost.pluginMessenger(), "digital_data");
  MessageChannel caller(pluginHost.messenger(), "digital_data");
  std::vector<std::string> seen;
  channel.setMessageHandler([&](const EncodableValue&, MessageChannel::Reply) {
    seen.push_back("first");
    // Capturing by reference here binds to the test's own seen and not to the outer closure, so
    // the new handler stays valid after the old one is destroyed.
    channel.setMessageHandler([&](const EncodableValue&, MessageChannel::Reply) { seen.push_back("second"); });
    seen.push_back("first still alive");
  });
  caller.send(EncodableValue(1));
  caller.send(EncodableValue(2));
  scheduler.runPending();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "first still alive", "second"}));
}

TEST_F(MessengerTest, MessageRepliesReachTheSender) {
  MessageChannel channel(pluginHost.pluginMessenger(), "echo");
  MessageChannel caller(pluginHost.messenger(), "echo");
  channel.setMessageHandler([](const EncodableValue& m, MessageChannel::Reply reply) { reply(m); });
  EncodableValue got;
  caller.send(EncodableValue("ping"), [&](const EncodableValue& r) { got = r; });
  scheduler.runPending();
  EXPECT_EQ(got, EncodableValue("ping"));
}

// Both ends install a handler under the same channel name and both make a call. A call routed back
// to its own side would put the wrong method name in one of the lists.
TEST_F(MessengerTest, EachSideHearsOnlyTheOtherSidesCalls) {
  MethodChannel program(pluginHost.messenger(), "brelix");
  MethodChannel plugin(pluginHost.pluginMessenger(), "brelix");
  std::vector<std::string> heardByProgram, heardByPlugin;
  program.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    heardByProgram.push_back(call.method);
    result->success(EncodableValue(0));
  });
  plugin.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    heardByPlugin.push_back(call.method);
    result->success(EncodableValue("from the plug-in"));
  });
  EncodableValue reply;
  program.invokeMethod(
      "getBrelixDevice", EncodableValue(),
      std::make_unique<MethodResultFunctions>([&](const EncodableValue& v) { reply = v; }, nullptr, nullptr));
  // Sent without a result object, yet the program's handler still answers with 0. That answer has
  // no receiver and must simply vanish.
  plugin.invokeMethod("devicePlugin", EncodableValue("path"));
  scheduler.runPending();
  EXPECT_EQ(heardByPlugin, std::vector<std::string>{"getBrelixDevice"});
  EXPECT_EQ(heardByProgram, std::vector<std::string>{"devicePlugin"});
  EXPECT_EQ(reply, EncodableValue("from the plug-in"));
}

TEST_F(MessengerTest, UndecodableCallGetsAnErrorReply) {
  BinaryMessenger raw = pluginHost.messenger();
  MethodChannel channel(pluginHost.pluginMessenger(), "brelix");
  bool handlerRan = false;
  channel.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult>) { handlerRan = true; });
  std::optional<MethodReply> reply;
  // The bytes go out raw, past the encoding a MethodChannel would do. Tag 6 announces a text of 9
  // bytes and none follow, so no method name can be read.
  raw.send("brelix", {6, 9, 0, 0, 0}, [&](const uint8_t* d, size_t n) { reply = decodeReplyEnvelope(d, n); });
  scheduler.runPending();
  EXPECT_FALSE(handlerRan);
  // Catches two failures: no reply arrived, or one arrived that decodeReplyEnvelope() could not
  // read.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, MethodReply::Kind::error);
}

// Exceptions end where the handler is called: the caller hears an answer, and the UI thread's
// pump (the program's event loop) never sees them.
TEST_F(MessengerTest, AThrowingMethodHandlerAnswersWithTheExceptionsText) {
  MethodChannel channel(pluginHost.pluginMessenger(), "brelix");
  MethodChannel caller(pluginHost.messenger(), "brelix");
  // The three method names take different paths. "throws" matches neither condition and reaches
  // the bad_alloc, "notStd" throws an int that has no what(), and "answerFirst" answers and then
  // falls through to the same bad_alloc, whose error must be dropped as a second answer.
  channel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "answerFirst") result->success(EncodableValue(1));
    if (call.method == "notStd") throw 7;
    throw std::bad_alloc();
  });
  struct Heard {
    int answers = 0;
    std::string code, message;
    EncodableValue value;
  };
  std::map<std::string, Heard> heard;
  for (const char* method : {"throws", "answerFirst", "notStd"}) {
    // The callbacks keep this pointer while more entries are added, which works because a std::map
    // never moves its elements on insertion.
    Heard* h = &heard[method];
    caller.invokeMethod(method, EncodableValue(),
                        std::make_unique<MethodResultFunctions>(
                            [h](const EncodableValue& v) {
                              ++h->answers;
                              h->value = v;
                            },
                            [h](const std::string& code, const std::string& message, const EncodableValue&) {
                              ++h->answers;
                              h->code = code;
                              h->message = message;
                            },
                            [h] { ++h->answers; }));
  }
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(scheduler.runPending());
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(heard["throws"].answers, 1);
  EXPECT_EQ(heard["throws"].code, "exception");
  // The text of bad_alloc differs between standard libraries, so it is compared with a fresh
  // exception and not with a literal.
  EXPECT_EQ(heard["throws"].message, std::bad_alloc().what());
  EXPECT_EQ(heard["answerFirst"].answers, 1);
  EXPECT_EQ(heard["answerFirst"].value, EncodableValue(1)) << "the first answer counts";
  EXPECT_EQ(heard["notStd"].answers, 1);
  EXPECT_EQ(heard["notStd"].code, "exception");
  EXPECT_NE(printed.find("throws failed"), std::string::npos) << printed;
}

TEST_F(MessengerTest, ThrowingMessageAndReplyHandlersEndAtTheMessenger) {
  MessageChannel channel(pluginHost.pluginMessenger(), "digital_data");
  MessageChannel caller(pluginHost.messenger(), "digital_data");
  int handled = 0;
  channel.setMessageHandler([&](const EncodableValue&, MessageChannel::Reply) {
    ++handled;
    throw std::runtime_error("block handler");
  });
  int replies = 0;
  // Starts with a text so that the empty answer expected below can be told apart from no answer at
  // all.
  EncodableValue reply(std::string("unset"));
  caller.send(EncodableValue(1), [&](const EncodableValue& v) {
    ++replies;
    reply = v;
    throw std::runtime_error("reply handler");
  });
  // Needs no reply. It is there to show, by handled reaching 2, that the first exception did not
  // stop the rest of the queue.
  caller.send(EncodableValue(2));

  // A handler installed through the C interface itself, as a plug-in written apart would.
  BinaryMessenger program = pluginHost.messenger();
  auto* api = HostMessengerImpl::api();
  // A lambda without captures converts to the plain function pointer the C interface takes. It
  // throws an int, so catching std::exception alone would let it through.
  api->setHandler(
      pluginHost.registrar()->messenger, "raw",
      [](HostMessenger*, const uint8_t*, size_t, HostResponseHandle*, void*) { throw 3; }, nullptr, nullptr);
  int rawReplies = 0;
  // Any value but 0 will do as a start, so that the 0 expected below can only come from the
  // callback.
  size_t rawReplySize = 99;
  program.send("raw", {1, 2, 3}, [&](const uint8_t*, size_t n) {
    ++rawReplies;
    rawReplySize = n;
  });

  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(scheduler.runPending());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(reply, EncodableValue()) << "the sender hears the empty answer";
  EXPECT_EQ(rawReplies, 1);
  EXPECT_EQ(rawReplySize, 0u);
}

// A plug-in linked into the test, registered the way a library's export is.
std::vector<std::string>* destroyed = nullptr;
// The destructor writes through the global pointer, so destroyed must point to a living vector
// whenever one of these is deleted.
struct NamedPlugin : Plugin {
  explicit NamedPlugin(std::string n) : name(std::move(n)) {}
  ~NamedPlugin() override { destroyed->push_back(name); }
  std::string name;
};
// registerPlugin() receives only the address of this function, with no place for extra data, so
// the test collects the names through a global.
void registerTwo(HostRegistrarRef ref) {
  PluginRegistrar registrar(ref);
  registrar.addPlugin(std::make_unique<NamedPlugin>("a"));
  registrar.addPlugin(std::make_unique<NamedPlugin>("b"));
}

TEST_F(MessengerTest, PluginsAreDestroyedInReverseOrderAtShutdown) {
  std::vector<std::string> order;
  destroyed = &order;
  pluginHost.registerPlugin(&registerTwo);
  pluginHost.shutdown();
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
  MethodChannel channel(pluginHost.messenger(), "brelix");
  bool called = false;
  // Nothing is pumped after this call. The error callback has to run before invokeMethod()
  // returns, since a closed host cannot be counted on to deliver anything later.
  channel.invokeMethod(
      "x", EncodableValue(),
      std::make_unique<MethodResultFunctions>(
          nullptr, [&](const std::string&, const std::string&, const EncodableValue&) { called = true; }, nullptr));
  EXPECT_TRUE(called) << "a closed messenger answers at once with an error";
  // Cleared while order still exists, because TearDown() shuts the host down again after this
  // vector is gone.
  destroyed = nullptr;
}

TEST(PluginLibrary, MissingLibraryFailsWithAReason) {
  auto& lib = PluginLibrary::shared();
  // The failure below is only certain while no library is open, so the test gives way if one
  // already is.
  if (lib.isOpen()) GTEST_SKIP();
  lib.setPathForTesting("/nonexistent/libbrelix_plugin.so");
  std::string why;
  EXPECT_EQ(lib.lookup("BrelixPluginCApiRegisterWithRegistrar", &why), nullptr);
  EXPECT_NE(why.find("/nonexistent/libbrelix_plugin.so"), std::string::npos) << why;
  lib.setPathForTesting("");
}

// A plug-in may keep its handle past the messenger's life, and call in from its own thread
// while the program destroys the messenger: such calls are refused, never read freed memory.
TEST(MessengerLifetime, HandlesOfAGoneMessengerAreRefused) {
  // Declared outside the block, so it outlives the messenger that writes to it and can be
  // inspected afterwards.
  std::vector<std::function<void()>> posted;
  HostMessenger* program = nullptr;
  HostMessenger* plugin = nullptr;
  {
    HostMessengerImpl messenger([&](std::function<void()> task) { posted.push_back(std::move(task)); });
    program = messenger.handle();
    plugin = messenger.pluginHandle();
  }
  const HostMessengerApi* api = HostMessengerImpl::api();
  const uint8_t byte = 1;
  // The function table is fetched and used after the messenger has died, so it cannot belong to
  // any one instance. A return of 0 means refused.
  EXPECT_EQ(api->send(plugin, "brelix", &byte, 1, nullptr, nullptr), 0);
  api->setHandler(program, "brelix", nullptr, nullptr, nullptr);
  // The address of the vector stands in for a response handle and was never issued by a messenger.
  // sendResponse() must give up without reading through it.
  HostResponseHandle* stale = reinterpret_cast<HostResponseHandle*>(&posted);
  api->sendResponse(plugin, stale, &byte, 1);
  EXPECT_TRUE(posted.empty());
}

TEST(MessengerLifetime, APluginThreadSendingWhileTheMessengerGoesIsRefusedAfterwards) {
  // The outcome depends on where the sender is when the messenger goes, so the race is run 20
  // times.
  for (int round = 0; round < 20; ++round) {
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    auto messenger = std::make_unique<HostMessengerImpl>([&](std::function<void()> task) {
      std::lock_guard lock(mutex);
      posted.push_back(std::move(task));
    });
    HostMessenger* plugin = messenger->pluginHandle();
    std::atomic<bool> started{false};
    std::atomic<int> accepted{0};
    std::thread sender([&] {
      const uint8_t byte = 1;
      const HostMessengerApi* api = HostMessengerImpl::api();
      // Sends until it is refused. The destruction of the messenger is what ends this loop, so a
      // messenger that kept accepting would leave the join below hanging.
      while (api->send(plugin, "brelix", &byte, 1, nullptr, nullptr) == 1) {
        ++accepted;
        started = true;
      }
      // Set here as well, so that a refusal of the very first send still releases the waiting main
      // thread. The accepted count then reports the failure.
      started = true;
    });
    while (!started) std::this_thread::yield();
    messenger.reset();
    // After the join nothing else touches posted, so the tasks can be run below without taking the
    // mutex.
    sender.join();
    EXPECT_GT(accepted.load(), 0);
    // What was queued before finds no messenger and does nothing.
    for (auto& task : posted) task();
  }
}

}  // namespace
}  // namespace host
