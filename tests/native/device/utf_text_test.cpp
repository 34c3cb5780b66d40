#include "native/device/utf_text.h"

#include <gtest/gtest.h>

#include "host/utf8.h"

namespace brelix {
namespace {

TEST(Utf16ToUtf8Test, EncodesEachUnitAndCombinesSurrogatePairs) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"A", "\x41"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\u4E2D", "\xE4\xB8\xAD"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {u"\U0001F3A4", "\xF0\x9F\x8E\xA4"},    // a pair: one 4-byte sequence
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},  // lone high half
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xEF\xBF\xBDx"},  // lone low half
      {std::u16string{char16_t(0xD83C), u'a'}, "\xEF\xBF\xBD" "a"},
      {std::u16string{char16_t(0xDF00), char16_t(0xD83C)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
      {std::u16string{u'a', 0, u'b'}, "a"},  // ends at the zero unit
      {u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
    EXPECT_TRUE(host::isValidUtf8(Utf16ToUtf8(c.in)));
  }
  EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(Utf16ToUtf8(u"\u4E2Dx"), "\xE4\xB8\xADx");
}

TEST(RepairUtf8Test, KeepsWellFormedTextAndReplacesEachBrokenSequence) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xA4", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xA4"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong slash
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xE4\xB8", "\xEF\xBF\xBD"},                          // cut short at the end
      {"\xE4\xB8x", "\xEF\xBF\xBDx"},
      {"\x80", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RepairUtf8(c.in), c.out) << ::testing::PrintToString(c.in);
    EXPECT_TRUE(host::isValidUtf8(RepairUtf8(c.in)));
  }
}

TEST(RepairUtf8Test, ValidTextStaysAndEveryTwoByteInputComesOutWellFormed) {
  // Every well-formed text comes back unchanged and every other one comes back well-formed:
  // checked over all two-byte inputs against the host's own validator.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string in{char(a), char(b)};
      std::string out = RepairUtf8(in);
      ASSERT_TRUE(host::isValidUtf8(out)) << a << " " << b;
      if (host::isValidUtf8(in)) {
        ASSERT_EQ(out, in) << a << " " << b;
      }
    }
  }
}

}  // namespace
}  // namespace brelix
