#pragma once
// One enumerated capture device and its description text, the JSON object the device list sends.

#include <cstdint>
#include <string>
#include <vector>

#include "native/platform/device_guid.h"

namespace brelix {

struct CaptureDeviceInfo {
  std::string id;    // the device's module text
  std::string name;  // its description
  std::string sn;
  std::string prod;
  std::string manu;
  int32_t dev = 1;
  int32_t type = 0;
  std::vector<int32_t> freqs{8000, 16000, 44100, 48000};
  std::vector<int32_t> formats{1, 2, 3};
  int32_t chs = 0;
  std::string usbId;
  platform::DeviceGuid guid;  // all zero when the system gave none
};

// {"id":"…", "name":"…", "sn":"…", "prod":"…", "manu":"…", "usbId":"…", "type":0, "dev":1,
// "chs":2, "freqs":[8000,16000,44100,48000], "formats":[1,2,3] } with texts as JSON strings.
std::string ToJson(const CaptureDeviceInfo& info);

// A text as a quoted JSON string: quotation mark, backslash and control characters escaped.
std::string JsonQuoted(const std::string& text);

}  // namespace brelix
