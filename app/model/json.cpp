#include "app/model/json.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/model/json_pieces.h"
#include "app/model/keyed_hash.h"
#include "host/utf8.h"

namespace quorvane {
namespace {

constexpr int kMaxDepth = 256;

std::string quoted(std::string_view what) { return "\"" + std::string(what) + "\""; }

[[noreturn]] void wrongKind(std::string_view what, const char* expected) {
  throw JsonError(quoted(what) + ": expected " + expected);
}

void checkFinite(const Json& root) {
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    if (value->is_number_float() && !std::isfinite(value->get<double>())) {
      throw JsonError("cannot write a non-finite number");
    }
    if (value->is_structured()) {
      for (const auto& child : *value) pending.push_back(&child);
    }
  }
}

const Json* find(const Json& object, std::string_view key) {
  if (!object.is_object()) throw JsonError(quoted(key) + ": not inside an object");
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& require(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) throw JsonError(quoted(key) + ": missing");
  return *value;
}

// Cuts off the end of a piece that starts a UTF-8 sequence the piece leaves unfinished: where
// the piece is cut, the bytes before repair as they would within the whole text.
std::size_t finishedLength(std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: its lead lies further back
    const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

// The pieces of a text, each repaired to well-formed UTF-8 (copied only when it needs it).
class RepairedPieces {
 public:
  explicit RepairedPieces(const JsonPieces& pieces) : pieces_(pieces) {}

  // The next repaired piece, valid until the next call; empty at the end.
  std::string_view next() {
    for (;;) {
      if (ended_) {
        if (carry_.empty()) return {};
        repaired_ = host::repairUtf8(carry_);
        carry_.clear();
        return repaired_;
      }
      std::string_view text = pieces_();
      if (text.empty()) {
        ended_ = true;
        continue;
      }
      if (!carry_.empty()) {
        joined_.assign(carry_);
        joined_.append(text);
        text = joined_;
      }
      const std::size_t cut = finishedLength(text);
      carry_.assign(text.substr(cut));
      text = text.substr(0, cut);
      if (text.empty()) continue;
      if (host::isValidUtf8(text)) return text;
      repaired_ = host::repairUtf8(text);
      return repaired_;
    }
  }

 private:
  const JsonPieces& pieces_;
  bool ended_ = false;
  std::string carry_;     // an unfinished sequence at a piece's end, for the next piece
  std::string joined_;    // the carried bytes and the piece after them
  std::string repaired_;  // a piece that needed repair
};

// Takes every event and keeps the first failure's text: the reference for the error texts.
struct ErrorText {
  std::string text;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool key(Json::string_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_object() { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    text = e.what();
    return false;
  }
};

locale_t cLocale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

// A number's text as the nearest double, as strtod gives it in the C locale.
double toDouble(const char* first, const char* last) {
  double value = 0;
  const auto got = std::from_chars(first, last, value);
  if (got.ec == std::errc() && got.ptr == last) return value;
  const std::string text(first, last);  // out of range: strtod tells overflow from underflow
  return ::strtod_l(text.c_str(), nullptr, cLocale());
}

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes a string passes over unread: all but the quote, the backslash, control characters
// and the start of a multi-byte sequence.
struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

// Decodes the repaired text in one pass, reading its pieces in place (only a token cut by a
// piece's end is copied, with the next piece), and builds each value directly: the members of
// an object are gathered and stored once it closes, a repeated key's value replacing the earlier
// one in its place. The elements of the reader's list are handed over as each is whole.
//
// A failure's text is the one nlohmann's parser gives for the same text. To have it without
// holding what was read, the reader remembers where the last string or number began (the
// parser's report quotes everything read since then), the parser's state there and the
// containers open around it; on a failure it writes a short text that leads that parser into
// the same state at the same line and column, followed by the bytes read since that point, and
// takes the parser's own report of it.
class Reader {
 public:
  using Source = std::function<std::string_view()>;

  Reader(Source source, const JsonListReader* list) : source_(std::move(source)), list_(list) {}

  Json read() {
    refill();
    skipByteOrderMark();
    for (;;) {
      const Token token = next();
      switch (state_) {
        case State::topValue:
        case State::arrayFirst:
        case State::arrayNext:
        case State::objectValue:
          if (state_ == State::arrayFirst && token == Token::endArray) {
            close();
            break;
          }
          value(token);
          break;
        case State::firstKey:
        case State::nextKey:
          if (state_ == State::firstKey && token == Token::endObject) {
            close();
            break;
          }
          if (token != Token::string) fail();
          key();
          state_ = State::colon;
          break;
        case State::colon:
          if (token != Token::nameSeparator) fail();
          state_ = State::objectValue;
          break;
        case State::afterArray:
          if (token == Token::valueSeparator) {
            state_ = State::arrayNext;
          } else if (token == Token::endArray) {
            close();
          } else {
            fail();
          }
          break;
        case State::afterObject:
          if (token == Token::valueSeparator) {
            state_ = State::nextKey;
          } else if (token == Token::endObject) {
            close();
          } else {
            fail();
          }
          break;
        case State::afterTop:
          if (token != Token::end) fail();
          return std::move(root_);
      }
    }
  }

 private:
  enum class Token : std::uint8_t {
    beginArray,
    endArray,
    beginObject,
    endObject,
    nameSeparator,
    valueSeparator,
    literalTrue,
    literalFalse,
    literalNull,
    string,
    numberUnsigned,
    numberInteger,
    numberFloat,
    end,
    error,
  };
  // Where the parser stands: what the next token may be.
  enum class State : std::uint8_t {
    topValue,
    arrayFirst,   // a value or the end of the list
    arrayNext,    // a value, after a comma
    objectValue,  // after the colon
    firstKey,     // a key or the end of the object
    nextKey,      // a key, after a comma
    colon,
    afterArray,
    afterObject,
    afterTop,
  };
  struct Frame {
    bool object;
    bool list;             // the reader's list: elements are handed over
    std::size_t slot = 0;  // the member the next value goes to
  };

  // --- input ---

  // Brings in more text, keeping what a failure's report would quote and the token being read;
  // at least doubles what is held, so a long token costs no more than its length. At the end of
  // the text it only marks the end.
  void refill() {
    const std::size_t keep = std::min(quotedFrom_, tokenStart_);
    const std::size_t kept = base_ + length_ - keep;
    if (buffer_ != store_.data()) {
      // The bytes still needed live in the last piece, which the next one invalidates.
      store_.clear();
      if (kept > 0) store_.assign(buffer_ + (keep - base_), kept);
    } else {
      store_.erase(0, keep - base_);
    }
    base_ = keep;
    std::size_t added = 0;
    bool direct = kept == 0;
    while (!ended_ && (added == 0 || added < kept)) {
      const std::string_view piece = source_();
      if (piece.empty()) {
        ended_ = true;
        break;
      }
      if (direct) {
        // Nothing kept: the piece is read in place.
        buffer_ = piece.data();
        length_ = piece.size();
        position_ = 0;
        return;
      }
      store_.append(piece);
      added += piece.size();
    }
    buffer_ = store_.data();
    length_ = store_.size();
    position_ = tokenStart_ - base_;
  }

  // Makes sure `count` bytes from the position are there, unless the text ends first.
  bool have(std::size_t count) {
    while (length_ - position_ < count) {
      if (ended_) return false;
      tokenStart_ = base_ + position_;
      refill();
    }
    return true;
  }

  void skipByteOrderMark() {
    have(3);
    if (length_ == 0 || static_cast<unsigned char>(buffer_[0]) != 0xEF) return;
    if (length_ >= 3 && static_cast<unsigned char>(buffer_[1]) == 0xBB &&
        static_cast<unsigned char>(buffer_[2]) == 0xBF) {
      position_ = 3;
      return;
    }
    // The parser stops within the first three bytes.
    length_ = std::min<std::size_t>(length_, 3);
    fail();
  }

  // --- tokens ---

  Token next() {
    for (;;) {
      while (position_ < length_) {
        const char c = buffer_[position_];
        if (c == '\n') {
          ++line_;
          lineStart_ = base_ + position_ + 1;
        } else if (c != ' ' && c != '\t' && c != '\r') {
          break;
        }
        ++position_;
      }
      if (position_ < length_ || ended_) break;
      tokenStart_ = base_ + position_;
      refill();
    }
    tokenStart_ = base_ + position_;
    if (position_ == length_) return Token::end;
    switch (buffer_[position_]) {
      case '[': ++position_; return Token::beginArray;
      case ']': ++position_; return Token::endArray;
      case '{': ++position_; return Token::beginObject;
      case '}': ++position_; return Token::endObject;
      case ':': ++position_; return Token::nameSeparator;
      case ',': ++position_; return Token::valueSeparator;
      case 't': return literal("true", Token::literalTrue);
      case 'f': return literal("false", Token::literalFalse);
      case 'n': return literal("null", Token::literalNull);
      case '"': quoteFromHere(); return string();
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': quoteFromHere(); return number();
      case '\0': return Token::end;
      default: return Token::error;
    }
  }

  Token literal(std::string_view text, Token token) {
    have(text.size());
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (position_ + i >= length_ || buffer_[position_ + i] != text[i]) return Token::error;
    }
    position_ += text.size();
    return token;
  }

  enum class Scan { done, error, more };

  Token string() {
    text_.clear();
    std::size_t stop = position_ + 1;
    for (;;) {
      const Scan scan = scanString(stop);
      stop_ = base_ + (scan == Scan::done ? position_ : stop);
      if (scan == Scan::done) return Token::string;
      if (scan == Scan::error || ended_) return Token::error;
      // Where the scan stopped, all before it is in the text: it goes on there with more.
      const std::size_t resume = stop_;
      refill();
      stop = resume - base_;
    }
  }

  // Scans from `i` on, adding to the text, and leaves `i` where the scan stopped: at what is
  // wrong, or where what is held ends (before a sequence it cuts).
  Scan scanString(std::size_t& i) {
    const unsigned char* const at = reinterpret_cast<const unsigned char*>(buffer_);
    const std::size_t n = length_;
    for (;;) {
      const std::size_t run = i;
      while (i < n && kPlain.plain[at[i]]) ++i;
      text_.append(buffer_ + run, i - run);
      if (i == n) return Scan::more;
      const unsigned char c = at[i];
      if (c == '"') {
        position_ = i + 1;
        return Scan::done;
      }
      if (c < 0x20) return Scan::error;
      if (c == '\\') {
        if (i + 1 >= n) return Scan::more;
        switch (at[i + 1]) {
          case '"': text_ += '"'; break;
          case '\\': text_ += '\\'; break;
          case '/': text_ += '/'; break;
          case 'b': text_ += '\b'; break;
          case 'f': text_ += '\f'; break;
          case 'n': text_ += '\n'; break;
          case 'r': text_ += '\r'; break;
          case 't': text_ += '\t'; break;
          case 'u': {
            const Scan escape = unicodeEscape(at, i, n);
            if (escape != Scan::done) return escape;
            continue;
          }
          default: return Scan::error;
        }
        i += 2;
        continue;
      }
      // A multi-byte sequence, by the ranges of well-formed UTF-8.
      unsigned char low = 0x80, high = 0xBF;
      std::size_t length = 0;
      if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
      } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
      } else {
        return Scan::error;
      }
      for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= n) return Scan::more;
        const unsigned char b = at[i + k];
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return Scan::error;
      }
      text_.append(buffer_ + i, length);
      i += length;
    }
  }

  // At `i` a backslash and 'u': one code point, or a surrogate pair, appended as UTF-8.
  Scan unicodeEscape(const unsigned char* at, std::size_t& i, std::size_t n) {
    auto hex4 = [&](std::size_t from, std::uint32_t& out) {
      out = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        if (from + k >= n) return Scan::more;
        const int d = hexDigit(at[from + k]);
        if (d < 0) return Scan::error;
        out = out * 16 + static_cast<std::uint32_t>(d);
      }
      return Scan::done;
    };
    std::uint32_t code = 0;
    if (Scan s = hex4(i + 2, code); s != Scan::done) return s;
    if (code >= 0xDC00 && code <= 0xDFFF) return Scan::error;
    if (code >= 0xD800 && code <= 0xDBFF) {
      for (std::size_t k = 0; k < 2; ++k) {
        if (i + 6 + k >= n) return Scan::more;
        if (at[i + 6 + k] != "\\u"[k]) return Scan::error;
      }
      std::uint32_t second = 0;
      if (Scan s = hex4(i + 8, second); s != Scan::done) return s;
      if (second < 0xDC00 || second > 0xDFFF) return Scan::error;
      code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
      i += 12;
    } else {
      i += 6;
    }
    char bytes[4];
    std::size_t length = 0;
    if (code < 0x80) {
      bytes[length++] = static_cast<char>(code);
    } else if (code < 0x800) {
      bytes[length++] = static_cast<char>(0xC0 | (code >> 6));
      bytes[length++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes[length++] = static_cast<char>(0xE0 | (code >> 12));
      bytes[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes[length++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes[length++] = static_cast<char>(0xF0 | (code >> 18));
      bytes[length++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes[length++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    text_.append(bytes, length);
    return Scan::done;
  }

  Token number() {
    for (;;) {
      std::size_t end = 0;
      std::size_t stop = 0;
      const Scan scan = scanNumber(end, stop);
      stop_ = base_ + (scan == Scan::done ? end : stop);
      if (scan == Scan::error) return Token::error;
      if (scan == Scan::more && !ended_) {
        refill();
        continue;
      }
      return numberValue(end);
    }
  }

  // The number's extent by the grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  Scan scanNumber(std::size_t& end, std::size_t& i) {
    const char* at = buffer_;
    const std::size_t n = length_;
    i = position_;
    isReal_ = false;
    auto digit = [&](std::size_t k) { return k < n && at[k] >= '0' && at[k] <= '9'; };
    // Past the end of what is held: more is needed, or at the end of the text the number ends
    // there (a digit was required: an error).
    if (at[i] == '-') ++i;
    if (i == n) return ended_ ? Scan::error : Scan::more;
    if (at[i] == '0') {
      ++i;
    } else if (digit(i)) {
      while (digit(i)) ++i;
    } else {
      return Scan::error;
    }
    if (i == n) return ended_ ? (end = i, Scan::done) : Scan::more;
    if (at[i] == '.') {
      isReal_ = true;
      ++i;
      if (i == n) return ended_ ? Scan::error : Scan::more;
      if (!digit(i)) return Scan::error;
      while (digit(i)) ++i;
      if (i == n) return ended_ ? (end = i, Scan::done) : Scan::more;
    }
    if (at[i] == 'e' || at[i] == 'E') {
      isReal_ = true;
      ++i;
      if (i == n) return ended_ ? Scan::error : Scan::more;
      if (at[i] == '+' || at[i] == '-') ++i;
      if (i == n) return ended_ ? Scan::error : Scan::more;
      if (!digit(i)) return Scan::error;
      while (digit(i)) ++i;
      if (i == n) return ended_ ? (end = i, Scan::done) : Scan::more;
    }
    end = i;
    return Scan::done;
  }

  // An integer stays one while it fits (unsigned unless negative); otherwise the number is a
  // double, and one too large for a double fails.
  Token numberValue(std::size_t end) {
    const char* first = buffer_ + position_;
    const char* last = buffer_ + end;
    position_ = end;
    if (!isReal_) {
      const bool negative = *first == '-';
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (const char* p = first + (negative ? 1 : 0); p != last; ++p) {
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
            __builtin_add_overflow(magnitude, static_cast<std::uint64_t>(*p - '0'), &magnitude)) {
          fits = false;
          break;
        }
      }
      if (fits && !negative) {
        unsigned_ = magnitude;
        return Token::numberUnsigned;
      }
      if (fits && magnitude <= std::uint64_t{1} << 63) {
        integer_ = magnitude == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                                       : -static_cast<std::int64_t>(magnitude);
        return Token::numberInteger;
      }
    }
    real_ = toDouble(first, last);
    overflowed_ = !std::isfinite(real_);
    return overflowed_ ? Token::error : Token::numberFloat;
  }

  // --- values ---

  void value(Token token) {
    const bool list = listNext_;
    listNext_ = false;
    switch (token) {
      case Token::beginArray: open(false, list); return;
      case Token::beginObject: open(true, false); return;
      case Token::literalTrue: return place(Json(true));
      case Token::literalFalse: return place(Json(false));
      case Token::literalNull: return place(Json(nullptr));
      case Token::string: return place(Json(text_));
      case Token::numberUnsigned: return place(Json(unsigned_));
      case Token::numberInteger: return place(Json(integer_));
      case Token::numberFloat: return place(Json(real_));
      default: fail();
    }
  }

  void key() {
    Members& members = members_[frames_.size() - 1];
    auto& list = members.list;
    std::size_t slot = list.size();
    if (list.size() < kIndexedFrom) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].first == text_) {
          slot = i;
          break;
        }
      }
    } else {
      slot = members.find(text_);
    }
    if (slot == list.size()) list.emplace_back(text_, Json());
    frames_.back().slot = slot;
    listNext_ = list_ && frames_.size() == 1 && text_ == list_->key;
  }

  void open(bool object, bool list) {
    if (frames_.size() >= static_cast<std::size_t>(kMaxDepth)) throw JsonError("nested too deeply");
    if (list) list_->begin();
    frames_.push_back({object, list});
    if (members_.size() < frames_.size()) {
      members_.resize(frames_.size());
      items_.resize(frames_.size());
    }
    state_ = object ? State::firstKey : State::arrayFirst;
  }

  void close() {
    const std::size_t level = frames_.size() - 1;
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frames_.size() < lowest_) {
      // A container open where the report's quote begins closes: kept for the report.
      closedSinceQuote_.push_back(frame.object);
      lowest_ = frames_.size();
    }
    Json value;
    if (frame.object) {
      value = Json::object();
      auto& members = members_[level];
      auto& stored = value.get_ref<Json::object_t&>();
      stored.reserve(members.list.size());
      for (auto& member : members.list) stored.emplace_back(std::move(member.first), std::move(member.second));
      members.clear();
    } else {
      value = Json::array();
      if (!frame.list) {
        auto& items = items_[level];
        auto& stored = value.get_ref<Json::array_t&>();
        stored.reserve(items.size());
        for (auto& item : items) stored.push_back(std::move(item));
        items.clear();
      }
    }
    place(std::move(value));
  }

  // A whole value goes where the parser stands, and the parser on after it.
  void place(Json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      state_ = State::afterTop;
      return;
    }
    Frame& frame = frames_.back();
    if (frame.object) {
      members_[frames_.size() - 1].list[frame.slot].second = std::move(value);
      state_ = State::afterObject;
      return;
    }
    if (frame.list) {
      list_->element(std::move(value));
    } else {
      items_[frames_.size() - 1].push_back(std::move(value));
    }
    state_ = State::afterArray;
  }

  // --- failures ---

  // A string or number begins here: nlohmann's report quotes the text from here on.
  void quoteFromHere() {
    quotedFrom_ = tokenStart_;
    quoteState_ = state_;
    quoteLine_ = line_;
    quoteColumn_ = tokenStart_ - lineStart_;
    quoteDepth_ = frames_.size();
    lowest_ = frames_.size();
    closedSinceQuote_.clear();
  }

  // What the parser would have read: a report quotes the text read since the last string or
  // number began.
  static std::string quotedText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto u = static_cast<unsigned char>(bytes[i]);
      if (u > 0x1F) continue;
      static constexpr char kHex[] = "0123456789ABCDEF";
      out.append(bytes.data() + run, i - run);
      out += "<U+00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
      out += '>';
      run = i + 1;
    }
    out.append(bytes.data() + run, bytes.size() - run);
    return out;
  }

  // The text that leads the parser into `state` inside the containers `open` (objects true),
  // the innermost of them opened by the state's own part.
  static std::string leadInto(const std::vector<bool>& open, std::size_t depth, State state) {
    std::string lead;
    for (std::size_t i = 0; i + 1 < open.size() && i + 1 < depth; ++i) lead += open[i] ? "{\"\":" : "[";
    switch (state) {
      case State::topValue: break;
      case State::arrayFirst: lead += "["; break;
      case State::arrayNext: lead += "[0,"; break;
      case State::objectValue: lead += "{\"\":"; break;
      case State::firstKey: lead += "{"; break;
      case State::nextKey: lead += "{\"\":0,"; break;
      case State::colon: lead += "{\"\""; break;
      case State::afterArray: lead += "[0"; break;
      case State::afterObject: lead += "{\"\":0"; break;
      case State::afterTop: lead += "0"; break;
    }
    return lead;
  }

  static std::string parserReport(const std::string& text) {
    ErrorText error;
    Json::sax_parse(text.data(), text.data() + text.size(), &error);
    return error.text.empty() ? std::string("cannot be read") : error.text;
  }

  // Above this many bytes since the report's quote begins, the parser is not shown them all.
  static constexpr std::size_t kShownInFull = 4096;
  // A failing string or number longer than this is shown to the parser with its middle cut out.
  static constexpr std::size_t kLongToken = 1024;
  static constexpr std::size_t kKeptAtEachEnd = 64;

  [[noreturn]] void fail() {
    const std::size_t held = base_ + length_;
    std::string report = held - quotedFrom_ <= kShownInFull ? reportFromQuote() : reportFromFailingToken();
    throw JsonError("not JSON: " + report);
  }

  // The parser led into its state where the quote begins, then given every byte read since.
  std::string reportFromQuote() {
    // The containers open where the quote begins: those open still, then those closed since.
    std::vector<bool> open;
    for (std::size_t i = 0; i < lowest_; ++i) open.push_back(frames_[i].object);
    open.insert(open.end(), closedSinceQuote_.rbegin(), closedSinceQuote_.rend());
    std::string lead = leadInto(open, quoteDepth_, quoteState_);
    if (quoteLine_ == 0) {
      lead.append(quoteColumn_ >= lead.size() ? quoteColumn_ - lead.size() : 0, ' ');
    } else {
      lead.append(quoteLine_, '\n');
      lead.append(quoteColumn_, ' ');
    }
    lead.append(buffer_ + (quotedFrom_ - base_), base_ + length_ - quotedFrom_);
    return parserReport(lead);
  }

  // A long text since the quote (a long string, or many values after it): the parser is led
  // into its state at the failing token and given that token alone, a long one with its middle
  // cut out, so its work is bounded; its report is then told of what it was not shown (the
  // line and column, and the quote of what was read).
  std::string reportFromFailingToken() {
    const std::size_t held = base_ + length_;
    std::vector<bool> open;
    for (const Frame& frame : frames_) open.push_back(frame.object);
    const std::string lead = leadInto(open, frames_.size(), state_) + "\n";
    const char* const whole = buffer_ - base_;  // offsets of the whole text, within what is held
    const char first = tokenStart_ < held ? whole[tokenStart_] : '\0';
    const bool quoted = first == '"' || first == '-' || (first >= '0' && first <= '9');
    std::string token;
    std::size_t cutAt = 0;    // where the stand-in leaves bytes out, from the token's start
    std::string cut;          // the bytes it leaves out
    std::string overflowing;  // a number too large stood in for by a short one
    if (quoted && overflowed_ && stop_ - tokenStart_ > kLongToken) {
      overflowing.assign(whole + tokenStart_, stop_ - tokenStart_);
      token = "1e999";
    } else {
      const std::size_t end = std::min(held, (quoted ? stop_ : tokenStart_) + 16);
      token.assign(whole + tokenStart_, end - tokenStart_);
      if (quoted && stop_ - tokenStart_ > kLongToken) {
        const auto [from, to] = first == '"' ? stringCut(whole) : numberCut(whole);
        if (to > from) {
          cutAt = from - tokenStart_;
          cut = token.substr(cutAt, to - from);
          token.erase(cutAt, to - from);
        }
      }
    }
    std::string report = parserReport(lead + token);
    const std::size_t shift = overflowing.empty() ? cut.size() : overflowing.size() - token.size();
    // The position: the token stood at the start of the second line, with nothing cut out.
    static constexpr std::string_view kLine = "parse error at line ", kColumn = ", column ";
    if (const std::size_t at = report.find(kLine); at != std::string::npos) {
      std::size_t line = 0, column = 0;
      const char* const text = report.data();
      const auto lineEnd = std::from_chars(text + at + kLine.size(), text + report.size(), line).ptr;
      if (std::string_view(lineEnd, kColumn.size()) == kColumn) {
        const auto columnEnd = std::from_chars(lineEnd + kColumn.size(), text + report.size(), column).ptr;
        if (line == 2) column += tokenStart_ - lineStart_ + shift;
        line = line_ + line - 1;
        report.replace(at, static_cast<std::size_t>(columnEnd - (text + at)),
                       std::string(kLine) + std::to_string(line) + std::string(kColumn) + std::to_string(column));
      }
    }
    // What was read: since the string or number the parser began with, with what it was not shown.
    static constexpr std::string_view kRead = "; last read: '";
    if (const std::size_t at = report.find(kRead); at != std::string::npos) {
      const std::size_t readAt = at + kRead.size();
      if (!quoted) {
        const std::size_t lastQuote = lead.rfind("\"\"");
        const std::size_t lastZero = lead.rfind('0');
        std::size_t from = 0;
        if (lastQuote != std::string::npos) from = lastQuote;
        if (lastZero != std::string::npos && (lastQuote == std::string::npos || lastZero > lastQuote)) from = lastZero;
        const std::string shown = quotedText(std::string_view(lead).substr(from));
        if (report.compare(readAt, shown.size(), shown) == 0) {
          report.replace(readAt, shown.size(), quotedText({whole + quotedFrom_, tokenStart_ - quotedFrom_}));
        }
      } else if (!cut.empty()) {
        // What a string or number holds before the failure has no control character to escape.
        const std::size_t insertAt = readAt + quotedText(std::string_view(token).substr(0, cutAt)).size();
        std::string whole;
        whole.reserve(report.size() + cut.size());
        whole.append(report, 0, insertAt).append(cut).append(report, insertAt);
        report = std::move(whole);
      }
    }
    if (!overflowing.empty()) {
      const std::string standIn = "'" + token + "'";
      if (const std::size_t at = report.rfind(standIn); at != std::string::npos) {
        report.replace(at, standIn.size(), "'" + quotedText(overflowing) + "'");
      }
    }
    return report;
  }

  // A slice of a long failing string's content the parser need not see: whole characters
  // (escapes and multi-byte sequences kept together) between its first and last bytes read.
  std::pair<std::size_t, std::size_t> stringCut(const char* whole) const {
    const auto* at = reinterpret_cast<const unsigned char*>(whole);
    const std::size_t limit = stop_ - kKeptAtEachEnd;
    const std::size_t first = tokenStart_ + kKeptAtEachEnd;
    std::size_t from = 0, to = 0;
    for (std::size_t p = tokenStart_ + 1; p < limit;) {
      if (kPlain.plain[at[p]]) {
        // Every byte of a plain run starts a character.
        std::size_t end = p;
        while (end < limit && kPlain.plain[at[end]]) ++end;
        if (from == 0 && end > first) from = std::max(p, first);
        to = end;
        p = end;
        continue;
      }
      if (from == 0 && p >= first) from = p;
      to = p;
      const unsigned char c = at[p];
      std::size_t step = 1;
      if (c == '\\') {
        step = 2;
        if (at[p + 1] == 'u') {
          step = 6;
          // A high surrogate and the low one after it are one character.
          if ((at[p + 2] == 'd' || at[p + 2] == 'D') && std::strchr("89abAB", at[p + 3])) step = 12;
        }
      } else if (c >= 0xC0) {
        step = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      }
      p += step;
    }
    return {from, from == 0 ? 0 : to};
  }

  // Digits out of the middle of a long failing number's longest run of digits.
  std::pair<std::size_t, std::size_t> numberCut(const char* whole) const {
    std::size_t bestFrom = 0, bestLength = 0;
    for (std::size_t p = tokenStart_; p < stop_;) {
      if (whole[p] < '0' || whole[p] > '9') {
        ++p;
        continue;
      }
      const std::size_t from = p;
      while (p < stop_ && whole[p] >= '0' && whole[p] <= '9') ++p;
      if (p - from > bestLength) bestFrom = from, bestLength = p - from;
    }
    if (bestLength <= 2 * kKeptAtEachEnd) return {0, 0};
    return {bestFrom + kKeptAtEachEnd, bestFrom + bestLength - kKeptAtEachEnd};
  }

  Source source_;
  const JsonListReader* list_;

  // The text held: `length_` bytes at `buffer_`, the first at offset `base_` of the whole text;
  // either the last piece in place or `store_`.
  const char* buffer_ = nullptr;
  std::size_t length_ = 0;
  std::size_t base_ = 0;
  std::size_t position_ = 0;
  std::size_t tokenStart_ = 0;  // offsets in the whole text from here on
  std::size_t lineStart_ = 0;
  std::size_t line_ = 0;
  bool ended_ = false;
  std::string store_;

  // The token just read.
  std::string text_;
  std::uint64_t unsigned_ = 0;
  std::int64_t integer_ = 0;
  double real_ = 0;
  bool isReal_ = false;
  bool overflowed_ = false;  // the number read was too large for a double
  std::size_t stop_ = 0;     // where the scan of the last string or number stopped

  State state_ = State::topValue;
  std::vector<Frame> frames_;
  // The members of an open object, and once it has many an index of their keys: a key is
  // looked for among the earlier ones in constant time, so a wide object reads in linear time.
  // The keys come from the file, so they are hashed under the process's secret key: no file can
  // hold keys chosen to share one place of the index.
  static constexpr std::size_t kIndexedFrom = 16;
  class Members {
   public:
    std::vector<std::pair<std::string, Json>> list;

    // The place of the key among the members, or list.size() for a new one, which is indexed
    // as the member it will be.
    std::size_t find(const std::string& key) {
      if (2 * (list.size() + 1) > index_.size()) reindex(std::bit_ceil(std::max<std::size_t>(64, 4 * list.size())));
      const std::uint64_t hash = keyedHash(key);
      const auto tag = static_cast<std::uint32_t>(hash >> 32);
      const std::size_t mask = index_.size() - 1;
      for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
        Slot& slot = index_[at];
        if (slot.member == 0) {
          slot = {static_cast<std::uint32_t>(list.size() + 1), tag};
          hashes_.push_back(hash);  // so no reindex hashes the key again
          return list.size();
        }
        if (slot.tag == tag && list[slot.member - 1].first == key) return slot.member - 1;
      }
    }
    void clear() {
      list.clear();
      index_.clear();
      hashes_.clear();
    }

   private:
    struct Slot {
      std::uint32_t member;  // its place plus one; 0 for a free slot
      std::uint32_t tag;     // the high half of its key's hash
    };
    // Open addressing, at most half full, of a power-of-two size.
    void reindex(std::size_t size) {
      index_.assign(size, Slot{0, 0});
      const std::size_t mask = size - 1;
      // The members read before the index began were never hashed.
      for (std::size_t i = hashes_.size(); i < list.size(); ++i) hashes_.push_back(keyedHash(list[i].first));
      for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint64_t hash = hashes_[i];
        std::size_t at = static_cast<std::size_t>(hash) & mask;
        while (index_[at].member != 0) at = (at + 1) & mask;
        index_[at] = {static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(hash >> 32)};
      }
    }
    std::vector<Slot> index_;            // empty below kIndexedFrom members
    std::vector<std::uint64_t> hashes_;  // of the members' keys, in their order, once indexed
  };
  std::vector<Members> members_;  // per open level
  std::vector<std::vector<Json>> items_;
  Json root_;
  bool listNext_ = false;  // the key of the reader's list was just read at the top level

  // Where the last string or number began, for a failure's report.
  std::size_t quotedFrom_ = 0;
  State quoteState_ = State::topValue;
  std::size_t quoteLine_ = 0;
  std::size_t quoteColumn_ = 0;
  std::size_t quoteDepth_ = 0;
  std::size_t lowest_ = 0;              // the fewest containers open since then
  std::vector<bool> closedSinceQuote_;  // innermost first
};

}  // namespace

