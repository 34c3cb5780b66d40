// The octave band analysis exports: the program fills `input` and `count`, calls CalculateCPB and
// reads the bands once `isCalculated` is set.
#include <algorithm>
#include <cstring>
#include <string>

#include "native/dsp/acoustic_weighting.h"
#include "native/dsp/kx_cpb_calculator.h"
#include "native/dsp/qel_octave_freq_manager.h"
#include "native/include/brelix_plugin.h"
#include "native/plugin/context_records.h"

namespace {

using brelix::KXCPBCalculatorWithFFT;
using brelix::QelOctaveFreqList;
namespace records = brelix::records;

// Any nonzero bandwidth selects list 1. The reference points at the manager's own list, so callers
// must not free it.
const QelOctaveFreqList& BandList(int32_t bandwidth) {
  return *brelix::OctaveFreqManagerInstance().List(bandwidth != 0 ? 1 : 0);
}

// Zeroed floats; never null, so an empty band range still gives the program a valid pointer.
float* NewFloats(int32_t count) { return records::NewZeroed<float>(records::CountOf(count)); }

// Runs when the block is full. Process writes the band levels from the block, then the weighting
// is applied before the overall value is formed, so that value reflects the weighted bands.
// Emptying the block at the end lets the copy loop in CalculateCPB go on with the remaining input.
void AnalyseBlock(CPBContext* context) {
  auto* calculator = static_cast<KXCPBCalculatorWithFFT*>(context->calculator);
  calculator->Process(context->block, context->blockFill, context->bandLevels);
  const QelOctaveFreqList& list = BandList(context->bandwidth);
  const int32_t first = list.NearestBand(list.NominalCentre(context->firstBand), false);
  const int32_t last = list.NearestBand(list.NominalCentre(context->lastBand), false);
  brelix::ApplyBandWeighting(context->bandLevels, list, first, last, context->weighting);
  context->overallRms = brelix::OverallAndConvert(context->bandLevels, list, first, last, context->spectrumUnit);
  context->blockFill = 0;
  context->isCalculated = 1;
}

}  // namespace

// Builds the record step by step under a guard that releases it if a step throws. Because the
// record starts zeroed, members not yet set are null and the release can delete them. The caller
// gets null on failure and otherwise owns the context until ReleaseCPBContext.
BRELIX_EXPORT CPBContext* CreateCPBContext(double sampleRate, const char* unit, int32_t averageMode, int32_t firstBand,
                                           int32_t lastBand, int32_t spectrumUnit, int32_t weighting,
                                           int32_t bandwidth) {
  return records::Guarded<CPBContext*>(nullptr, [&] {
    records::Building<CPBContext, &ReleaseCPBContext> context(new CPBContext{});
    auto* calculator = new KXCPBCalculatorWithFFT();
    context->calculator = calculator;
    context->bandwidth = bandwidth;

    // Both indexes stay inside the table and at most at the band that crosses half the sample rate.
    const QelOctaveFreqList& list = BandList(bandwidth);
    const int32_t top = std::min(calculator->CutBand(bandwidth, sampleRate), list.BandCount() - 1);
    // With top at 30, a requested band 40 becomes 30 and -2 becomes 0.
    context->firstBand = std::clamp(firstBand, 0, top);
    context->lastBand = std::clamp(lastBand, 0, top);

    // Init decides the block length, so it must run before the input and block arrays are made.
    const int32_t length = calculator->Init(bandwidth, sampleRate, list.NominalCentre(context->firstBand),
                                            list.NominalCentre(context->lastBand), averageMode);
    context->input = NewFloats(length);
    context->blockLength = length;
    context->count = 0;
    context->block = NewFloats(length);
    context->blockSize = length;
    context->blockFill = 0;

    // A first band above the last gives no bands at all.
    const int32_t bands = std::max(context->lastBand - context->firstBand + 1, 0);
    // Bands 10 to 20 give 11 entries, and entry i belongs to band firstBand + i.
    context->bandLevels = NewFloats(bands);
    context->bandCentres = NewFloats(bands);
    for (int32_t i = 0; i < bands; ++i) context->bandCentres[i] = list.NominalCentre(context->firstBand + i);

    context->outputUnit = records::CopyText(calculator->UnitName(unit, spectrumUnit));
    context->averageMode = averageMode;
    context->sampleRate = sampleRate;
    context->spectrumUnit = spectrumUnit;
    context->weighting = weighting;
    context->isCalculated = 0;
    context->overallRms = 0.0;
    return context.release();
  });
}

// Appends the input to the block kept in the context and analyses that block each time it fills,
// so samples carry over from one call to the next. Returns the number of samples taken, 0 for a
// null context or an exception, and a zero or negative count unchanged.
BRELIX_EXPORT int32_t CalculateCPB(CPBContext* context) {
  return records::Guarded<int32_t>(0, [&] {
    if (context == nullptr) return 0;
    // Never more than the input holds, whatever the program wrote into count.
    const int32_t n = std::min(context->count, context->blockLength);
    if (n <= 0) return n;
    int32_t taken = 0;
    while (taken < n) {
      // With a block of 1000 that holds 900, an input of 300 is split: 100 samples complete the
      // block and are analysed, and the other 200 start the next one.
      const int32_t room = context->blockSize - context->blockFill;
      const int32_t step = std::min(room, n - taken);
      std::memcpy(context->block + context->blockFill, context->input + taken, sizeof(float) * step);
      context->blockFill += step;
      taken += step;
      if (context->blockFill == context->blockSize) AnalyseBlock(context);
    }
    return n;
  });
}

// Accepts null and a half-built record, since deleting a null pointer does nothing.
BRELIX_EXPORT void ReleaseCPBContext(CPBContext* context) {
  records::Guarded([&] {
    if (context == nullptr) return;
    delete[] context->input;
    delete[] context->block;
    delete[] context->bandLevels;
    delete[] context->bandCentres;
    delete[] context->outputUnit;
    // The cast names the type CreateCPBContext made, so the calculator's own destructor runs.
    delete static_cast<KXCPBCalculatorWithFFT*>(context->calculator);
    delete context;
  });
}
