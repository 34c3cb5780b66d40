#pragma once
// The description of a simulated setup: its devices, their signals and failures, the USB devices
// and the scripted plug and unplug times. Read from a JSON file (see sim/README.md at the top of
// the repository for the keys).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/platform/device_guid.h"
#include "native/platform/result_code.h"
#include "native/platform/sim/sim_signal.h"

namespace brelix::platform::sim {

// The steps a simulated device or system can be told to fail, with the result code it answers.
enum class SimStep {
  enumerate,     // capture device enumeration (system)
  usbEnumerate,  // USB device interface enumeration (system)
  watcherOpen,   // hot-plug registration (system)
  create,        // opening the device
  caps,          // reading its capabilities
  buffer,        // creating the capture buffer
  queryBuffer,   // the buffer's capture interface
  queryNotify,   // the buffer's notification interface
  getFormat,     // reading the format back
  createEvent,   // making a notification event (system)
  setPositions,  // setting the notification positions
  start,         // starting the looping capture
  lock,          // every lock of the buffer
  wait,          // every wait of the capture thread (system)
};
std::optional<SimStep> simStepFromName(std::string_view name);
const char* simStepName(SimStep step);

enum class SimPacing {
  realtime,  // frames appear at the device's rate times speed, whatever the reader does
  lockstep,  // like realtime, but waiting for a slow reader instead of overwriting what it has not read
  manual,    // only when a test asks (SimCaptureBuffer::fillFrames)
};

struct SimDeviceConfig {
  std::string key;                 // how the script and tests name the device; defaults to the id
  std::string name;                // the description; a sensor carries its descriptor text in parentheses
  std::string id;                  // the module text, what "startSample" names the device by
  std::optional<DeviceGuid> guid;  // none: listed as the system's default entry, without identifier
  bool isDefault = false;          // opened for the default device (else the first present one)
  bool utf16 = false;              // the texts come as UTF-16, like a Windows interface gives them
  uint32_t channels = 1;
  std::string usbId;  // USB instance identifier; empty for a device not on USB
  bool present = true;
  bool withholdStopEvent = false;  // stop does not signal the stop event
  std::vector<SimSignal> signals;  // one per channel; a channel without one is silent
  std::map<SimStep, ResultCode> failures;
};

struct SimUsbDeviceConfig {
  std::string key;
  std::string instanceId;
  bool present = true;
};

struct SimScriptEntry {
  double at = 0;      // simulated seconds after the platform was made
  bool plug = false;  // false: unplug
  std::string key;
};

struct SimConfig {
  SimPacing pacing = SimPacing::realtime;
  double speed = 1;  // simulated seconds per real second (realtime pacing)
  std::vector<SimDeviceConfig> devices;
  std::vector<SimUsbDeviceConfig> usbDevices;
  std::vector<SimScriptEntry> script;
  std::map<SimStep, ResultCode> failures;  // system steps
};

// Reads a setup from JSON text. On failure returns none and says why, naming the key.
std::optional<SimConfig> parseSimConfig(std::string_view json, std::string* error);

// "6b29fc40-ca47-1067-b31d-00dd010662da" (braces allowed) to an identifier.
std::optional<DeviceGuid> parseDeviceGuid(std::string_view text);

}  // namespace brelix::platform::sim
