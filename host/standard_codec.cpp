/*
 * Turns value trees into tagged bytes and back. Encoding recurses through appendValue, which
 * appends to one output vector, so calls and envelopes are simply values written one after
 * another. Decoding moves a cursor over the caller's bytes and copies out what it reads. The first
 * failure is kept in the reader and ends the decoding, and the public decoders then refuse bytes
 * left over after a complete message.
 */
#include "host/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

#include "host/utf8.h"

namespace host {
namespace {

// Scalars and counts are copied in memory order too, so they rest on this check as much as the
// lists do.
static_assert(std::endian::native == std::endian::little, "the codec copies packed lists as they lie in memory");

// These numbers are the wire format itself: appendValue writes them and readValue switches on
// them, so changing one breaks exchange with a peer that uses the old number.
enum Tag : uint8_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInt32 = 3,
  kInt64 = 4,
  kDouble = 5,
  kText = 6,
  kBytes = 7,
  kInt32List = 8,
  kInt64List = 9,
  kDoubleList = 10,
  kList = 11,
  kMap = 12,
};

// Copies the object's bytes as they are, so an int32 of 1 becomes 01 00 00 00. Nothing is padded
// or aligned in the output.
template <typename T>
void appendScalar(T v, std::vector<uint8_t>& out) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  out.insert(out.end(), raw, raw + sizeof(T));
}

void appendSize(size_t n, std::vector<uint8_t>& out) {
  // Lengths beyond 32 bits cannot be expressed; the messages of this program are far smaller.
  appendScalar<uint32_t>(static_cast<uint32_t>(n), out);
}

// The size written is the number of elements, not of bytes: three int32 values give a count of 3
// and then 12 bytes. An empty list is the count alone.
template <typename T>
void appendPacked(const std::vector<T>& v, std::vector<uint8_t>& out) {
  appendSize(v.size(), out);
  const auto* p = reinterpret_cast<const uint8_t*>(v.data());
  out.insert(out.end(), p, p + v.size() * sizeof(T));
}

