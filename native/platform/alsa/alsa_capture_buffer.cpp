#include "native/platform/alsa/alsa_capture_buffer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "native/platform/alsa/alsa_sample_format.h"

namespace brelix::platform::alsa {

namespace {

// The reader's longest sleep before it looks at the buffer's state again, should a wake be lost.
constexpr int kPollTimeoutMs = 1000;
// ALSA's own ring holds this many periods, so a reader that is briefly held up loses nothing.
constexpr snd_pcm_uframes_t kAlsaPeriods = 4;

ResultCode configure(snd_pcm_t* pcm, const PcmFormat& format, snd_pcm_uframes_t periodFrames) {
  auto sampleFormat = alsaSampleFormat(format.bitsPerSample);
  if (!sampleFormat) return kResultUnsupported;
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) < 0) return kResultOutOfMemory;
  std::unique_ptr<snd_pcm_hw_params_t, void (*)(snd_pcm_hw_params_t*)> hwOwner(hw, snd_pcm_hw_params_free);
  int err = snd_pcm_hw_params_any(pcm, hw);
  if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, *sampleFormat);
  if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, format.channels);
  if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm, hw, format.samplesPerSecond, 0);
  if (err < 0) return resultFromErrno(err);
  // The reader collects whole halves whatever period the device settles on; these are wishes.
  snd_pcm_uframes_t period = periodFrames;
  int dir = 0;
  snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
  snd_pcm_uframes_t ring = periodFrames * kAlsaPeriods;
  snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &ring);
  err = snd_pcm_hw_params(pcm, hw);
  if (err < 0) return resultFromErrno(err);

  snd_pcm_uframes_t actualPeriod = 0, actualRing = 0;
  snd_pcm_get_params(pcm, &actualRing, &actualPeriod);
  snd_pcm_sw_params_t* sw = nullptr;
  if (snd_pcm_sw_params_malloc(&sw) < 0) return kResultOutOfMemory;
  std::unique_ptr<snd_pcm_sw_params_t, void (*)(snd_pcm_sw_params_t*)> swOwner(sw, snd_pcm_sw_params_free);
  err = snd_pcm_sw_params_current(pcm, sw);
  if (err >= 0 && actualPeriod > 0) err = snd_pcm_sw_params_set_avail_min(pcm, sw, actualPeriod);
  if (err >= 0) err = snd_pcm_sw_params(pcm, sw);
  return err < 0 ? resultFromErrno(err) : kResultOk;
}

}  // namespace

ResultCode AlsaCaptureBuffer::create(std::shared_ptr<AlsaPcm> pcm, const PcmFormat& format, uint32_t bufferBytes,
                                     std::unique_ptr<CaptureBuffer>& out) {
  if (!pcm || format.formatTag != kPcmFormatTag || format.channels == 0 || format.samplesPerSecond == 0 ||
      format.bitsPerSample % 8 != 0 || format.blockAlign != format.channels * (format.bitsPerSample / 8)) {
    return kResultInvalidArgument;
  }
  if (bufferBytes == 0 || bufferBytes % (2u * format.blockAlign) != 0) return kResultInvalidArgument;
  ResultCode r = configure(pcm->get(), format, bufferBytes / 2 / format.blockAlign);
  if (failed(r)) return r;
  int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) return resultFromErrno(errno);
  out.reset(new AlsaCaptureBuffer(std::move(pcm), format, bufferBytes, stopFd));
  return kResultOk;
}

AlsaCaptureBuffer::AlsaCaptureBuffer(std::shared_ptr<AlsaPcm> pcm, const PcmFormat& format, uint32_t bufferBytes,
                                     int stopFd)
    : RingCaptureBuffer(format, bufferBytes), pcm_(std::move(pcm)), stopFd_(stopFd) {}

AlsaCaptureBuffer::~AlsaCaptureBuffer() {
  // Released while capturing: make the reader's writes fail, then wake and join it.
  abandon();
  joinReader();
  ::close(stopFd_);
}

