#include "native/platform/alsa/alsa_capture_endpoint.h"

#include "native/platform/alsa/alsa_capture_buffer.h"

namespace brelix::platform::alsa {

namespace {
// More channels than any sensor or interface offers: the PCM converts or is a sound server.
constexpr unsigned kMaxDeviceChannels = 64;
}  // namespace

ResultCode AlsaCaptureEndpoint::getCaps(CaptureCaps& out) {
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) < 0) return kResultOutOfMemory;
  std::unique_ptr<snd_pcm_hw_params_t, void (*)(snd_pcm_hw_params_t*)> owner(hw, snd_pcm_hw_params_free);
  int err = snd_pcm_hw_params_any(pcm_->get(), hw);
  unsigned lowest = 0, highest = 0;
  if (err >= 0) err = snd_pcm_hw_params_get_channels_min(hw, &lowest);
  if (err >= 0) err = snd_pcm_hw_params_get_channels_max(hw, &highest);
  if (err < 0) return resultFromErrno(err);
  // A device states its count (or a small range whose top is its full width); a PCM that takes
  // any count surely delivers its smallest.
  out.channels = highest <= kMaxDeviceChannels ? highest : lowest;
  return kResultOk;
}

ResultCode AlsaCaptureEndpoint::createCaptureBuffer(const PcmFormat& format, uint32_t bufferBytes,
                                                    std::unique_ptr<CaptureBuffer>& out) {
  return AlsaCaptureBuffer::create(pcm_, format, bufferBytes, out);
}

}  // namespace brelix::platform::alsa