// A forward-only cursor over bytes it does not own, which must outlive it. Every read checks the
// remaining length before it moves p_, so p_ never passes end_.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void fail(std::string why) {
    // The first reason wins, since it is the one closest to the cause. An empty text means no
    // failure, so a reason must never be empty.
    if (error_.empty()) error_ = std::move(why);
  }

  bool readByte(uint8_t& out) {
    // The comma expression records the reason and yields false, so reporting and returning fit in
    // one statement.
    if (remaining() < 1) return fail("truncated: kind tag or byte missing"), false;
    out = *p_++;
    return true;
  }

  template <typename T>
  bool readScalar(T& out) {
    if (remaining() < sizeof(T)) return fail("truncated: number cut short"), false;
    // The payload can start at any address, so it is copied rather than read through a cast
    // pointer.
    std::memcpy(&out, p_, sizeof(T));
    p_ += sizeof(T);
    return true;
  }

  // A count of elements of at least minBytes each; refused when the rest cannot hold them, so a
  // hostile count never causes a large allocation.
  bool readCount(size_t minBytes, size_t& out) {
    uint32_t n = 0;
    if (!readScalar(n)) return false;
    // Dividing avoids the overflow that n * minBytes could cause. With 10 bytes left and 4-byte
    // elements, 10 / 4 allows a count of 2 and refuses 3.
    if (minBytes > 0 && n > remaining() / minBytes) return fail("truncated: count larger than the data"), false;
    out = n;
    return true;
  }

  template <typename T>
  bool readPacked(std::vector<T>& out) {
    size_t n = 0;
    if (!readCount(sizeof(T), n)) return false;
    out.resize(n);
    // readCount has already shown that n * sizeof(T) bytes are there. An empty list skips the
    // copy, as its data pointer may be null.
    if (n) std::memcpy(out.data(), p_, n * sizeof(T));
    p_ += n * sizeof(T);
    return true;
  }

  bool readText(std::string& out) {
    size_t n = 0;
    if (!readCount(1, n)) return false;
    out.assign(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    // The length counts bytes, so a cut inside a multi-byte character is only noticed here.
    if (!isValidUtf8(out)) return fail("text is not valid UTF-8"), false;
    return true;
  }

  // Reads one value and, for lists and maps, calls itself for the contents. out is assigned only
  // once the whole value has been read, so a failure leaves it as it was.
  bool readValue(EncodableValue& out, int depth) {
    // Bounds the recursion and with it the stack. The outermost value has depth 0, so a value at
    // depth 64 is still read and one at 65 is refused.
    if (depth > kMaxNestingDepth) return fail("nesting too deep"), false;
    uint8_t tag = 0;
    if (!readByte(tag)) return false;
    switch (tag) {
      case kNull: out = EncodableValue(); return true;
      case kFalse: out = false; return true;
      case kTrue: out = true; return true;
      case kInt32: {
        int32_t v = 0;
        if (!readScalar(v)) return false;
        out = v;
        return true;
      }
      case kInt64: {
        int64_t v = 0;
        if (!readScalar(v)) return false;
        out = v;
        return true;
      }
      case kDouble: {
        double v = 0;
        if (!readScalar(v)) return false;
        out = v;
        return true;
      }
      case kText: {
        std::string s;
        if (!readText(s)) return false;
        out = std::move(s);
        return true;
      }
      case kBytes: {
        std::vector<uint8_t> v;
        if (!readPacked(v)) return false;
        out = std::move(v);
        return true;
      }
      case kInt32List: {
        std::vector<int32_t> v;
        if (!readPacked(v)) return false;
        out = std::move(v);
        return true;
      }
      case kInt64List: {
        std::vector<int64_t> v;
        if (!readPacked(v)) return false;
        out = std::move(v);
        return true;
      }
      case kDoubleList: {
        std::vector<double> v;
        if (!readPacked(v)) return false;
        out = std::move(v);
        return true;
      }
      case kList: {
        size_t n = 0;
        // Even the smallest element takes its tag byte, so the count cannot exceed the bytes left,
        // which also bounds the reserve below.
        if (!readCount(1, n)) return false;
        EncodableList list;
        list.reserve(n);
        for (size_t i = 0; i < n; ++i) {
          EncodableValue item;
          if (!readValue(item, depth + 1)) return false;
          list.push_back(std::move(item));
        }
        out = std::move(list);
        return true;
      }
      case kMap: {
        size_t n = 0;
        // A pair needs at least two tag bytes: with 5 bytes left, at most 2 pairs are accepted.
        if (!readCount(2, n)) return false;
        EncodableMap map;
        for (size_t i = 0; i < n; ++i) {
          EncodableValue key, value;
          if (!readValue(key, depth + 1) || !readValue(value, depth + 1)) return false;
          // emplace keeps the entry already there and reports false, so a repeated key fails the
          // message instead of silently losing a value.
          if (!map.emplace(std::move(key), std::move(value)).second) return fail("duplicate map key"), false;
        }
        out = std::move(map);
        return true;
      }
      default: return fail("unknown kind tag " + std::to_string(tag)), false;
    }
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  std::string error_;
};

}  // namespace

// Picks the branch by the exact type held in the variant. A type added to the variant needs a
// branch here and a case in readValue; without the branch it would append nothing, not even a tag.
void appendValue(const EncodableValue& value, std::vector<uint8_t>& out) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out.push_back(kNull);
        } else if constexpr (std::is_same_v<T, bool>) {
          out.push_back(v ? kTrue : kFalse);
        } else if constexpr (std::is_same_v<T, int32_t>) {
          out.push_back(kInt32);
          appendScalar(v, out);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out.push_back(kInt64);
          appendScalar(v, out);
        } else if constexpr (std::is_same_v<T, double>) {
          out.push_back(kDouble);
          appendScalar(v, out);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out.push_back(kText);
          appendSize(v.size(), out);
          out.insert(out.end(), v.begin(), v.end());
        } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
          out.push_back(kBytes);
          appendPacked(v, out);
        } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
          out.push_back(kInt32List);
          appendPacked(v, out);
        } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
          out.push_back(kInt64List);
          appendPacked(v, out);
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          out.push_back(kDoubleList);
          appendPacked(v, out);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          out.push_back(kList);
          appendSize(v.size(), out);
          for (const auto& item : v) appendValue(item, out);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          out.push_back(kMap);
          appendSize(v.size(), out);
          // Pairs go out in the map's own iteration order, key before value, as readValue expects
          // them.
          for (const auto& [key, item] : v) {
            appendValue(key, out);
            appendValue(item, out);
          }
        }
      },
      value.variant());
}

