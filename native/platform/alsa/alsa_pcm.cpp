/*
 * Opens a capture PCM and hands its handle to one shared owner, whose destructor closes it.
 */
#include "native/platform/alsa/alsa_pcm.h"

namespace brelix::platform::alsa {

ResultCode AlsaPcm::open(const std::string& name, std::shared_ptr<AlsaPcm>& out) {
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE,
                         SND_PCM_NONBLOCK | SND_PCM_NO_AUTO_RESAMPLE | SND_PCM_NO_AUTO_CHANNELS);
  // On failure out keeps whatever it held before.
  if (err < 0) return resultFromErrno(err);
  out.reset(new AlsaPcm(pcm));
  return kResultOk;
}

AlsaPcm::~AlsaPcm() { snd_pcm_close(pcm_); }

}  // namespace brelix::platform::alsa
