/*
 * Maps a numeric window code to a newly allocated window object, which the caller owns through the
 * base type QelWindow.
 */
#include "native/dsp/qel_win_blackman_harris.h"
#include "native/dsp/qel_win_falt_top.h"
#include "native/dsp/qel_win_hanning.h"
#include "native/dsp/qel_win_kaiser_bessel.h"
#include "native/dsp/qel_win_rect.h"
#include "native/dsp/qel_window.h"

namespace brelix {

std::unique_ptr<QelWindow> MakeWindow(int32_t code) {
  switch (code) {
    case static_cast<int32_t>(WindowCode::kRectangular): return std::make_unique<QelWinRect>();
    case static_cast<int32_t>(WindowCode::kHanning): return std::make_unique<QelWinHanning>();
    case static_cast<int32_t>(WindowCode::kKaiserBessel): return std::make_unique<QelWinKaiserBessel>();
    case static_cast<int32_t>(WindowCode::kBlackmanHarris): return std::make_unique<QelWinBlackmanHarris>();
    case static_cast<int32_t>(WindowCode::kFlatTop): return std::make_unique<QelWinFaltTop>();
    // A code without a case gives null rather than a default window, so callers must check the
    // result before using it.
    default: return nullptr;
  }
}

}  // namespace brelix