Json parseJson(std::string_view text) {
  std::string repaired;
  if (!host::isValidUtf8(text)) {
    repaired = host::repairUtf8(text);
    text = repaired;
  }
  Reader reader(
      [text, given = false]() mutable -> std::string_view {
        if (given) return {};
        given = true;
        return text;
      },
      nullptr);
  return reader.read();
}

Json parseJson(const JsonPieces& pieces, const JsonListReader* list) {
  RepairedPieces source(pieces);
  Reader reader([&source] { return source.next(); }, list);
  return reader.read();
}

std::string dumpJson(const Json& value, int indent) {
  checkFinite(value);
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

namespace json {

int64_t asInt(const Json& value, std::string_view what) {
  // is_number_integer() is also true for the unsigned kind, so that one goes first.
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    throw JsonError(quoted(what) + ": integer out of range");
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  wrongKind(what, "an integer");
}

double asDouble(const Json& value, std::string_view what) {
  if (!value.is_number_float()) wrongKind(what, "a floating-point number");
  double x = value.get<double>();
  if (!std::isfinite(x)) throw JsonError(quoted(what) + ": number out of range");
  return x;
}

bool asBool(const Json& value, std::string_view what) {
  if (!value.is_boolean()) wrongKind(what, "true or false");
  return value.get<bool>();
}

std::string asString(const Json& value, std::string_view what) {
  if (!value.is_string()) wrongKind(what, "a text");
  return value.get<std::string>();
}

const Json& asObject(const Json& value, std::string_view what) {
  if (!value.is_object()) wrongKind(what, "an object");
  return value;
}

const Json& asArray(const Json& value, std::string_view what) {
  if (!value.is_array()) wrongKind(what, "a list");
  return value;
}

bool has(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

int64_t getInt(const Json& object, std::string_view key) { return asInt(require(object, key), key); }
double getDouble(const Json& object, std::string_view key) { return asDouble(require(object, key), key); }
bool getBool(const Json& object, std::string_view key) { return asBool(require(object, key), key); }
std::string getString(const Json& object, std::string_view key) { return asString(require(object, key), key); }
const Json& getObject(const Json& object, std::string_view key) { return asObject(require(object, key), key); }
const Json& getArray(const Json& object, std::string_view key) { return asArray(require(object, key), key); }

std::optional<int64_t> optInt(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::nullopt;
  return asInt(*value, key);
}

std::optional<double> optDouble(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::nullopt;
  return asDouble(*value, key);
}

std::optional<bool> optBool(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::nullopt;
  return asBool(*value, key);
}

std::optional<std::string> optString(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::nullopt;
  return asString(*value, key);
}

const Json* optObject(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value ? &asObject(*value, key) : nullptr;
}

const Json* optArray(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value ? &asArray(*value, key) : nullptr;
}

}  // namespace json
}  // namespace quorvane
