#include "app/model/keyed_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quorvane {
namespace {

std::string counting(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// The SipHash-2-4 vectors published with the algorithm (key 00..0f, message 00..n-1) and further
// published ones under the zero key.
TEST(KeyedHash, MatchesThePublishedVectors) {
  const HashKey counted{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  const HashKey zero{0, 0};
  struct Case {
    std::string bytes;
    HashKey key;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {counting(0), counted, 0x726fdb47dd0e0e31ULL},
      {counting(1), counted, 0x74f839c593dc67fdULL},
      {counting(8), counted, 0x93f5f5799a932462ULL},
      {counting(15), counted, 0xa129ca6149be45e5ULL},
      {"", zero, 0x1e924b9d737700d7ULL},
      {"Hello world", zero, 0xc9e8a3021f3822d9ULL},
      {"12345678123", zero, 0x0f95d77ccdb0649fULL},
      {std::string(8, '\0'), zero, 0xe849e8bb6ffe2567ULL},
      {std::string(1535, '\0'), zero, 0xe74d1c0ab64b2afaULL},
  };
  for (const Case& c : cases) EXPECT_EQ(keyedHash24(c.bytes, c.key), c.hash) << c.bytes.size() << " bytes";
}

// SipHash-1-3 under the zero key, as CPython 3.11 hashes bytes with PYTHONHASHSEED=0
// (hash(b"abc") & (2**64 - 1)).
TEST(KeyedHash, TheFewerRoundsMatchAnIndependentImplementation) {
  const HashKey zero{0, 0};
  struct Case {
    std::string bytes;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {"key12345", 0x1adb7d610323cb2fULL},
      {"databaseId", 0xfbc1da15f45b918bULL},
      {"0123456789abcdef", 0x1d42b30f7e060c24ULL},
  };
  for (const Case& c : cases) EXPECT_EQ(keyedHash(c.bytes, zero), c.hash) << c.bytes;
}

TEST(KeyedHash, TheProcessKeyIsNotAFixedOne) {
  // Under a known key anyone can reckon the hashes in advance; the process's own must differ.
  const std::string text = "databaseId";
  EXPECT_EQ(keyedHash(text), keyedHash(text));
  EXPECT_NE(keyedHash(text), keyedHash(text, HashKey{0, 0}));
  EXPECT_NE(keyedHash(text), keyedHash(text, HashKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL}));
}

}  // namespace
}  // namespace quorvane
