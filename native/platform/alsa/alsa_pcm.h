#pragma once
// An open ALSA capture PCM, shared by the endpoint and the buffers made from it so that either
// may be released first.

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

#include "native/platform/result_code.h"

namespace brelix::platform::alsa {

class AlsaPcm {
 public:
  // Opens name for capture, non-blocking (the reader polls it together with its stop event) and
  // without the rate and channel conversion of converting PCMs: a measurement must get the
  // device's own samples or a clear failure, never resampled or mixed ones.
  static ResultCode open(const std::string& name, std::shared_ptr<AlsaPcm>& out);

  ~AlsaPcm();
  AlsaPcm(const AlsaPcm&) = delete;
  AlsaPcm& operator=(const AlsaPcm&) = delete;

  snd_pcm_t* get() const { return pcm_; }

 private:
  explicit AlsaPcm(snd_pcm_t* pcm) : pcm_(pcm) {}
  snd_pcm_t* pcm_;
};

}  // namespace brelix::platform::alsa
