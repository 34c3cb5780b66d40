#pragma once
// The ALSA sample format of a PCM capture format's sample width: the same little-endian,
// interleaved layouts a Windows PCM buffer holds (8 bits unsigned, the wider ones signed, 24 bits
// packed in three bytes).

#include <alsa/asoundlib.h>

#include <cstdint>
#include <optional>

namespace brelix::platform::alsa {

inline std::optional<snd_pcm_format_t> alsaSampleFormat(uint16_t bitsPerSample) {
  switch (bitsPerSample) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return std::nullopt;
  }
}

}  // namespace brelix::platform::alsa
