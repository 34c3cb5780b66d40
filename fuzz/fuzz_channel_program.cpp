// The program's end of the plug-in's channels against a hostile plug-in: the input is a script of
// the program's calls, the plug-in's answers to them (raw bytes, or a device list of texts from the
// input), sample blocks on "digital_data" and the plug-in's own calls on "brelix". Whatever comes
// back, every call of the program is answered exactly once and every message of the plug-in gets
// exactly one reply.
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "app/model/method_channel_brelix.h"
#include "fuzz/fuzz_input.h"
#include "host/program/plugin_host.h"
#include "host/standard_codec.h"

namespace {

using host::EncodableList;
using host::EncodableMap;
using host::EncodableValue;

// Plays a script of steps taken from the input bytes against one host and client, and aborts when
// the counts of answers do not add up. A call of the program adds a zero to answers and gives its
// index to the callbacks, which count it up. The plug-in's handler only stores the responder, so
// several calls can be open at once until a later step answers the oldest. The host posts its
// tasks to the UI queue, which is drained after each step. blockFrom makes sample blocks whose
// fields may be absent, of another kind or at odds with each other.
EncodableValue blockFrom(fuzzing::FuzzInput& in) {
  EncodableMap m;
  // The bits of shape choose which keys are present and of which kind, while its value also feeds
  // chs. With 0x07 all three keys are there, chs is 7 % 5 = 2 and the samples are a 32-bit vector;
  // with 0x0F chs is 0 and they are a 64-bit one.
  const uint8_t shape = in.byte();
  const int32_t chs = shape & 0x80 ? in.i32() : shape % 5;
  const int32_t countPerCh = shape & 0x40 ? in.i32() : in.byte() % 8;
  if (shape & 0x01) m[EncodableValue("chs")] = EncodableValue(chs);
  if (shape & 0x02)
    m[EncodableValue("countPerCh")] = shape & 0x20 ? EncodableValue(int64_t{countPerCh}) : EncodableValue(countPerCh);
  if (shape & 0x04) {
    // The length is drawn on its own, 0 to 63, so it need not equal chs times countPerCh.
    std::vector<int32_t> samples(in.byte() % 64);
    for (auto& s : samples) s = in.i32();
    if (shape & 0x08) {
      m[EncodableValue("data")] = EncodableValue(std::vector<int64_t>(samples.begin(), samples.end()));
    } else if (shape & 0x10) {
      EncodableList list(samples.begin(), samples.end());
      m[EncodableValue("data")] = EncodableValue(std::move(list));
    } else {
      m[EncodableValue("data")] = EncodableValue(std::move(samples));
    }
  }
  return EncodableValue(std::move(m));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  fuzzing::FuzzInput in(data, size);
  fuzzing::UiQueue ui;
  std::vector<int> answers;  // per call of the program: how often it was answered
  // Takes an index rather than a counter's address, since push_back may move the counters while
  // earlier calls are still open. A second answer aborts here at once; a missing one shows only in
  // the final check.
  auto answered = [&answers](size_t call) {
    if (++answers[call] > 1) std::abort();
  };
  int pluginMessages = 0;
  int pluginReplies = 0;
  {
    // The UI queue, answers and both message counters are declared outside this block, so they
    // outlive the host and the client, and a callback run during teardown still finds them.
    host::PluginHost pluginHost([&ui](std::function<void()> task) { ui.post(std::move(task)); });
    host::BinaryMessenger plugin = pluginHost.pluginMessenger();
    std::deque<host::BinaryMessenger::Responder> waiting;  // the program's calls, not answered yet
    plugin.setHandler("brelix", [&waiting](const uint8_t*, size_t, host::BinaryMessenger::Responder respond) {
      waiting.push_back(std::move(respond));
    });
    auto answerOldest = [&waiting](const std::vector<uint8_t>& bytes) {
      if (waiting.empty()) return;
      // Taken out of the queue before it is called, so code reached through the answer sees only
      // the calls that are still open.
      auto respond = std::move(waiting.front());
      waiting.pop_front();
      respond(bytes.data(), bytes.size());
    };
    auto sendFromPlugin = [&](const char* channel, const std::vector<uint8_t>& bytes) {
      ++pluginMessages;
      plugin.send(channel, bytes, [&pluginReplies](const uint8_t*, size_t) { ++pluginReplies; });
    };
    MethodChannelBrelix client(pluginHost.messenger());

    // Reads past the end give 0, so a step cut short still completes: a lone byte 17 selects step
    // 7, whose next byte reads as 0, and an empty message goes out on "digital_data".
    while (!in.empty()) {
      const size_t call = answers.size();
      switch (in.byte() % 10) {
        case 0:
          answers.push_back(0);
          // Only the second callback counts, so a device list has to arrive once whatever the
          // plug-in answered.
          client.getBrelixDevices([](const std::string&, int) {},
                                  [&answered, call](std::vector<BrelixDevice> devices) {
                                    answered(call);
                                    for (const auto& d : devices) d.toString();
                                  });
          break;
        case 1: {
          answers.push_back(0);
          BrelixDevice device;
          device.id = in.text();
          device.channels.resize(in.byte() % 4);
          SampleParameter parameter{static_cast<SampleFormat>(in.byte() % 4), in.i32()};
          client.startSample(
              device, parameter,
              [](const std::vector<int32_t>& samples, int64_t, int64_t) {
                // Touches every sample, so a sanitizer can notice a block that reaches outside its
                // memory. The sum has 64 bits because two large samples can already overflow 32.
                int64_t sum = 0;
                for (int32_t s : samples) sum += s;
                (void)sum;
              },
              [&answered, call](bool) { answered(call); });
          break;
        }
        case 2:
          answers.push_back(0);
          // Both callbacks count on the same index, so exactly one of them has to run.
          client.stopSample([&answered, call] { answered(call); },
                            [&answered, call](const ChannelError& e) {
                              answered(call);
                              e.toString();
                            });
          break;
        case 3:
          answers.push_back(0);
          client.getPlatformVersion([&answered, call](std::optional<std::string>) { answered(call); },
                                    [&answered, call](const ChannelError&) { answered(call); });
          break;
        case 4:
          answers.push_back(0);
          client.getAllAudioInputAndUsbDevices([&answered, call](std::string) { answered(call); });
          break;
        case 5:
          switch (in.byte() % 3) {
            case 0: answerOldest(in.bytes()); break;
            case 1: answerOldest(host::encodeSuccessEnvelope(EncodableValue(in.byte() % 2 == 0))); break;
            default: {
              // Read in a statement of its own: C++ does not fix the order in which a call's
              // arguments are evaluated, and the same input must give the same script.
              std::string code = in.text();
              answerOldest(host::encodeErrorEnvelope(code, in.text(), EncodableValue(std::string())));
            }
          }
          break;
        case 6: {
          // A device list: texts from the input, now and then another kind among them.
          EncodableList texts;
          for (int n = in.byte() % 4; n > 0; --n) {
            if (in.byte() % 8 == 0) {
              texts.emplace_back(in.i32());
            } else {
              texts.emplace_back(in.text());
            }
          }
          answerOldest(host::encodeSuccessEnvelope(EncodableValue(std::move(texts))));
          break;
        }
        case 7: sendFromPlugin("digital_data", in.byte() % 2 ? host::encodeValue(blockFrom(in)) : in.bytes()); break;
        case 8: {
          static const char* const kMethods[] = {"devicePlugin", "deviceRemoved", "other"};
          host::MethodCall pluginCall{kMethods[in.byte() % 3], EncodableValue(in.text())};
          if (in.byte() % 4 == 0) pluginCall.arguments = EncodableValue(in.i32());
          sendFromPlugin("brelix", host::encodeMethodCall(pluginCall));
          break;
        }
        case 9: sendFromPlugin("brelix", in.bytes()); break;
      }
      ui.run();
    }
    // The calls still waiting get the plug-in's empty answer ("not implemented").
    while (!waiting.empty()) {
      // An answer may lead to new tasks and these to new calls, so the queue is drained inside the
      // loop and waiting is looked at again.
      answerOldest({});
      ui.run();
    }
    for (int a : answers) {
      if (a != 1) std::abort();
    }
    // Compared before the shutdown, so a message that would get its reply only when the host
    // closes counts as unanswered.
    if (pluginReplies != pluginMessages) std::abort();
    pluginHost.shutdown();
    // Runs what the shutdown may have posted; a second answer among it still aborts in answered.
    ui.run();
  }
  return 0;
}
