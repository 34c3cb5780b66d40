/*
 * Builds the JSON text of one capture device by appending to a string. ToJson writes the fields in
 * a fixed order, sending texts through JsonQuoted and the two lists through numberList, so each
 * value is finished JSON before it is joined. No state is kept between calls.
 */
#include "native/device/capture_device_info.h"

namespace brelix {

std::string JsonQuoted(const std::string& text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    // Unsigned because, where char is signed, bytes from 0x80 up would be negative, pass the c <
    // 0x20 test and index kHex before its start.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

namespace {

std::string numberList(const std::vector<int32_t>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ",";
    out += std::to_string(values[i]);
  }
  return out + "]";
}

}  // namespace

std::string ToJson(const CaptureDeviceInfo& info) {
  std::string out = "{";
  // The call with last set closes the object, so only the final one may pass it; keys are written
  // unescaped.
  auto entry = [&out](const char* key, const std::string& value, bool last = false) {
    out += "\"";
    out += key;
    out += "\":";
    out += value;
    out += last ? " }" : ", ";
  };
  entry("id", JsonQuoted(info.id));
  entry("name", JsonQuoted(info.name));
  entry("sn", JsonQuoted(info.sn));
  entry("prod", JsonQuoted(info.prod));
  entry("manu", JsonQuoted(info.manu));
  entry("usbId", JsonQuoted(info.usbId));
  entry("type", std::to_string(info.type));
  entry("dev", std::to_string(info.dev));
  entry("chs", std::to_string(info.chs));
  entry("freqs", numberList(info.freqs));
  entry("formats", numberList(info.formats), true);
  return out;
}

}  // namespace brelix
