#pragma once
// The binary codec of the host's channels.
//
// Wire format: every value is a one-byte kind tag followed by its payload, little-endian.
//   0 null | 1 false | 2 true | 3 int32 (4 bytes) | 4 int64 (8) | 5 double (8, IEEE 754)
//   6 text: u32 byte length + UTF-8 bytes | 7 byte list: u32 length + bytes
//   8/9/10 int32/int64/double list: u32 count + packed elements
//   11 list: u32 count + values | 12 map: u32 count + (key value) pairs
// A method call is a text value (the name) followed by the argument value. A reply envelope is
// empty (not implemented), or 0 + value (success), or 1 + text code + text message + details.
// The decoder accepts exactly one well-formed encoding and nothing after it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/encodable_value.h"

namespace host {

inline constexpr int kMaxNestingDepth = 64;

std::vector<uint8_t> encodeValue(const EncodableValue& value);
void appendValue(const EncodableValue& value, std::vector<uint8_t>& out);

// Decodes one whole message. On failure the value is empty and error says what was wrong.
struct DecodeResult {
  std::optional<EncodableValue> value;
  std::string error;
};
DecodeResult decodeValue(const uint8_t* data, size_t size);
inline DecodeResult decodeValue(const std::vector<uint8_t>& bytes) { return decodeValue(bytes.data(), bytes.size()); }

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

std::vector<uint8_t> encodeMethodCall(const MethodCall& call);
std::optional<MethodCall> decodeMethodCall(const uint8_t* data, size_t size, std::string* error = nullptr);

struct MethodReply {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::notImplemented;
  EncodableValue value;  // success
  std::string errorCode;
  std::string errorMessage;
  EncodableValue errorDetails;
};

std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& value);
std::vector<uint8_t> encodeErrorEnvelope(const std::string& code, const std::string& message,
                                         const EncodableValue& details);
inline std::vector<uint8_t> encodeNotImplementedEnvelope() { return {}; }
std::optional<MethodReply> decodeReplyEnvelope(const uint8_t* data, size_t size, std::string* error = nullptr);

}  // namespace host
