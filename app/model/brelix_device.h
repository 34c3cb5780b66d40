#pragma once
// One capture device as the plug-in reports it, with the sensitivities of its channels; filled
// from the plug-in's device text and, when the device carries one, from its serial-number
// descriptor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/analysis_enums.h"
#include "app/model/brelix_channel.h"
#include "app/model/serial_number_descriptor.h"

namespace quorvane {

// Written as the maker of a sensor whose descriptor was found in its device name.
inline constexpr std::string_view kSensorBrand = "Brelix";

// More channels than this in a device text is taken as a broken text, not as a device.
inline constexpr int64_t kMaxDeviceChannels = 1024;

class BrelixDevice {
 public:
  std::string name;
  std::string manu;
  std::string prod;
  std::string sn;
  std::string id;  // sent back by "startSample"
  InputType input = InputType::Mic;
  DeviceType type = DeviceType::Mic;
  std::string usbId;
  CalibrationDate calibrateDate;
  std::string addr;
  std::vector<std::string> descriptors;
  std::vector<int64_t> freqs;    // Hz
  std::vector<int64_t> formats;  // positions of SampleFormat
  std::vector<BrelixChannel> channels;
  std::optional<SerialNumberDescriptor> descriptor;

  // Fills the record from one device text. False, with a line on stderr, when the text is no
  // JSON at all; throws JsonError when it lacks a mandatory key, holds a value of the wrong kind
  // or is no object, which ends a device listing.
  bool fromJson(std::string_view text);

  // Decodes a descriptor text and, when it is one, applies it. False leaves the record unchanged.
  bool parseByDescriptor(std::string_view text);
  // Applies the descriptor found between the first "(" and the ")" after it, if any.
  void parseByName(std::string_view deviceName);
  void setSensor(const std::string& manufacturer, const std::string& product, const std::string& serialNumber,
                 int64_t ch1Counts, int64_t ch2Counts, double value, const std::string& unit, int64_t datePart1,
                 int64_t datePart2, int64_t datePart3, DeviceType deviceType);

  // The record as one JSON object, for display and logging.
  std::string toString() const;
};

}  // namespace quorvane
