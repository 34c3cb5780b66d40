#pragma once
// Differentiates once or twice, or integrates once or twice with the bank's high-pass after every
// integration; previous samples and filter states carry over, so blocks join seamlessly.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "native/dsp/iir_filter_desc.h"
#include "native/dsp/iir_filter_state.h"

namespace brelix {

// The stage's types: the program's calculus codes (CalculusCode in fft_spectrum.h), named for the
// stage's own switch.
enum CalculusStageType : int32_t {
  kCalculusNone = 0,
  kCalculusDoubleDifferentiation = 1,
  kCalculusDifferentiation = 2,
  kCalculusIntegration = 3,
  kCalculusDoubleIntegration = 4,
};

// The bank name of high-pass code 1 to 4 (5.3, 10, 20, 50 Hz) at the given rate, the rate taken
// as (int)(rate + 0.1f); empty for any other code or a rate that is not a positive 32-bit value.
std::string HighPassFilterName(int32_t code, double rate);

// First difference times the rate; the very first output after creation is 0. in != out.
void Differentiate(double rate, const double* in, int32_t n, double* out, double& previousIn, bool& started);

// Running trapezoid divided by the rate, starting at 0 with the first sample after creation.
// in != out.
void Integrate(double rate, double& previousIn, bool& started, const double* in, int32_t n, double* out,
               double& previousOut);

class CalculusStage {
 public:
  // A high-pass name the bank does not hold (or an empty one) leaves the integrating types
  // integrating without it.
  void Setup(int32_t type, double rate, int32_t blockLength, std::string_view highPassName);

  // n samples from input to output (the two may be the same array); returns n. Types outside
  // 1 to 4 copy the samples.
  int32_t Run(const double* input, int32_t n, double* output);

  const IirFilterDesc* HighPass() const { return highPass_.get(); }

 private:
  void HighPassInto(IirFilterState* state, const double* in, int32_t n, double* out);

  std::unique_ptr<IirFilterDesc> highPass_;
  std::unique_ptr<IirFilterState> state1_;
  std::unique_ptr<IirFilterState> state2_;
  int32_t type_ = kCalculusNone;
  std::vector<double> workA_;
  std::vector<double> workB_;
  std::vector<double> workC_;
  double previousIn1_ = 0.0;
  double previousIn2_ = 0.0;
  bool started1_ = false;
  bool started2_ = false;
  double previousOut1_ = 0.0;
  double previousOut2_ = 0.0;
  double rate_ = 0.0;
};

}  // namespace brelix
