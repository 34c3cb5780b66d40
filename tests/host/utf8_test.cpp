/*
 * Pins down how broken UTF-8 is repaired, split and judged, and how UTF-16 becomes UTF-8. Tables
 * state the expected bytes for chosen inputs; the last test compares some 159000 short inputs with
 * what a Python interpreter makes of them. The checks tie the functions together: a text is valid
 * exactly when repair leaves it unchanged, repaired text is valid, and splitting yields one entry
 * for a whole character and one for a broken part.
 */
#include "host/utf8.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace host {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

std::string times(int n, const std::string& text) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// The longest run of bytes that could begin a valid sequence becomes one replacement character,
// and reading resumes at the byte that broke it. In the last row E1 80, E2, F0 91 92 and F1 BF are
// four such runs, and the A that ends the last one survives.
TEST(Utf8Test, RepairReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string in;
    std::string repaired;
    size_t characters;
  } cases[] = {
      {"", "", 0},
      {"plain", "plain", 5},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xA4", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xA4", 3},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", 1},  // U+10FFFF
      {"a\xFF"
       "b",
       "a" + R + "b", 3},
      {"\x80", R, 1},      // a continuation byte alone
      {"\xE2\x82", R, 1},  // cut short: one subpart
      {"\xE2\x82x", R + "x", 2},
      {"\xF0\x9F\x8E", R, 1},
      {"\xF0\x9F\x8E\xE4\xB8\xAD", R + "\xE4\xB8\xAD", 2},
      {"\xC0\xAF", times(2, R), 2},          // C0 starts no sequence
      {"\xE0\x80\xAF", times(3, R), 3},      // overlong: E0 needs A0..BF next
      {"\xED\xA0\x80", times(3, R), 3},      // an encoded surrogate
      {"\xF4\x90\x80\x80", times(4, R), 4},  // above U+10FFFF
      {"\xF5\x80", times(2, R), 2},
      {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", times(4, R) + "A", 5},  // subparts back to back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(repairUtf8(c.in), c.repaired);
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.repaired);
    EXPECT_TRUE(isValidUtf8(c.repaired));
    EXPECT_EQ(utf8Characters(c.in).size(), c.characters);
  }
  // Splitting hands out broken bytes as they came: E2 82, cut off by z, is entry 2 with its two
  // bytes and not U+FFFD.
  const auto chars = utf8Characters("a\xC3\xA9\xE2\x82z");
  ASSERT_EQ(chars.size(), 4u);
  EXPECT_EQ(chars[1], "\xC3\xA9");
  EXPECT_EQ(chars[2], "\xE2\x82");
}

// A pair is joined before encoding: D83C DFA4 gives 10000 + (3C << 10) + 3A4 = 1F3A4 in hex. A
// half without its partner costs one replacement character, and the unit after it is still read.
TEST(Utf8Test, Utf16EncodesEachUnitAndCombinesSurrogatePairs) {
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
      {u"\U0001F3A4", "\xF0\x9F\x8E\xA4"},  // a pair: one 4-byte sequence
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string(1, char16_t(0xD800)), R},               // lone high half
      {std::u16string(1, char16_t(0xDC00)) + u"x", R + "x"},  // lone low half
      {std::u16string{char16_t(0xD83C), u'a'}, R + "a"},
      {std::u16string{char16_t(0xDF00), char16_t(0xD83C)}, R + R},  // reversed pair
      {std::u16string{u'a', 0, u'b'}, "a"},                         // ends at the zero unit
      {u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16ToUtf8(c.in), c.out) << ::testing::PrintToString(c.out);
  }
  std::string out;
  // The first value lies one above the last code point and the second is the last surrogate. Both
  // are replaced, and the second call adds to the text already in out.
  appendUtf8(out, 0x110000);
  appendUtf8(out, 0xDFFF);
  EXPECT_EQ(out, R + R);
}

// Python's decoder replaces maximal subparts too: every two-byte input, and three- and four-byte
// inputs over the bytes where the rules change, read the same in both.
TEST(Utf8Test, RepairAndValidationAgreeWithPython) {
  constexpr const char* kPython = "/usr/bin/python3";
  if (access(kPython, X_OK) != 0) GTEST_SKIP() << "no " << kPython;
  // Holds the ends of the ranges that differ after some lead byte: E0 needs A0 or more next, ED at
  // most 9F, F0 at least 90 and F4 at most 8F.
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> inputs;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) inputs.push_back({char(a), char(b)});
  for (unsigned char a : edges)
    for (unsigned char b : edges)
      for (unsigned char c : edges) {
        inputs.push_back({char(a), char(b), char(c)});
        // F5 is the first lead that cannot begin four bytes; the limit gives 5 * 25^3 = 78125
        // inputs instead of 390625.
        if (a >= 0xF0 && a <= 0xF5)
          for (unsigned char d : edges) inputs.push_back({char(a), char(b), char(c), char(d)});
      }

  const std::string base = ::testing::TempDir() + "utf8_ref_" + std::to_string(getpid());
  const std::string script = base + ".py", in = base + ".in", out = base + ".out";
  std::ofstream(script) << "import sys\n"
                           "data = open(sys.argv[1], 'rb').read()\n"
                           "out = bytearray()\n"
                           "i = 0\n"
                           "while i < len(data):\n"
                           "    n = data[i]; text = data[i + 1:i + 1 + n]; i += 1 + n\n"
                           "    try:\n"
                           "        text.decode('utf-8'); valid = 1\n"
                           "    except UnicodeDecodeError:\n"
                           "        valid = 0\n"
                           "    fixed = text.decode('utf-8', 'replace').encode('utf-8')\n"
                           "    out += bytes([valid, len(fixed)]) + fixed\n"
                           "open(sys.argv[2], 'wb').write(out)\n";
  {
    // Each record is a length byte and the text; the script answers with a validity byte, a length
    // byte and the repaired text. The block closes the file before Python reads it.
    std::ofstream file(in, std::ios::binary);
    for (const auto& text : inputs) file << char(text.size()) << text;
  }
  const int status = std::system((std::string(kPython) + " " + script + " " + in + " " + out).c_str());
  std::ifstream result(out, std::ios::binary);
  const std::string reference((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  // The files go before the status is asserted, because a failed ASSERT leaves the test at once.
  std::remove(script.c_str());
  std::remove(in.c_str());
  std::remove(out.c_str());
  ASSERT_EQ(status, 0);

  size_t at = 0;
  for (const auto& text : inputs) {
    ASSERT_LE(at + 2, reference.size());
    const bool valid = reference[at] == 1;
    const size_t n = static_cast<unsigned char>(reference[at + 1]);
    ASSERT_LE(at + 2 + n, reference.size());
    const std::string repaired = reference.substr(at + 2, n);
    at += 2 + n;
    ASSERT_EQ(isValidUtf8(text), valid) << ::testing::PrintToString(text);
    ASSERT_EQ(repairUtf8(text), repaired) << ::testing::PrintToString(text);
  }
  EXPECT_EQ(at, reference.size());
}

}  // namespace
}  // namespace host
