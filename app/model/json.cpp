#include "app/model/json.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "app/model/json_pieces.h"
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
  auto it = object.find(std::string(key));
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

// The pieces of a text, each repaired to well-formed UTF-8 (copied only when it needs it), read
// by the lexer one character at a time through Cursor.
class RepairedPieces {
 public:
  explicit RepairedPieces(const JsonPieces& pieces) : pieces_(pieces) { advance(); }

  class Cursor {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    explicit Cursor(RepairedPieces* source) : source_(source) {}
    const char& operator*() const { return *source_->at_; }
    Cursor& operator++() {
      if (++source_->at_ == source_->end_) source_->advance();
      return *this;
    }
    // Every cursor reads the one source; only whether it is used up tells them apart.
    bool operator==(const Cursor& other) const { return done() == other.done(); }

   private:
    bool done() const { return !source_ || source_->at_ == source_->end_; }
    RepairedPieces* source_;
  };

 private:
  void advance() {
    std::string_view piece = next();
    at_ = piece.data();
    end_ = at_ + piece.size();
  }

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

  const JsonPieces& pieces_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  bool ended_ = false;
  std::string carry_;     // an unfinished sequence at a piece's end, for the next piece
  std::string joined_;    // the carried bytes and the piece after them
  std::string repaired_;  // a piece that needed repair
};

// Builds one value from the parser's events: each value goes into the open list or under the
// key just read, a repeated key's value replacing the earlier one in its place.
class Dom {
 public:
  explicit Dom(Json& root) : root_(root) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool v) { return place(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return place(Json(v)); }
  bool string(Json::string_t& v) { return place(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return place(Json(std::move(v))); }
  bool key(Json::string_t& k) {
    slot_ = &(*open_.back())[k];
    return true;
  }
  bool start_object(std::size_t) { return start(Json::object()); }
  bool start_array(std::size_t) { return start(Json::array()); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }

 private:
  Json* put(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool place(Json&& v) {
    put(std::move(v));
    return true;
  }
  bool start(Json&& container) {
    // Only the innermost open container grows, so the pointers to the outer ones stay valid.
    open_.push_back(put(std::move(container)));
    return true;
  }
  bool end() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;  // the value under the key just read
};

// Builds the document in one pass, counting the nesting as it goes; the elements of the reader's
// list are built one at a time and handed over instead of kept. (nlohmann's parser with a
// callback rescans the parent list after every value, which makes long lists quadratic.)
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Builder(Json& root, const JsonListReader* list) : document_(root), element_(elementValue_), list_(list) {}

  bool null() {
    return value([](Dom& d) { return d.null(); });
  }
  bool boolean(bool v) {
    return value([v](Dom& d) { return d.boolean(v); });
  }
  bool number_integer(number_integer_t v) {
    return value([v](Dom& d) { return d.number_integer(v); });
  }
  bool number_unsigned(number_unsigned_t v) {
    return value([v](Dom& d) { return d.number_unsigned(v); });
  }
  bool number_float(number_float_t v, const string_t& s) {
    return value([v, &s](Dom& d) { return d.number_float(v, s); });
  }
  bool string(string_t& v) {
    return value([&v](Dom& d) { return d.string(v); });
  }
  bool binary(binary_t& v) {
    return value([&v](Dom& d) { return d.binary(v); });
  }

  bool key(string_t& k) {
    if (inElement_) return element_.key(k);
    listNext_ = list_ && depth_ == 1 && topIsObject_ && k == list_->key;
    return document_.key(k);
  }

  bool start_object(std::size_t n) {
    enter();
    if (depth_ == 1) topIsObject_ = true;
    return open([n](Dom& d) { return d.start_object(n); });
  }

  bool start_array(std::size_t n) {
    enter();
    if (listNext_) {
      listNext_ = false;
      listDepth_ = depth_;
      list_->begin();
      return document_.start_array(n);  // stays empty in the document
    }
    return open([n](Dom& d) { return d.start_array(n); });
  }

  bool end_object() {
    return close([](Dom& d) { return d.end_object(); });
  }
  bool end_array() {
    return close([](Dom& d) { return d.end_array(); });
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    throw JsonError(std::string("not JSON: ") + e.what());
  }

 private:
  void enter() {
    if (++depth_ > kMaxDepth) throw JsonError("nested too deeply");
  }

  bool atListElement() const { return listDepth_ != 0 && depth_ == listDepth_; }

  template <class Event>
  bool value(Event event) {
    listNext_ = false;
    if (atListElement()) {
      event(element_);
      list_->element(std::move(elementValue_));
      return true;
    }
    return event(inElement_ ? element_ : document_);
  }

  // After enter(): depth_ counts the container being opened.
  template <class Event>
  bool open(Event event) {
    listNext_ = false;
    if (listDepth_ != 0 && depth_ == listDepth_ + 1) inElement_ = true;
    return event(inElement_ ? element_ : document_);
  }

  template <class Event>
  bool close(Event event) {
    const int closing = depth_--;
    if (listDepth_ != 0 && closing == listDepth_) {
      listDepth_ = 0;
      return document_.end_array();
    }
    if (!inElement_) return event(document_);
    event(element_);
    if (closing == listDepth_ + 1) {
      inElement_ = false;
      list_->element(std::move(elementValue_));
    }
    return true;
  }

  Dom document_;
  Json elementValue_;
  Dom element_;  // builds each element of the list into elementValue_, one after the other
  const JsonListReader* list_;
  int depth_ = 0;
  bool topIsObject_ = false;
  bool listNext_ = false;  // the key of the list was just read at the top level
  int listDepth_ = 0;      // the depth of the list being read; 0 outside it
  bool inElement_ = false;
};

template <class Input>
Json parseInput(Input first, Input last, const JsonListReader* list) {
  Json root;
  Builder builder(root, list);
  try {
    Json::sax_parse(std::move(first), std::move(last), &builder);
  } catch (const Json::exception& e) {
    throw JsonError(std::string("not JSON: ") + e.what());
  }
  return root;
}

}  // namespace

Json parseJson(std::string_view text) {
  if (host::isValidUtf8(text)) return parseInput(text.data(), text.data() + text.size(), nullptr);
  const std::string valid = host::repairUtf8(text);
  return parseInput(valid.data(), valid.data() + valid.size(), nullptr);
}

Json parseJson(const JsonPieces& pieces, const JsonListReader* list) {
  RepairedPieces source(pieces);
  return parseInput(RepairedPieces::Cursor(&source), RepairedPieces::Cursor(nullptr), list);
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
  auto it = object.find(std::string(key));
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
