// Any analysis.json content loads without a crash: the profile takes what it can and refuses the
// rest with a JsonError. Whatever it took writes back as a document that reads again completely,
// and the record conditions read from it answer their checks on a block.
#include <cstdlib>
#include <string_view>

#include "app/engine/analysis/analysis_profile.h"
#include "app/model/json.h"
#include "fuzz/fuzz_json_input.h"

namespace {

void exercise(quorvane::AnalysisProfile& profile) {
  using namespace quorvane;
  const ChannelValues inputs{makeSamples({0.0, 1.0, -1.0, 0.0, 2.0, -2.0}), nullptr};
  for (RecordStartCondition* start : {profile.recStartVib.get(), profile.recStartAc.get()}) {
    if (auto* byTrigger = dynamic_cast<RecordStarByTrigger*>(start)) byTrigger->startWorking();
    start->check(24, 1 << 20, 1 << 20, 48000, inputs, 12000);
  }
  for (RecordStopCondition* stop : {profile.recStopVib.get(), profile.recStopAc.get()}) {
    if (auto* byTrigger = dynamic_cast<RecordStopByTrigger*>(stop)) byTrigger->startWorking();
    stop->check(24, 1 << 20, (1 << 20) + 5, 48000, inputs, 12000);
  }
  profile.getCPBCenterFreqs();
  profile.updateCpbFreqs();
  profile.onSampleFrequencyChanged(44100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  const std::optional<Json> input = fuzzing::jsonInput(data, size);
  if (!input) return 0;
  const Json& value = *input;
  AnalysisProfile profile;
  try {
    profile.readMap(value);
  } catch (const JsonError&) {
  }
  profile.onTriggersChanged();
  // What the profile wrote reads back completely; from then on a save and a load change nothing
  // (the first round may still drop what only a stop condition without its trigger held).
  Json written = profile.toMap();
  for (int round = 0; round < 2; ++round) {
    AnalysisProfile again;
    try {
      again.readMap(parseJson(dumpJson(written)));
    } catch (const JsonError&) {
      std::abort();  // the profile wrote something it refuses to read
    }
    again.onTriggersChanged();
    Json next = again.toMap();
    if (round == 1 && next != written) std::abort();
    written = std::move(next);
  }
  exercise(profile);
  return 0;
}