ResultCode AlsaCaptureBuffer::onStart() {
  joinReader();  // a reader that ended by itself (device gone) has nothing more to do
  uint64_t drained = 0;
  while (::read(stopFd_, &drained, sizeof drained) > 0) {
  }
  snd_pcm_t* pcm = pcm_->get();
  int err = snd_pcm_prepare(pcm);
  if (err >= 0) err = snd_pcm_start(pcm);
  if (err < 0) return resultFromErrno(err);
  try {
    reader_ = std::thread([this] { readLoop(); });
  } catch (const std::system_error& e) {
    snd_pcm_drop(pcm);
    return resultFromErrno(e.code().value());
  }
  return kResultOk;
}

void AlsaCaptureBuffer::onStop() {
  joinReader();
  snd_pcm_drop(pcm_->get());
  uint64_t lost = overruns_.load();
  if (lost > reportedOverruns_) {
    std::fprintf(stderr, "capture: %llu overrun(s) on %s, frames were lost\n",
                 static_cast<unsigned long long>(lost - reportedOverruns_), snd_pcm_name(pcm_->get()));
    reportedOverruns_ = lost;
  }
}

void AlsaCaptureBuffer::joinReader() {
  if (!reader_.joinable()) return;
  const uint64_t one = 1;
  if (::write(stopFd_, &one, sizeof one) < 0) {
    // The counter cannot overflow from one write per stop; the reader also sees the stopped state.
  }
  reader_.join();
}

bool AlsaCaptureBuffer::waitReadable() {
  snd_pcm_t* pcm = pcm_->get();
  int count = snd_pcm_poll_descriptors_count(pcm);
  if (count < 0) return false;
  std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
  if (count > 0 && snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(count)) < 0) return false;
  fds[count] = pollfd{stopFd_, POLLIN, 0};
  int n = poll(fds.data(), fds.size(), kPollTimeoutMs);
  if (n < 0) return errno == EINTR;
  if (fds[count].revents & POLLIN) return false;
  return true;  // readable, an error the next read reports, or a timeout: the caller reads again
}

bool AlsaCaptureBuffer::recover(int err) {
  snd_pcm_t* pcm = pcm_->get();
  if (err == -EPIPE) {
    ++overruns_;
  } else if (err == -ESTRPIPE) {
    // Suspended: resume when the driver can, else start afresh.
    while ((err = snd_pcm_resume(pcm)) == -EAGAIN) {
      if (!waitReadable() || !running()) return false;
    }
    if (err >= 0) return true;
  } else if (err != -EINTR) {
    return false;
  }
  err = snd_pcm_prepare(pcm);
  if (err >= 0) err = snd_pcm_start(pcm);
  return err >= 0;
}

void AlsaCaptureBuffer::readLoop() {
  snd_pcm_t* pcm = pcm_->get();
  const uint32_t frameBytes = format().blockAlign;
  const uint32_t halfBytes = bufferBytes() / 2;
  std::vector<uint8_t> half(halfBytes);
  uint32_t filled = 0;
  while (running()) {
    snd_pcm_sframes_t got = read_(pcm, half.data() + filled, (halfBytes - filled) / frameBytes);
    if (got > 0) {
      filled += static_cast<uint32_t>(got) * frameBytes;
      if (filled < halfBytes) continue;
      filled = 0;
      if (!RingCaptureBuffer::write(half.data(), halfBytes)) return;  // stopped
      continue;
    }
    if (got == 0 || got == -EAGAIN) {
      if (!waitReadable()) return;
      continue;
    }
    if (!recover(static_cast<int>(got))) {
      // The device went away (unplugged) or failed for good: no more data will come.
      std::fprintf(stderr, "capture: reading from %s failed: %s\n", snd_pcm_name(pcm),
                   snd_strerror(static_cast<int>(got)));
      abandon();
      return;
    }
  }
}

}  // namespace brelix::platform::alsa
