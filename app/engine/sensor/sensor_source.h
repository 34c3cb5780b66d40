#pragma once
// One sensor as the program knows it: built from a connected device (then it refers to the
// device record) or read back from the sensor list (then it has none). Holds the identity texts,
// the device type, the offered rates, one input per channel with its sensitivity chain and the
// user's name for it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/analysis_enums.h"
#include "app/model/brelix_device.h"
#include "app/model/input_channel.h"

namespace quorvane {

class DBSensorSourceFile;
class DbTransducers;

// Full scale of a microphone's 24-bit samples, its digital sensitivity.
inline constexpr int64_t kMicFullScaleCounts = 8388607;

class SensorSource {
 public:
  std::string devId;
  std::string name;  // "" while the default name is used
  std::string manufacture;
  std::string product;
  std::string sn;
  DeviceType deviceType = DeviceType::None;
  int64_t databaseId = 0;  // 0: never stored
  std::vector<int64_t> freqs;
  std::vector<InputChannel> inputs;
  std::shared_ptr<const BrelixDevice> device;  // the connected device, shared by copies; not stored

  // Fills the source from a connected device, then takes the stored settings of the matching
  // sensor list entry, if any, and resolves the linked transducers. Answers true.
  bool fromBrelixDevice(std::shared_ptr<const BrelixDevice> device, DBSensorSourceFile& sensors,
                        DbTransducers& transducers);
  // Every field of the other source; the inputs as deep copies, the same device record.
  void copy(const SensorSource& other);
  void loadTransducersFromDB(DbTransducers& transducers);

  // The compact JSON object the sensor list stores.
  std::string toJson() const;
  // Resets every field, then reads the text; every key is required with its kind. The source
  // has no device afterwards. Throws JsonError (the source is then half filled).
  void fromJson(const std::string& text);
  Json toMap() const;
  void fromMap(const Json& map);

  // Re-applies the device channel's factory digital sensitivity to that input. False, changing
  // nothing, for an input not of this source, without a device, or when the input count differs
  // from the device's channel count.
  bool resetDigitalSentivity(const InputChannel& input);

  // product-sn
  std::string defaultReadableName() const { return product + "-" + sn; }
  std::string readableName() const { return name.empty() ? defaultReadableName() : name; }
  void setReadableName(const std::string& text) { name = text == defaultReadableName() ? "" : text; }
  // The identity across plug events: the trimmed maker, product and serial number joined by "-".
  std::string identifier() const;
  int64_t enabledInputsCount() const;
  bool isDeviceMayNotBeSupported() const;
  // The descriptor's model, for a sensor or conditioner with a decoded descriptor; else "".
  std::string velumetModel() const;
  // The descriptor as text, for a sensor or conditioner with a decoded descriptor; else, and
  // when it cannot be encoded, "".
  std::string velumetSerialNumberDescriptor() const;
};

}  // namespace quorvane
