/*
 * Turns one device text into a filled record, and the record into JSON. fromJson reads the plain
 * keys first, then looks for a serial-number descriptor in the sole descriptor entry or in the
 * device name. Both routes end in setSensor, which overwrites what the plain keys gave, so they
 * must come later. Placeholder channels are added last, when no descriptor supplied any.
 */
#include "app/model/brelix_device.h"

#include <cstdio>

#include "app/model/json.h"

namespace quorvane {
namespace {

std::string_view trimmed(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<int64_t> integerList(const Json& list, std::string_view key) {
  std::vector<int64_t> out;
  out.reserve(list.size());
  for (const auto& element : list) out.push_back(json::asInt(element, key));
  return out;
}

// A descriptor entry the plug-in sent as something other than a text still gets its text form.
std::string textForm(const Json& value) { return value.is_string() ? value.get<std::string>() : dumpJson(value); }

}  // namespace

bool BrelixDevice::fromJson(std::string_view text) {
  Json doc;
  try {
    doc = parseJson(text);
  } catch (const JsonError& e) {
    std::fprintf(stderr, "device text skipped, it is not JSON: %s\n", e.what());
    return false;
  }
  json::asObject(doc, "device");

  id = json::getString(doc, "id");
  name = json::getString(doc, "name");
  manu = json::getString(doc, "manu");
  prod = json::getString(doc, "prod");
  sn = json::getString(doc, "sn");
  int64_t inputCode = json::getInt(doc, "type");
  // The key "type" fills input, not the member type; toString writes the two under separate keys.
  auto inputType = enumFromPosition<InputType>(inputCode);
  if (!inputType) throw JsonError("\"type\": no input type has the code " + std::to_string(inputCode));
  input = *inputType;

  if (const Json* list = json::optArray(doc, "descriptors")) {
    for (const auto& element : *list) descriptors.push_back(textForm(element));
  }
  if (auto text = json::optString(doc, "addr")) addr = *text;
  if (auto text = json::optString(doc, "usbId")) usbId = *text;

  freqs = integerList(json::getArray(doc, "freqs"), "freqs");
  if (const Json* list = json::optArray(doc, "formats")) {
    formats = integerList(*list, "formats");
  } else {
    formats = {enumPosition(SampleFormat::PCM16)};
  }

  // Must come before the descriptor is tried, because setSensor replaces it with Sensor or
  // Conditioner.
  type = DeviceType::Mic;
  int64_t channelCount = json::optInt(doc, "chs").value_or(1);
  // Bounds the loop below, which appends one channel per count; it applies even when a descriptor
  // would supply the channels.
  if (channelCount > kMaxDeviceChannels) {
    throw JsonError("\"chs\": " + std::to_string(channelCount) + " channels is more than a device can have");
  }

  // The result is ignored: a single entry that does not decode leaves the record as read, and the
  // name is not tried. None or several entries go by the name.
  if (descriptors.size() == 1) {
    parseByDescriptor(descriptors.front());
  } else {
    parseByName(name);
  }
  if (channels.empty()) {
    for (int64_t i = 0; i < channelCount; ++i) channels.push_back(BrelixChannel{1, 1.0, ""});
  }
  return true;
}

bool BrelixDevice::parseByDescriptor(std::string_view text) {
  SerialNumberDescriptor decoded;
  if (!decoded.decode(text)) return false;
  const char* unit = "m/s^2";
  double value = 1.0;
  DeviceType deviceType = DeviceType::Sensor;
  // Version 3 with a first count of 1000 gives the channel {1000, 50.0, "mV"}, version 2 gives
  // {1000, 1.0, "V"}; other versions stay a sensor in m/s^2.
  if (decoded.version == 2) {
    unit = "V";
    deviceType = DeviceType::Conditioner;
  } else if (decoded.version == 3) {
    unit = "mV";
    value = 50.0;
    deviceType = DeviceType::Conditioner;
  }
  // text may be a view into name, which setSensor rewrites, so it must not be read after this
  // call.
  setSensor(manu, decoded.model, decoded.sn, decoded.ch1, decoded.ch2, value, unit, decoded.date.part1,
            decoded.date.part2, decoded.date.part3, deviceType);
  descriptor = std::move(decoded);
  return true;
}

void BrelixDevice::parseByName(std::string_view deviceName) {
  size_t open = deviceName.find('(');
  if (open == std::string_view::npos) return;
  size_t close = deviceName.find(')', open);
  if (close == std::string_view::npos) return;
  // For "Input (123 )" open is 6 and close is 11, so the 4 characters "123 " are cut out and
  // trimmed to "123". The brand is written after the call, because setSensor puts the old manu
  // back.
  if (parseByDescriptor(trimmed(deviceName.substr(open + 1, close - open - 1)))) manu = std::string(kSensorBrand);
}

void BrelixDevice::setSensor(const std::string& manufacturer, const std::string& product,
                             const std::string& serialNumber, int64_t ch1Counts, int64_t ch2Counts, double value,
                             const std::string& unit, int64_t datePart1, int64_t datePart2, int64_t datePart3,
                             DeviceType deviceType) {
  manu = manufacturer;
  prod = product;
  sn = serialNumber;
  channels = {BrelixChannel{ch1Counts, value, unit}, BrelixChannel{ch2Counts, value, unit}};
  calibrateDate = CalibrationDate{datePart1, datePart2, datePart3};
  type = deviceType;
  name = prod + "-" + sn;
}

std::string BrelixDevice::toString() const {
  Json out = Json::object();
  out["id"] = id;
  out["name"] = name;
  out["manu"] = manu;
  out["prod"] = prod;
  out["sn"] = sn;
  out["input"] = enumPosition(input);
  out["type"] = enumPosition(type);
  out["usbId"] = usbId;
  out["freqs"] = freqs;
  // Counts the channels held, so it is 2 after a decoded descriptor whatever "chs" said.
  out["chs"] = channels.size();
  out["addr"] = addr;
  out["descriptors"] = descriptors;
  out["formats"] = formats;
  return dumpJson(out);
}

}  // namespace quorvane