std::vector<uint8_t> encodeValue(const EncodableValue& value) {
  std::vector<uint8_t> out;
  appendValue(value, out);
  return out;
}

DecodeResult decodeValue(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  EncodableValue value;
  if (!reader.readValue(value, 0)) return {std::nullopt, reader.error()};
  // The bytes 00 00 fail here: the first is a complete null, the second belongs to nothing.
  if (reader.remaining() != 0) return {std::nullopt, "trailing bytes after the value"};
  return {std::move(value), {}};
}

// Name and arguments follow each other without a count or separator; the decoder finds the
// boundary because each value tells its own length.
std::vector<uint8_t> encodeMethodCall(const MethodCall& call) {
  std::vector<uint8_t> out;
  appendValue(EncodableValue(call.method), out);
  appendValue(call.arguments, out);
  return out;
}

// error may be null and is written only on failure.
std::optional<MethodCall> decodeMethodCall(const uint8_t* data, size_t size, std::string* error) {
  Reader reader(data, size);
  EncodableValue name;
  MethodCall call;
  if (reader.readValue(name, 0)) {
    if (auto* text = name.getIf<std::string>()) {
      call.method = *text;
      // The leftover check runs only after the arguments were read; a failed read has already
      // recorded its own reason.
      if (reader.readValue(call.arguments, 0) && reader.remaining() != 0) reader.fail("trailing bytes after the call");
    } else {
      reader.fail("method name is not a text");
    }
  }
  if (reader.failed()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  return call;
}

std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& value) {
  // This 0 marks the envelope and is not a value tag, though null has the same number: success
  // with a null value is 00 00.
  std::vector<uint8_t> out{0};
  appendValue(value, out);
  return out;
}

std::vector<uint8_t> encodeErrorEnvelope(const std::string& code, const std::string& message,
                                         const EncodableValue& details) {
  std::vector<uint8_t> out{1};
  appendValue(EncodableValue(code), out);
  appendValue(EncodableValue(message), out);
  appendValue(details, out);
  return out;
}

std::optional<MethodReply> decodeReplyEnvelope(const uint8_t* data, size_t size, std::string* error) {
  MethodReply reply;
  // Returning here also keeps data[0] from being read and size - 1 from wrapping.
  if (size == 0) return reply;  // not implemented
  Reader reader(data + 1, size - 1);
  if (data[0] == 0) {
    reply.kind = MethodReply::Kind::success;
    // The result can be ignored because a failure stays in the reader and is tested below.
    reader.readValue(reply.value, 0);
  } else if (data[0] == 1) {
    reply.kind = MethodReply::Kind::error;
    EncodableValue code, message;
    if (reader.readValue(code, 0) && reader.readValue(message, 0) && reader.readValue(reply.errorDetails, 0)) {
      // The types are checked after all three values are read, so a truncated message is reported
      // as truncated.
      auto* c = code.getIf<std::string>();
      auto* m = message.getIf<std::string>();
      if (!c || !m) {
        reader.fail("error code and message must be texts");
      } else {
        reply.errorCode = *c;
        reply.errorMessage = *m;
      }
    }
  } else {
    reader.fail("unknown reply envelope " + std::to_string(data[0]));
  }
  if (!reader.failed() && reader.remaining() != 0) reader.fail("trailing bytes after the reply");
  if (reader.failed()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  return reply;
}

}  // namespace host
