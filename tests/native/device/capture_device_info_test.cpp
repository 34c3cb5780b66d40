/*
 * Fixes the text ToJson writes for one capture device, byte for byte: order, spacing, defaults and
 * escapes. Where texts need escapes or are long, a JSON parser then confirms that they come back
 * unchanged.
 */
#include "native/device/capture_device_info.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brelix {
namespace {

TEST(ToJsonTest, WritesTheElevenEntriesInOrder) {
  CaptureDeviceInfo info;
  info.name = "Microphone Array";
  info.chs = 2;
  // The nine entries not set above show the defaults of a fresh CaptureDeviceInfo.
  EXPECT_EQ(ToJson(info),
            "{\"id\":\"\", \"name\":\"Microphone Array\", \"sn\":\"\", \"prod\":\"\", \"manu\":\"\", \"usbId\":\"\", "
            "\"type\":0, \"dev\":1, \"chs\":2, \"freqs\":[8000,16000,44100,48000], \"formats\":[1,2,3] }");
}

TEST(ToJsonTest, EscapesQuotesBackslashesAndControlCharacters) {
  CaptureDeviceInfo info;
  info.id = "\\\\?\\SWD#MMDEVAPI#{0.0.1}";
  info.name = "Mic \"Pro\" \\ 2\n\t\x01";
  info.usbId = "USB\\VID_F0B2&PID_0001\\ABC123";
  info.chs = 1;
  const std::string text = ToJson(info);
  EXPECT_EQ(text,
            "{\"id\":\"\\\\\\\\?\\\\SWD#MMDEVAPI#{0.0.1}\", \"name\":\"Mic \\\"Pro\\\" \\\\ 2\\n\\t\\u0001\", "
            "\"sn\":\"\", \"prod\":\"\", \"manu\":\"\", \"usbId\":\"USB\\\\VID_F0B2&PID_0001\\\\ABC123\", "
            "\"type\":0, \"dev\":1, \"chs\":1, \"freqs\":[8000,16000,44100,48000], \"formats\":[1,2,3] }");
  // A plain JSON reader gets every text back unchanged.
  auto j = nlohmann::json::parse(text);
  EXPECT_EQ(j["id"], info.id);
  EXPECT_EQ(j["name"], info.name);
  EXPECT_EQ(j["usbId"], info.usbId);
  EXPECT_EQ(j["chs"], 1);
}

TEST(ToJsonTest, LongTextsAreNotCut) {
  CaptureDeviceInfo info;
  // The three-byte character at the very end would be the first thing lost or split if a buffer
  // cut the text.
  info.name = std::string(10000, 'x') + "\xE4\xB8\xAD";
  auto j = nlohmann::json::parse(ToJson(info));
  EXPECT_EQ(j["name"], info.name);
}

}  // namespace
}  // namespace brelix
