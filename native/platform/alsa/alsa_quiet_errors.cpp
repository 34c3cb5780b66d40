#include "native/platform/alsa/alsa_quiet_errors.h"

// ALSA's header declares the thread-local handler outside its C-linkage block, so a C++ caller
// would look for a mangled name; it is declared here as the C function it is (this file does not
// include the header for that reason).
extern "C" brelix::platform::alsa::AlsaQuietErrors::Handler snd_lib_error_set_local(
    brelix::platform::alsa::AlsaQuietErrors::Handler handler);

namespace brelix::platform::alsa {

namespace {
void ignoreError(const char*, int, const char*, int, const char*, va_list) {}
}  // namespace

AlsaQuietErrors::AlsaQuietErrors() : previous_(snd_lib_error_set_local(&ignoreError)) {}
AlsaQuietErrors::~AlsaQuietErrors() { snd_lib_error_set_local(previous_); }

}  // namespace brelix::platform::alsa
