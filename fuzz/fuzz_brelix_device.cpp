// Any device text gives a device record, a refusal or a JsonError (which ends a listing), never a crash
// or another failure; a record always prints.
#include <cstdlib>
#include <string_view>

#include "app/model/brelix_device.h"
#include "app/model/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  BrelixDevice device;
  try {
    if (!device.fromJson(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  } catch (const JsonError&) {
    return 0;
  }
  if (device.channels.size() > static_cast<size_t>(kMaxDeviceChannels)) std::abort();
  if (device.descriptor && device.channels.size() != 2) std::abort();
  try {
    device.toString();
  } catch (const JsonError&) {
    std::abort();
  }
  return 0;
}
