/*
 * Fixes the byte format in which values, method calls and replies travel, and checks that damaged
 * input is refused with a reason. A value is one tag byte followed by its payload, and texts,
 * lists and maps put a four-byte count before their content. The tests encode and decode again,
 * compare against bytes written by hand, or feed the decoder broken input. Calls and reply
 * envelopes are built from the same encoded values, so their tests rest on the value tests before
 * them.
 */
#include "host/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace host {
namespace {

// Takes ints so that a test can mix numbers, characters and values such as 0xFF without casts.
// Each is cut to its low eight bits.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// A failed decode is recorded here and returned as the empty value, so the caller can go on to
// compare. The case that expects an empty value still fails, through the check inside.
EncodableValue roundTrip(const EncodableValue& v) {
  auto encoded = encodeValue(v);
  auto decoded = decodeValue(encoded);
  EXPECT_TRUE(decoded.value.has_value()) << decoded.error;
  return decoded.value.value_or(EncodableValue());
}

TEST(StandardCodec, EveryKindRoundTrips) {
  // Chosen for the edges: both int32 limits, the smallest int64, negative zero, infinity, a
  // subnormal double, empty texts and containers, and UTF-8 sequences of two, three and four
  // bytes. The last map mixes text, int32 and int64 keys and nests two levels further.
  const std::vector<EncodableValue> cases = {
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(false),
      EncodableValue(int32_t{-2147483647 - 1}),
      EncodableValue(int32_t{2147483647}),
      EncodableValue(int64_t{std::numeric_limits<int64_t>::min()}),
      EncodableValue(int64_t{1} << 40),
      EncodableValue(-0.0),
      EncodableValue(std::numeric_limits<double>::infinity()),
      EncodableValue(1e-310),
      EncodableValue(std::string()),
      EncodableValue("Beschleunigung µm/s² 加速度 \xF0\x9F\x8E\xB5"),
      EncodableValue(std::vector<uint8_t>{0, 255, 7}),
      EncodableValue(std::vector<int32_t>{}),
      EncodableValue(std::vector<int32_t>{-8388608, 8388607, 0}),
      EncodableValue(std::vector<int64_t>{-1, int64_t{1} << 62}),
      EncodableValue(std::vector<double>{0.5, -1e300}),
      EncodableValue(EncodableList{}),
      EncodableValue(EncodableMap{}),
      EncodableValue(
          EncodableList{EncodableValue(1), EncodableValue("x"), EncodableValue(EncodableList{EncodableValue()})}),
      EncodableValue(EncodableMap{
          {EncodableValue("chs"), EncodableValue(2)},
          {EncodableValue("nested"),
           EncodableValue(
               EncodableMap{{EncodableValue(int64_t{3}),
                             EncodableValue(EncodableMap{{EncodableValue("deep"), EncodableValue(true)}})}})},
          {EncodableValue(7), EncodableValue(std::vector<double>{1.0})}}),
  };
  for (const auto& value : cases) {
    SCOPED_TRACE(kindName(value));
    EXPECT_EQ(roundTrip(value), value);
  }
}

TEST(StandardCodec, NaNSurvivesBitForBit) {
  double nan = std::nan("0x7");
  auto back = roundTrip(EncodableValue(nan));
  ASSERT_TRUE(back.is<double>());
  double got = *back.getIf<double>();
  // A NaN is not equal to itself, so == can't show that it survived. Comparing the memory also
  // checks the payload bits.
  EXPECT_EQ(std::memcmp(&got, &nan, sizeof nan), 0);
}

TEST(StandardCodec, LargeListRoundTripsAndIsPacked) {
  std::vector<int32_t> samples(1 << 20);
  // The multiplier spreads the values over the whole 32-bit range, negative ones included, so all
  // four bytes of an element matter. Index 1, for example, gives -1640531535.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>(i * 2654435761u);
  auto encoded = encodeValue(EncodableValue(samples));
  // One tag byte, four count bytes and four bytes per element make 4194309 bytes for 1048576
  // samples. A tag on each element would add another 1048576.
  EXPECT_EQ(encoded.size(), 1 + 4 + samples.size() * 4);
  EXPECT_EQ(roundTrip(EncodableValue(samples)), EncodableValue(samples));
}

TEST(StandardCodec, WireFormatIsLittleEndianWithTags) {
  EXPECT_EQ(encodeValue(EncodableValue(int32_t{0x01020304})), bytes({3, 4, 3, 2, 1}));
  EXPECT_EQ(encodeValue(EncodableValue("ab")), bytes({6, 2, 0, 0, 0, 'a', 'b'}));
  // Elements of a general list do carry their own tags. Here tag 11 and the count 2 are followed
  // by true, which is tag 2 without payload, and the empty value, which is tag 0.
  EXPECT_EQ(encodeValue(EncodableValue(EncodableList{EncodableValue(true), EncodableValue()})),
            bytes({11, 2, 0, 0, 0, 2, 0}));
}

TEST(StandardCodec, MalformedInputIsADecodeError) {
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    // Matching a piece of the message makes sure that an input fails for the intended reason and
    // not for some other one.
    const char* errorPart;
  };
  std::vector<uint8_t> deep;  // one-element lists nested far too deep
  // Each five bytes open a list with one element, and that element is the next list. The final 0
  // closes the innermost one, so the input is complete and only its depth is wrong.
  for (int i = 0; i < 100; ++i) deep.insert(deep.end(), {11, 1, 0, 0, 0});
  deep.push_back(0);
  // Each input breaks one rule. "double cut" has seven of eight payload bytes, "huge list count"
  // claims 2147483647 elements with four bytes left, 0xC3 0x28 lacks a continuation byte, 0xED
  // 0xA0 0x80 would be the surrogate U+D800, and "duplicate key" uses the empty value as key
  // twice.
  const Case cases[] = {
      {"empty", {}, "truncated"},
      {"unknown tag", bytes({42}), "unknown kind tag"},
      {"int32 cut", bytes({3, 1, 2}), "truncated"},
      {"double cut", bytes({5, 0, 0, 0, 0, 0, 0, 0}), "truncated"},
      {"text longer than data", bytes({6, 5, 0, 0, 0, 'a'}), "count larger"},
      {"huge list count", bytes({8, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}), "count larger"},
      {"huge map count", bytes({12, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), "count larger"},
      {"invalid utf-8", bytes({6, 2, 0, 0, 0, 0xC3, 0x28}), "UTF-8"},
      {"surrogate in utf-8", bytes({6, 3, 0, 0, 0, 0xED, 0xA0, 0x80}), "UTF-8"},
      {"trailing bytes", bytes({0, 0}), "trailing"},
      {"duplicate key", bytes({12, 2, 0, 0, 0, 0, 1, 0, 2}), "duplicate"},
      {"too deep", deep, "too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = decodeValue(c.input);
    EXPECT_FALSE(result.value.has_value());
    EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
  }
}

TEST(StandardCodec, EveryTruncationOfAValidMessageFails) {
  auto full =
      encodeValue(EncodableValue(EncodableMap{{EncodableValue("data"), EncodableValue(std::vector<int32_t>{1, 2})},
                                              {EncodableValue("id"), EncodableValue("hw:0")}}));
  // The bytes beyond n are still in memory, so a decoder that ignored the length would succeed and
  // be caught here.
  for (size_t n = 0; n < full.size(); ++n) EXPECT_FALSE(decodeValue(full.data(), n).value) << n;
}

TEST(MethodCodec, CallAndEnvelopesRoundTrip) {
  MethodCall call{"startSample", EncodableValue(EncodableMap{{EncodableValue("chs"), EncodableValue(2)}})};
  auto encoded = encodeMethodCall(call);
  auto back = decodeMethodCall(encoded.data(), encoded.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->method, "startSample");
  EXPECT_EQ(back->arguments, call.arguments);

  auto ok = encodeSuccessEnvelope(EncodableValue(true));
  auto okReply = decodeReplyEnvelope(ok.data(), ok.size());
  ASSERT_TRUE(okReply);
  EXPECT_EQ(okReply->kind, MethodReply::Kind::success);
  EXPECT_EQ(okReply->value, EncodableValue(true));

  auto err = encodeErrorEnvelope("Start sample failed", "arguments is not correct", EncodableValue(""));
  auto errReply = decodeReplyEnvelope(err.data(), err.size());
  ASSERT_TRUE(errReply);
  EXPECT_EQ(errReply->kind, MethodReply::Kind::error);
  EXPECT_EQ(errReply->errorCode, "Start sample failed");
  EXPECT_EQ(errReply->errorMessage, "arguments is not correct");
  EXPECT_EQ(errReply->errorDetails, EncodableValue(""));

  // A reply without any bytes is valid and means not implemented, so that answer needs no
  // envelope.
  auto none = decodeReplyEnvelope(nullptr, 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->kind, MethodReply::Kind::notImplemented);
}

TEST(MethodCodec, MalformedCallsAndRepliesAreRefused) {
  std::string why;
  // A call has to begin with its method name as a text, and this one begins with an int32.
  auto notText = encodeValue(EncodableValue(5));
  EXPECT_FALSE(decodeMethodCall(notText.data(), notText.size(), &why));
  EXPECT_NE(why.find("not a text"), std::string::npos);
  auto badEnvelope = bytes({9, 0});
  EXPECT_FALSE(decodeReplyEnvelope(badEnvelope.data(), badEnvelope.size(), &why));
  // An error envelope, marked by the leading 1, whose code is the int32 1 and not a text. The
  // empty message and empty details after it are well formed, so the code is the only thing to
  // refuse.
  auto errorWithNumberCode = bytes({1, 3, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0});
  EXPECT_FALSE(decodeReplyEnvelope(errorWithNumberCode.data(), errorWithNumberCode.size(), &why));
}

TEST(EncodableValue, IntegerAccessorsAcceptBothWidthsWhenTheyFit) {
  int32_t out = 0;
  EXPECT_TRUE(EncodableValue(int64_t{48000}).asInt32(out));
  EXPECT_EQ(out, 48000);
  // 1 << 33 is 8589934592, beyond the int32 limit of 2147483647, so it is refused and not cut
  // down. The double and the text below are refused for their kind, although both spell a number
  // that would fit.
  EXPECT_FALSE(EncodableValue(int64_t{1} << 33).asInt32(out));
  EXPECT_FALSE(EncodableValue(48000.0).asInt32(out));
  EXPECT_FALSE(EncodableValue("48000").asInt32(out));
}

}  // namespace
}  // namespace host
