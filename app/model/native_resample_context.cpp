/*
 * Feeds a native resampler that takes whole input blocks. calculate gathers values in inputBlock_,
 * with fill_ as the next write position, and queues the output of each full block in outputBlocks.
 * The position survives between calls, so a signal can be split anywhere.
 */
#include "app/model/native_resample_context.h"

#include <stdexcept>

#include "app/model/native_text_arg.h"

namespace quorvane {

NativeResampleContext NativeResampleContext::byAnalysis(const std::string& unit, CalculusType calculus,
                                                        HighPassFilter highPass, double inputRate, double outputRate) {
  // The negated comparison also refuses NaN, and the upper bound keeps the cast to int32_t in
  // range.
  if (!(inputRate >= 8.0) || inputRate > 2147483647.0) {
    throw std::invalid_argument("the resampler needs an input rate of at least 8 Hz");
  }
  // A rate of 48000 gives blocks of 6000 values; 44100 gives 5512, the remainder being dropped.
  const int32_t blockLength = static_cast<int32_t>(inputRate) / 8;
  const auto& native = BXNativeResample::instance();
  NativeTextArg unitArg(unit);
  NativeResampleContext wrapper;
  wrapper.native_ = native;
  wrapper.context_ =
      holdNative(native.createResamplerContext(inputRate, blockLength, outputRate, static_cast<int32_t>(calculus),
                                               static_cast<int32_t>(highPass), unitArg.get()),
                 native.releaseResamplerContext);
  // The buffer follows the length the record reports, not the one requested, because calculate
  // copies the whole buffer into the record's input.
  if (wrapper.context_ && wrapper.context_->blockLength > 0) {
    wrapper.inputBlock_.assign(static_cast<size_t>(wrapper.context_->blockLength), 0.0);
  }
  return wrapper;
}

bool NativeResampleContext::calculate(const std::vector<double>& values) {
  // A record whose block length the native side refused can never finish a block.
  if (!context_ || inputBlock_.empty()) return false;
  bool finished = false;
  const size_t blockLength = inputBlock_.size();
  for (double v : values) {
    inputBlock_[static_cast<size_t>(fill_++)] = v;
    if (static_cast<size_t>(fill_) < blockLength) continue;
    std::copy(inputBlock_.begin(), inputBlock_.end(), context_->input);
    int32_t count = native_.calculateResample(context_.get());
    // The count becomes an end pointer below, so it is held between 0 and the output capacity. A
    // count of 0 still queues an empty block and counts as finished.
    if (count < 0) count = 0;
    if (count > context_->outputCapacity) count = context_->outputCapacity;
    outputBlocks.emplace_back(context_->output, context_->output + count);
    fill_ = 0;
    finished = true;
  }
  return finished;
}

std::string NativeResampleContext::outputUnit() const {
  return context_ ? nativeText(context_->outputUnit) : std::string();
}

}  // namespace quorvane
