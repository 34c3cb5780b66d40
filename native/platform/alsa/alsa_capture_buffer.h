#pragma once
// A capture buffer fed by an ALSA PCM: a reader thread reads one period (half the buffer) at a
// time and appends it, so each half event fires when a whole half is new. Overruns are recovered
// and counted; stopping wakes the reader through an event so it ends at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "native/platform/alsa/alsa_pcm.h"
#include "native/platform/ring_capture_buffer.h"

namespace brelix::platform::alsa {

class AlsaCaptureBuffer : public RingCaptureBuffer {
 public:
  // The PCM must be configured for format with periods of bufferBytes / 2 bytes (see create).
  static ResultCode create(std::shared_ptr<AlsaPcm> pcm, const PcmFormat& format, uint32_t bufferBytes,
                           std::unique_ptr<CaptureBuffer>& out);
  ~AlsaCaptureBuffer() override;

  // How the reader reads frames: snd_pcm_readi. Tests put a failing read in its place (before the
  // start) to reach what an unplugged device answers.
  using ReadFunction = snd_pcm_sframes_t (*)(snd_pcm_t*, void*, snd_pcm_uframes_t);
  void setReadFunctionForTesting(ReadFunction read) { read_ = read; }

 protected:
  ResultCode onStart() override;
  void onStop() override;

 private:
  AlsaCaptureBuffer(std::shared_ptr<AlsaPcm> pcm, const PcmFormat& format, uint32_t bufferBytes, int stopFd);
  void readLoop();
  bool recover(int err);
  bool waitReadable();
  void joinReader();

  std::shared_ptr<AlsaPcm> pcm_;
  int stopFd_;  // an eventfd, written to stop the reader
  std::thread reader_;
  std::atomic<uint64_t> overruns_{0};
  ReadFunction read_ = &snd_pcm_readi;
  uint64_t reportedOverruns_ = 0;  // platform thread only
};

}  // namespace brelix::platform::alsa
