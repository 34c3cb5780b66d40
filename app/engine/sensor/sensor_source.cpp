/*
 * Builds a sensor's record from a connected device or from stored JSON, and copies, stores and
 * identifies it. On the device path the channels give the factory inputs first, then the sensor
 * list's settings are applied and the transducers resolved. The JSON path leaves the device empty,
 * so whatever needs the device record answers false or an empty text there. The field lists in
 * copy, toMap and fromMap are written by hand and must be kept in step.
 */
#include "app/engine/sensor/sensor_source.h"

#include <algorithm>

#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/model/db_transducers.h"

namespace quorvane {

namespace {

// Cuts spaces and the characters from tab to carriage return at both ends: " AB \n" has first = 1
// and last = 3, giving "AB". A text of blanks only gives "". The bytes are compared as unsigned,
// so those of UTF-8 letters are never taken for blanks.
std::string trimmed(const std::string& text) {
  auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t first = 0;
  while (first < text.size() && blank(static_cast<unsigned char>(text[first]))) ++first;
  size_t last = text.size();
  while (last > first && blank(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

bool hasDescriptor(const SensorSource& source) {
  return (source.deviceType == DeviceType::Sensor || source.deviceType == DeviceType::Conditioner) && source.device &&
         source.device->descriptor.has_value();
}

}  // namespace

bool SensorSource::fromBrelixDevice(std::shared_ptr<const BrelixDevice> from, DBSensorSourceFile& sensors,
                                    DbTransducers& transducers) {
  // The record must not be null. This reference outlasts the move at the end, since device then
  // holds the same record.
  const BrelixDevice& d = *from;
  devId = d.id;
  name = d.name;
  manufacture = d.manu;
  product = d.prod;
  sn = d.sn;
  deviceType = d.type;
  inputs.clear();
  for (const BrelixChannel& channel : d.channels) {
    InputChannel input;
    input.enabled = true;
    if (deviceType == DeviceType::Mic) {
      // Every microphone channel gets the fixed full scale, 8388607 = 2^23 - 1, in place of the
      // channel's own values.
      input.sensitivity.setAsBrelixChannel({kMicFullScaleCounts, 1.0, ""}, false);
    } else {
      input.sensitivity.setAsBrelixChannel(channel, deviceType == DeviceType::Conditioner);
    }
    inputs.push_back(std::move(input));
  }
  freqs = d.freqs;
  // Needs the identity and inputs filled above, and comes before the transducers are loaded so
  // that links from the stored settings are resolved too.
  sensors.query(*this);
  loadTransducersFromDB(transducers);
  device = std::move(from);
  return true;
}

void SensorSource::copy(const SensorSource& other) {
  if (&other == this) return;
  devId = other.devId;
  name = other.name;
  manufacture = other.manufacture;
  product = other.product;
  sn = other.sn;
  deviceType = other.deviceType;
  databaseId = other.databaseId;
  freqs = other.freqs;
  std::vector<InputChannel> copies;
  copies.reserve(other.inputs.size());
  for (const auto& input : other.inputs) copies.push_back(input.makeCopy());
  inputs = std::move(copies);
  device = other.device;
}

void SensorSource::loadTransducersFromDB(DbTransducers& transducers) {
  for (auto& input : inputs) input.sensitivity.updateTransducersFromDB(transducers);
}

Json SensorSource::toMap() const {
  Json map = Json::object();
  map["devId"] = devId;
  map["name"] = name;
  map["manufacture"] = manufacture;
  map["product"] = product;
  map["sn"] = sn;
  // Stored as the position in the enumeration, for example 2 for Sensor; fromMap reads it back the
  // same way.
  map["deviceType"] = static_cast<int64_t>(deviceType);
  map["databaseId"] = databaseId;
  map["freqs"] = freqs;
  Json list = Json::array();
  for (const auto& input : inputs) list.push_back(input.toMap());
  map["inputs"] = std::move(list);
  return map;
}

std::string SensorSource::toJson() const { return dumpJson(toMap()); }

void SensorSource::fromMap(const Json& map) {
  *this = SensorSource();
  json::asObject(map, "sensor source");
  devId = json::getString(map, "devId");
  name = json::getString(map, "name");
  manufacture = json::getString(map, "manufacture");
  product = json::getString(map, "product");
  sn = json::getString(map, "sn");
  int64_t type = json::getInt(map, "deviceType");
  // Checked before the cast: 0 to 3 pass, -1 and 4 throw. Conditioner must stay the last member,
  // or this bound has to move with the enumeration.
  if (type < 0 || type > static_cast<int64_t>(DeviceType::Conditioner)) {
    throw JsonError("deviceType: no device type at position " + std::to_string(type));
  }
  deviceType = static_cast<DeviceType>(type);
  databaseId = json::getInt(map, "databaseId");
  for (const Json& rate : json::getArray(map, "freqs")) freqs.push_back(json::asInt(rate, "freqs"));
  for (const Json& item : json::getArray(map, "inputs")) {
    InputChannel input;
    input.fromMap(json::asObject(item, "inputs"));
    inputs.push_back(std::move(input));
  }
}

// The text is parsed before fromMap resets the fields, so one that does not parse leaves the
// source as it was.
void SensorSource::fromJson(const std::string& text) { fromMap(parseJson(text)); }

bool SensorSource::resetDigitalSentivity(const InputChannel& input) {
  // Matches by address, so an equal copy of an input is not found. The position found also picks
  // the device channel, which is why the two counts must agree.
  auto at = std::find_if(inputs.begin(), inputs.end(), [&](const InputChannel& i) { return &i == &input; });
  if (at == inputs.end() || !device || inputs.size() != device->channels.size()) return false;
  at->sensitivity.setAsBrelixChannel(device->channels[static_cast<size_t>(at - inputs.begin())], false);
  return true;
}

// Empty parts keep their dashes: "M", " P1 " and "" give "M-P1-". SensorManager finds the current
// sensor again by this text.
std::string SensorSource::identifier() const {
  return trimmed(manufacture) + "-" + trimmed(product) + "-" + trimmed(sn);
}

int64_t SensorSource::enabledInputsCount() const {
  return std::count_if(inputs.begin(), inputs.end(), [](const InputChannel& i) { return i.enabled; });
}

// True for a device other than a microphone that offers no rates or 8000 alone; 8000 together with
// 48000 gives false.
bool SensorSource::isDeviceMayNotBeSupported() const {
  if (deviceType == DeviceType::Mic) return false;
  return freqs.empty() || (freqs.size() == 1 && freqs[0] == 8000);
}

std::string SensorSource::velumetModel() const { return hasDescriptor(*this) ? device->descriptor->model : ""; }

std::string SensorSource::velumetSerialNumberDescriptor() const {
  if (!hasDescriptor(*this)) return "";
  try {
    return device->descriptor->encode();
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace quorvane
