// Device texts and simulated setups come from outside: any bytes give well-formed UTF-8 (as it
// stands when it was well-formed already) and a setup or a readable reason, never a crash.
#include <cstdlib>
#include <string>

#include "host/utf8.h"
#include "native/device/capture_device_info.h"
#include "native/platform/sim/sim_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string repaired = host::repairUtf8(bytes);
  if (!host::isValidUtf8(repaired)) std::abort();
  if (host::isValidUtf8(bytes) && repaired != bytes) std::abort();

  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  if (!host::isValidUtf8(host::utf16ToUtf8(units))) std::abort();

  brelix::CaptureDeviceInfo info;
  info.name = repaired;
  if (!host::isValidUtf8(brelix::ToJson(info))) std::abort();

  std::string error;
  auto config = brelix::platform::sim::parseSimConfig(bytes, &error);
  if (!config && error.empty()) std::abort();
  return 0;
}
