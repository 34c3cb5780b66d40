// The resampler context of the C interface: decimation, then differentiation or integration with
// high-pass, block after block.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "native/dsp/calculus_stage.h"
#include "native/dsp/decimator.h"
#include "native/dsp/spectrum_unit_names.h"
#include "native/include/brelix_plugin.h"
#include "native/plugin/context_records.h"

namespace records = brelix::records;

// Rates that are not finite and positive, an output rate above twice the input rate and block
// lengths below 1 are refused: the record then has no stages (`resampler` and `filterChain` are
// null), its calculation answers 0, and its block is one sample long, so a caller that fills
// `blockLength` samples of `input` stays inside it.
BRELIX_EXPORT ResamplerContext* CreateResamplerContext(double inputRate, int32_t blockLength, double outputRate,
                                                       int32_t calculusType, int32_t highPassFilter, const char* unit) {
  return records::Guarded<ResamplerContext*>(nullptr, [&] {
    records::Building<ResamplerContext, &ReleaseResamplerContext> context(new ResamplerContext{});
    const std::string unitText = records::TextOrEmpty(unit);
    context->inputRate = inputRate;
    context->outputRate = outputRate;
    context->calculusType = calculusType;
    context->highPassFilter = highPassFilter;
    context->inputUnit = records::CopyText(unitText);
    context->outputUnit = records::CopyText(brelix::ConvertedUnitName(unitText, calculusType));

    auto decimator = std::make_unique<brelix::Decimator>();
    const auto layout = decimator->Setup(inputRate, blockLength, outputRate);
    if (!layout) {
      context->blockLength = 1;
      context->input = records::NewZeroed<double>(1);
      context->output = records::NewZeroed<double>(1);
      context->outputCapacity = 0;
      return context.release();
    }
    auto calculus = std::make_unique<brelix::CalculusStage>();
    calculus->Setup(calculusType, outputRate, layout->blockLength,
                    brelix::HighPassFilterName(highPassFilter, outputRate));
    context->blockLength = layout->blockLength;
    context->input = records::NewZeroed<double>(records::CountOf(layout->blockLength));
    context->outputCapacity = layout->outputBlockLength;
    context->output = records::NewZeroed<double>(records::CountOf(layout->outputBlockLength));
    context->resampler = decimator.release();
    context->filterChain = calculus.release();
    return context.release();
  });
}

// The number of output samples of this block: one per decimation factor of input.
BRELIX_EXPORT int32_t CalculateResample(ResamplerContext* context) {
  return records::Guarded<int32_t>(0, [&] {
    if (!context || !context->resampler || !context->filterChain) return 0;
    auto* decimator = static_cast<brelix::Decimator*>(context->resampler);
    auto* calculus = static_cast<brelix::CalculusStage*>(context->filterChain);
    const int32_t produced = decimator->Run(context->input, context->blockLength, context->output);
    return calculus->Run(context->output, produced, context->output);
  });
}

BRELIX_EXPORT void ReleaseResamplerContext(ResamplerContext* context) {
  records::Guarded([&] {
    if (!context) return;
    delete[] context->input;
    delete[] context->inputUnit;
    delete[] context->output;
    delete[] context->outputUnit;
    delete static_cast<brelix::CalculusStage*>(context->filterChain);
    delete static_cast<brelix::Decimator*>(context->resampler);
    delete context;
  });
}
