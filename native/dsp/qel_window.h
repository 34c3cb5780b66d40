#pragma once
// The analysis windows. A window object computes the coefficients of each length once, keeps
// them (the cache is safe to use from several threads) and applies them to frames.
//
//   std::unique_ptr<QelWindow> window = MakeWindow(1);   // Hanning
//   const WindowCoefficients& r = window->Apply(frame, n, frame);
//   // r.sum, r.sumOfSquares feed the spectrum scaling

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "native/dsp/window_coefficients.h"

namespace brelix {

enum class WindowCode : int32_t {
  kRectangular = 0,
  kHanning = 1,
  kKaiserBessel = 2,
  kBlackmanHarris = 3,
  kFlatTop = 4,
};

class QelWindow {
 public:
  QelWindow() = default;
  virtual ~QelWindow() = default;
  QelWindow(const QelWindow&) = delete;
  QelWindow& operator=(const QelWindow&) = delete;

  // A new record for n coefficients, sums in single precision as the frames use them.
  virtual std::unique_ptr<WindowCoefficients> MakeCoefficients(int32_t n) const = 0;
  // The cached record for n, made on first request; valid until the window is destroyed.
  virtual const WindowCoefficients& Coefficients(int32_t n);
  virtual int32_t WindowTypeCode() const = 0;
  virtual bool SameKind(const QelWindow& other) const { return WindowTypeCode() == other.WindowTypeCode(); }
  // w[i] of the n-point window, computed directly; 0 outside 0 <= i < n.
  virtual float Coefficient(int32_t n, int32_t i) const = 0;
  // Sum and sum of squares of the n-point window, directly in double precision.
  virtual void Sums(int32_t n, WindowCoefficients& record) const = 0;
  // output[i] = w[start + i] * input[i] for 0 <= i < count, w computed directly.
  virtual void ApplySegment(const float* input, int32_t start, int32_t count, int32_t n, float* output) const = 0;

  // output[i] = input[i] * w[i] for the n-point window; input may be output.
  const WindowCoefficients& Apply(const float* input, int32_t n, float* output);

 private:
  std::map<int32_t, std::unique_ptr<WindowCoefficients>> cache_;
  std::mutex lock_;
  // The record handed out last: a frame asks for the same length every time, and records are
  // never changed or freed before the window, so a match needs no lock.
  std::atomic<const WindowCoefficients*> last_{nullptr};
};

// The window of a WindowCode; none for any other code. The caller owns it.
std::unique_ptr<QelWindow> MakeWindow(int32_t code);

}  // namespace brelix
