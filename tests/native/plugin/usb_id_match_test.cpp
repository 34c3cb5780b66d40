#include "native/plugin/core/usb_id_match.h"

#include <gtest/gtest.h>

namespace brelix {
namespace {

TEST(FindUsbIdTest, TakesTheFirstIdentifierHoldingTheNamesParenthesisedText) {
  const std::vector<std::string> ids{"USB\\VID_F0B2&PID_0001\\XYZ", "USB\\VID_F0B2&PID_0002\\ABC123",
                                     "USB\\VID_F0B2&PID_0003\\ABC123"};
  struct Case {
    std::string name;
    std::string usbId;
  } cases[] = {
      {"Microphone (ABC123)", ids[1]},  // the first of two that hold it
      {"Microphone (NOPE)", ""},
      {"Microphone", ""},           // no "("
      {"Microphone ()", ""},        // empty text
      {"Microphone (XYZ", ids[0]},  // no ")": to the end
      {"Microphone )ABC123(", ""},  // ")" before "("
      {"Mic (QQ) (XYZ)", ""},       // only the first parentheses count
      {"Mic (B1) x", ""},
      {"(PID_0002)", ids[1]},
  };
  for (const auto& c : cases) EXPECT_EQ(FindUsbId(c.name, ids), c.usbId) << c.name;
  EXPECT_EQ(FindUsbId("Microphone (ABC123)", {}), "");
}

}  // namespace
}  // namespace brelix
