#pragma once
// An ALSA capture device opened for its capabilities and capture buffers.

#include <memory>

#include "native/platform/alsa/alsa_pcm.h"
#include "native/platform/capture_system.h"

namespace brelix::platform::alsa {

class AlsaCaptureEndpoint : public CaptureEndpoint {
 public:
  explicit AlsaCaptureEndpoint(std::shared_ptr<AlsaPcm> pcm) : pcm_(std::move(pcm)) {}

  // The channel count the hardware parameters allow (see the .cpp for converting PCMs).
  ResultCode getCaps(CaptureCaps& out) override;
  ResultCode createCaptureBuffer(const PcmFormat& format, uint32_t bufferBytes,
                                 std::unique_ptr<CaptureBuffer>& out) override;

 private:
  std::shared_ptr<AlsaPcm> pcm_;
};

}  // namespace brelix::platform::alsa
