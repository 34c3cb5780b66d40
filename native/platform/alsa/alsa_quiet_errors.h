#pragma once
// Keeps ALSA from printing its own error lines on this thread while it lives: for probes whose
// failure is an expected answer (no default device on a machine without sound cards).

#include <cstdarg>

namespace brelix::platform::alsa {

class AlsaQuietErrors {
 public:
  AlsaQuietErrors();
  ~AlsaQuietErrors();
  AlsaQuietErrors(const AlsaQuietErrors&) = delete;
  AlsaQuietErrors& operator=(const AlsaQuietErrors&) = delete;

  using Handler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, va_list arg);

 private:
  Handler previous_;
};

}  // namespace brelix::platform::alsa
