#pragma once
// Result codes of the platform layer. Zero is success; every failure has the high bit set, so the
// codes print as eight hexadecimal digits in error texts and a backend can carry its own reason.

#include <cstdint>

namespace brelix::platform {

using ResultCode = uint32_t;

inline constexpr ResultCode kResultOk = 0;
inline constexpr ResultCode kResultFailed = 0x80000001;    // unspecified failure
inline constexpr ResultCode kResultNoDevice = 0x80000002;  // absent, unplugged or unknown device
inline constexpr ResultCode kResultInvalidArgument = 0x80000003;
inline constexpr ResultCode kResultBusy = 0x80000004;  // the device is in use elsewhere
inline constexpr ResultCode kResultOutOfMemory = 0x80000005;
inline constexpr ResultCode kResultUnsupported = 0x80000006;  // format or operation not offered
inline constexpr ResultCode kResultNotRunning = 0x80000007;

// An operating-system error number (errno, or a negative ALSA code) as a result code.
inline constexpr ResultCode resultFromErrno(int error) {
  if (error < 0) error = -error;
  return 0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu);
}

inline constexpr bool succeeded(ResultCode code) { return (code & 0x80000000u) == 0; }
inline constexpr bool failed(ResultCode code) { return !succeeded(code); }

}  // namespace brelix::platform
