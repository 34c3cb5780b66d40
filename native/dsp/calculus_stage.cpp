/*
 * Turns blocks of samples into their first or second derivative or integral, remembering the end
 * of each block for the start of the next. Setup picks the operation, looks up the optional
 * high-pass and clears the carried values; Run then dispatches on the stored type and hands those
 * values by reference to Differentiate and Integrate. The double operations chain two passes, each
 * with its own history. Setup must run again before an unrelated signal is fed in.
 */
#include "native/dsp/calculus_stage.h"

#include <algorithm>
#include <cstdio>

#include "native/dsp/filter_bank.h"

namespace brelix {

std::string HighPassFilterName(int32_t code, double rate) {
  static constexpr const char* kFormats[] = {"HI-5.3/%d", "HI-10/%d", "HI-20/%d", "HI-50/%d"};
  if (code < 1 || code > 4) return {};
  // Added before truncation so that a rate just below a whole number still finds its name:
  // 47999.95 prints as 48000, while 47999.5 prints as 47999.
  const double shifted = rate + static_cast<double>(0.1f);
  // The negated range also refuses NaN, and the upper bound keeps the int32_t cast defined.
  if (!(shifted >= 1.0 && shifted < 2147483648.0)) return {};
  char name[32];
  std::snprintf(name, sizeof name, kFormats[code - 1], static_cast<int32_t>(shifted));
  return name;
}

void Differentiate(double rate, const double* in, int32_t n, double* out, double& previousIn, bool& started) {
  if (n <= 0) return;
  if (!started) {
    previousIn = in[0];
    started = true;
  }
  // At rate 10, inputs 1, 3, 6 give 0, 20, 30; a next block starting with 10 gives (10 - 6) * 10 =
  // 40.
  out[0] = (in[0] - previousIn) * rate;
  // Rereads in[i - 1] after out[i - 1] is stored, so a shared array would difference against
  // results.
  for (int32_t i = 1; i < n; ++i) out[i] = (in[i] - in[i - 1]) * rate;
  previousIn = in[n - 1];
}

void Integrate(double rate, double& previousIn, bool& started, const double* in, int32_t n, double* out,
               double& previousOut) {
  if (n <= 0) return;
  // At rate 2, inputs 1, 3 give 0, 1; a next block starting with 5 adds (3 + 5) * 0.5 / 2 to the
  // carried 1 and gives 3.
  out[0] = started ? (previousIn + in[0]) * 0.5 / rate + previousOut : 0.0;
  for (int32_t i = 1; i < n; ++i) out[i] = (in[i - 1] + in[i]) * 0.5 / rate + out[i - 1];
  started = true;
  previousIn = in[n - 1];
  previousOut = out[n - 1];
}

void CalculusStage::Setup(int32_t type, double rate, int32_t blockLength, std::string_view highPassName) {
  highPass_ = highPassName.empty() ? nullptr : FindFilter(highPassName);
  state1_.reset();
  state2_.reset();
  const size_t length = static_cast<size_t>(std::max(blockLength, 0));
  workA_.clear();
  workB_.clear();
  workC_.clear();
  switch (type) {
    case kCalculusIntegration:
      if (highPass_) state1_ = std::make_unique<IirFilterState>(*highPass_);
      workC_.resize(length);
      break;
    case kCalculusDoubleDifferentiation:
    case kCalculusDifferentiation: workC_.resize(length); break;
    case kCalculusDoubleIntegration:
      if (highPass_) {
        state1_ = std::make_unique<IirFilterState>(*highPass_);
        // The second integration filters a different signal, so it cannot share the first one's
        // state.
        state2_ = std::make_unique<IirFilterState>(*highPass_);
      }
      workA_.resize(length);
      workB_.resize(length);
      workC_.resize(length);
      break;
    default: break;
  }
  type_ = type;
  rate_ = rate;
  previousIn1_ = previousIn2_ = previousOut1_ = previousOut2_ = 0.0;
  started1_ = started2_ = false;
}

// The high-pass after an integration, or a plain copy when there is none.
void CalculusStage::HighPassInto(IirFilterState* state, const double* in, int32_t n, double* out) {
  if (highPass_ && state) {
    RunIirCascade(*highPass_, in, n, *state, out);
  } else if (in != out) {
    std::copy(in, in + n, out);
  }
}

int32_t CalculusStage::Run(const double* input, int32_t n, double* output) {
  if (n <= 0) return 0;
  const size_t needed = static_cast<size_t>(n);
  // The work arrays were sized for the block at setup; a longer block grows them once.
  if (type_ >= kCalculusDoubleDifferentiation && type_ <= kCalculusDoubleIntegration && workC_.size() < needed) {
    workC_.resize(needed);
  }
  if (type_ == kCalculusDoubleIntegration && workA_.size() < needed) {
    workA_.resize(needed);
    workB_.resize(needed);
  }
  switch (type_) {
    case kCalculusDoubleDifferentiation:
      // The first derivative goes to workC_, so input is fully read before output is written and
      // the two may be one array.
      Differentiate(rate_, input, n, workC_.data(), previousIn1_, started1_);
      Differentiate(rate_, workC_.data(), n, output, previousIn2_, started2_);
      break;
    case kCalculusDifferentiation: {
      const double* source = input;
      if (input == output) {
        std::copy(input, input + n, workC_.begin());
        source = workC_.data();
      }
      Differentiate(rate_, source, n, output, previousIn1_, started1_);
      break;
    }
    case kCalculusIntegration:
      Integrate(rate_, previousIn1_, started1_, input, n, workC_.data(), previousOut1_);
      HighPassInto(state1_.get(), workC_.data(), n, output);
      break;
    case kCalculusDoubleIntegration:
      Integrate(rate_, previousIn1_, started1_, input, n, workC_.data(), previousOut1_);
      // Filtered before the second pass because a constant offset left here would integrate into a
      // growing ramp.
      HighPassInto(state1_.get(), workC_.data(), n, workA_.data());
      Integrate(rate_, previousIn2_, started2_, workA_.data(), n, workB_.data(), previousOut2_);
      HighPassInto(state2_.get(), workB_.data(), n, output);
      break;
    default:
      if (input != output) std::copy(input, input + n, output);
      break;
  }
  return n;
}

}  // namespace brelix
