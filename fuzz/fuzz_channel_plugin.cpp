// The plug-in's end of the channels against a hostile program, with simulated devices: the input is
// a script of raw call bytes on "brelix", "startSample" calls with arguments of any kind and value,
// "stopSample" and the other methods, captured bytes handed to the sample listener and frames the
// simulated device produces. Every call is answered exactly once, and every block on
// "digital_data" is a well-formed message.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/program/plugin_host.h"
#include "host/standard_codec.h"
#include "native/platform/sim/sim_platform.h"
#include "native/plugin/core/brelix_plugin.h"

namespace {

using host::EncodableMap;
using host::EncodableValue;

constexpr const char* kSetup = R"({"pacing": "manual", "devices": [
  {"key": "acc", "name": "Accelerometer", "id": "acc", "channels": 2,
   "signals": [{"tones": [{"frequency": 159.2, "amplitude": 500000}]}, {"noise": 300}]},
  {"key": "mic", "name": "Microphone", "id": "mic", "channels": 1}]})";

// One argument value: mostly the kind the program sends, now and then another.
EncodableValue argument(fuzzing::FuzzInput& in, bool text) {
  switch (in.byte() % 8) {
    case 0: {
      const auto wide = static_cast<uint64_t>(static_cast<uint32_t>(in.i32())) << (in.byte() % 40);
      return EncodableValue(static_cast<int64_t>(wide));
    }
    case 1: return EncodableValue(in.text());
    case 2: return EncodableValue();
    case 3: return EncodableValue(static_cast<double>(in.i32()));
    default: break;
  }
  if (text) {
    static const char* const kIds[] = {"acc", "mic", "", "nobody"};
    return EncodableValue(std::string(kIds[in.byte() % 4]));
  }
  return EncodableValue(in.byte() % 2 ? in.i32() : static_cast<int32_t>(in.byte() % 6));
}

EncodableValue startArguments(fuzzing::FuzzInput& in) {
  const uint8_t present = in.byte();
  EncodableMap m;
  static const char* const kKeys[] = {"frequency", "format", "id", "chs"};
  for (int k = 0; k < 4; ++k) {
    if (present & (1 << k)) continue;  // a cleared bit keeps the key
    EncodableValue value = argument(in, k == 2);
    if (k == 0 && value.is<int32_t>() && in.byte() % 2) value = EncodableValue(int32_t{48000});
    m[EncodableValue(kKeys[k])] = std::move(value);
  }
  if (present & 0x10) m[EncodableValue(in.i32())] = EncodableValue(true);  // a key that is no text
  if (present & 0x20) return EncodableValue(in.text());                    // not a map at all
  return EncodableValue(std::move(m));
}

// A block as the program's handler reads it: exactly the three entries of their kinds, and the
// count per channel that the samples give.
void checkBlock(const uint8_t* data, size_t size) {
  auto decoded = host::decodeValue(data, size);
  if (!decoded.value) std::abort();
  const auto* map = decoded.value->getIf<EncodableMap>();
  if (!map || map->size() != 3) std::abort();
  const auto* chs = decoded.value->find("chs");
  const auto* count = decoded.value->find("countPerCh");
  const auto* samples = decoded.value->find("data");
  if (!chs || !count || !samples || !chs->is<int32_t>() || !count->is<int32_t>() ||
      !samples->is<std::vector<int32_t>>()) {
    std::abort();
  }
  const int32_t c = *chs->getIf<int32_t>();
  const auto n = static_cast<int64_t>(samples->getIf<std::vector<int32_t>>()->size());
  if (c < 0 || *count->getIf<int32_t>() != (c > 0 ? n / c : 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brelix;
  fuzzing::FuzzInput in(data, size);
  fuzzing::UiQueue ui;
  std::string error;
  auto sim = platform::sim::SimPlatform::fromJson(kSetup, &error);
  if (!sim) std::abort();
  int calls = 0;
  int answers = 0;
  {
    host::PluginHost pluginHost([&ui](std::function<void()> task) { ui.post(std::move(task)); });
    BrelixPlugin* plugin = BrelixPlugin::RegisterWithRegistrar(pluginHost.registrar(), sim);
    host::BinaryMessenger program = pluginHost.messenger();
    program.setHandler("digital_data", [](const uint8_t* bytes, size_t n, host::BinaryMessenger::Responder respond) {
      checkBlock(bytes, n);
      respond(nullptr, 0);
    });
    program.setHandler("brelix", [](const uint8_t*, size_t, host::BinaryMessenger::Responder respond) {
      auto ok = host::encodeSuccessEnvelope(EncodableValue(int32_t{0}));
      respond(ok.data(), ok.size());
    });
    auto call = [&](const std::vector<uint8_t>& bytes) {
      ++calls;
      program.send("brelix", bytes, [&answers, &calls](const uint8_t*, size_t) {
        if (++answers > calls) std::abort();
      });
    };
    auto method = [&](const char* name, EncodableValue arguments = EncodableValue()) {
      call(host::encodeMethodCall(host::MethodCall{name, std::move(arguments)}));
    };

    while (!in.empty()) {
      switch (in.byte() % 8) {
        case 0: call(in.bytes()); break;
        case 1:
        case 2: method("startSample", startArguments(in)); break;
        case 3: method("stopSample"); break;
        case 4: {
          static const char* const kOthers[] = {"getBrelixDevice", "getPlatformVersion", "deviceUpdateTimestamp",
                                                "getAllAudioInputAndUsbDevices"};
          method(kOthers[in.byte() % 4]);
          break;
        }
        case 5: {
          // Captured bytes in the two regions of a buffer half, split anywhere.
          auto bytes = in.bytes();
          const size_t split = bytes.empty() ? 0 : in.byte() % (bytes.size() + 1);
          const int32_t format = in.byte() % 5;
          plugin->sampleListener().OnData(bytes.data(), static_cast<uint32_t>(split), bytes.data() + split,
                                          static_cast<uint32_t>(bytes.size() - split), format);
          break;
        }
        case 6: {
          const uint32_t frames = in.u16() % 4096;
          sim->withLatestBuffer(in.byte() % 2 ? "acc" : "mic", [frames](auto* buffer) {
            if (buffer) buffer->fillFrames(frames);
          });
          break;
        }
        case 7: sim->setPresent(in.byte() % 2 ? "acc" : "mic", in.byte() % 2); break;
      }
      ui.run();
    }
    method("stopSample");
    ui.run();
    if (answers != calls) std::abort();
    pluginHost.shutdown();
    ui.run();
  }
  return 0;
}
