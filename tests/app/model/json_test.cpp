#include "app/model/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/model/json_pieces.h"
#include "fuzz/fuzz_json_reference.h"

namespace quorvane {
namespace {

TEST(Json, KeepsKeyOrderAndWritesRealsWithAFraction) {
  Json object;
  object["zeta"] = 1.0;
  object["alpha"] = 2;
  object["mid"] = 1e-9;
  object["text"] = "mm/s";
  EXPECT_EQ(dumpJson(object), R"({"zeta":1.0,"alpha":2,"mid":1e-09,"text":"mm/s"})");
  Json back = parseJson(dumpJson(object));
  EXPECT_EQ(back.begin().key(), "zeta");
  EXPECT_TRUE(back["zeta"].is_number_float());
  EXPECT_TRUE(back["alpha"].is_number_integer());
}

TEST(Json, RealsReadBackBitForBit) {
  for (double x : {0.1, 1.0 / 3, 9.80665, 4.4482216152605, 1e-300, 1.7976931348623157e308, 5e-324, -0.0}) {
    Json value = x;
    double back = json::asDouble(parseJson(dumpJson(value)), "x");
    EXPECT_EQ(back, x);
    EXPECT_EQ(std::signbit(back), std::signbit(x));
  }
}

TEST(Json, NonFiniteNumbersAreNeverWritten) {
  Json object;
  object["list"] = Json::array({1.0, std::numeric_limits<double>::quiet_NaN()});
  EXPECT_THROW(dumpJson(object), JsonError);
  object["list"] = Json::array({std::numeric_limits<double>::infinity()});
  EXPECT_THROW(dumpJson(object), JsonError);
}

TEST(Json, IllFormedUtf8IsReplacedNotThrown) {
  std::string text =
      "{\"name\":\"a\xff"
      "b\xc0\xaf"
      "c\"}";
  Json value = parseJson(text);
  EXPECT_EQ(json::getString(value, "name"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD"
            "c");
  // Writing a value built from outside text does not throw either.
  Json built;
  built["name"] = std::string("x\xfey");
  EXPECT_EQ(dumpJson(built), "{\"name\":\"x\xEF\xBF\xBDy\"}");
}

TEST(Json, ParseRefusesWhatIsNotOneJsonText) {
  for (const char* bad : {"", "{", "{\"a\":1,}", "[1 2]", "{} {}", "nul", "{\"a\":\"\\ud800\"}", "NaN", "1e999"}) {
    EXPECT_THROW(parseJson(bad), JsonError) << bad;
  }
  auto nested = [](int depth, const char* open, const char* inner, const char* close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  EXPECT_NO_THROW(parseJson(nested(256, "[", "", "]")));
  EXPECT_NO_THROW(parseJson(nested(256, "{\"a\":", "1", "}")));
  EXPECT_THROW(parseJson(nested(257, "[", "", "]")), JsonError);
  EXPECT_THROW(parseJson(nested(257, "{\"a\":", "1", "}")), JsonError);
  EXPECT_THROW(parseJson(nested(100000, "[", "", "]")), JsonError);
  // Nesting that closes again does not add up.
  std::string wide;
  for (int i = 0; i < 50; ++i) wide += nested(200, "[", "", "]") + ",";
  EXPECT_NO_THROW(parseJson("[" + wide + "0]"));
}

TEST(Json, StrictGettersTellIntegersFromReals) {
  Json map = parseJson(R"({"i": 1, "r": 1.0, "e": 1e3, "b": true, "s": "t", "n": null, "o": {}, "l": [],
                          "big": 18446744073709551615, "neg": -5})");
  EXPECT_EQ(json::getInt(map, "i"), 1);
  EXPECT_EQ(json::getInt(map, "neg"), -5);
  EXPECT_EQ(json::getDouble(map, "r"), 1.0);
  EXPECT_EQ(json::getDouble(map, "e"), 1000.0);
  EXPECT_TRUE(json::getBool(map, "b"));
  EXPECT_EQ(json::getString(map, "s"), "t");
  EXPECT_TRUE(json::getObject(map, "o").empty());
  EXPECT_TRUE(json::getArray(map, "l").empty());

  struct Bad {
    const char* key;
    const char* kind;
  } bad[] = {{"i", "double"}, {"r", "int"},    {"e", "int"}, {"s", "bool"},   {"b", "text"},
             {"o", "list"},   {"l", "object"}, {"n", "int"}, {"gone", "int"}, {"big", "int"}};
  for (const auto& b : bad) {
    std::string kind = b.kind;
    EXPECT_THROW(
        {
          if (kind == "double") json::getDouble(map, b.key);
          if (kind == "int") json::getInt(map, b.key);
          if (kind == "bool") json::getBool(map, b.key);
          if (kind == "text") json::getString(map, b.key);
          if (kind == "list") json::getArray(map, b.key);
          if (kind == "object") json::getObject(map, b.key);
        },
        JsonError)
        << b.key << " as " << b.kind;
  }
}

TEST(Json, OptionalGettersSkipAbsentAndNullButNotWrongKinds) {
  Json map = parseJson(R"({"r": 2.0, "n": null, "i": 3})");
  EXPECT_EQ(json::optDouble(map, "r"), 2.0);
  EXPECT_FALSE(json::optDouble(map, "n").has_value());
  EXPECT_FALSE(json::optDouble(map, "gone").has_value());
  EXPECT_EQ(json::optObject(map, "n"), nullptr);
  EXPECT_THROW(json::optDouble(map, "i"), JsonError);
  EXPECT_TRUE(json::has(map, "r"));
  EXPECT_FALSE(json::has(map, "n"));
  EXPECT_FALSE(json::has(Json::array(), "r"));
  EXPECT_THROW(json::getInt(Json::array(), "r"), JsonError);
}

TEST(Json, ErrorTextNamesTheKey) {
  Json map = parseJson(R"({"value": 1})");
  try {
    json::getDouble(map, "value");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "\"value\": expected a floating-point number");
  }
  try {
    json::getString(map, "unit");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "\"unit\": missing");
  }
}

// The text cut into pieces of `size` bytes (the last one shorter).
JsonPieces piecesOf(const std::string& text, size_t size, size_t* given = nullptr) {
  return [&text, size, given, at = size_t{0}]() mutable {
    std::string_view piece = std::string_view(text).substr(std::min(at, text.size()), size);
    at += piece.size();
    if (given) *given = at;
    return piece;
  };
}

// What a decode gives: the value's compact text, or "error: " and the reason.
std::string outcome(const std::function<Json()>& decode) {
  try {
    return dumpJson(decode());
  } catch (const JsonError& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(Json, TextInPiecesDecodesAsTheWholeText) {
  std::string deep;
  for (int i = 0; i < 257; ++i) deep = "[" + deep + "]";
  const std::string cases[] = {
      R"({"nextId":3,"records":[{"name":"Récord 1","unit":"m/s²"},{"name":"测试"}]})",
      // Ill-formed UTF-8 in every place a cut can fall: a cut-short sequence, a bad second
      // byte, stray continuation bytes, bytes that start nothing, a four-byte sequence.
      "{\"a\":\"x\xE2\x82\",\"b\":\"\xE0\x80y\",\"c\":\"\x80\x80\xBF\",\"d\":\"\xC0\xAF\xF5\",\"e\":"
      "\"\xF0\x9F\x98\x80\"}",
      "[\"\xF0\x9F\x98\"]",
      "[\"\xE2\x82\xAC\xE2\"]",
      "\"\xF4\x90\x80\x80\"",
      deep.substr(1, deep.size() - 2),  // 256 levels
      deep,
      "{\"a\":1,}",
      "[1] x",
      "[1e999]",
      "",
  };
  for (const std::string& text : cases) {
    const std::string whole = outcome([&] { return parseJson(std::string_view(text)); });
    for (size_t size = 1; size <= text.size() + 1; ++size) {
      EXPECT_EQ(outcome([&] { return parseJson(piecesOf(text, size)); }), whole) << text << " in pieces of " << size;
    }
  }
}

// Every value and every failure as nlohmann's own parser gives it: the kinds of numbers, the
// escapes, repeated keys, and each failure's text with its line, column and the text it quotes,
// whole and cut into pieces anywhere.
TEST(Json, DecodesAsTheReferenceParserDoes) {
  std::string deepLeft;
  for (int i = 0; i < 255; ++i) deepLeft += "{\"k\":[";
  const std::string cases[] = {
      // Numbers: unsigned, signed, real; the edges of each kind and what falls over to a real.
      "[0,-0,1,-1,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
      "[0.0,-0.0,1e2,1E+2,1e-2,2.5e-324,5e-324,1e-400,-1e-400,1.7976931348623157e308,123456789012345678901234]",
      "[1e309]",
      "[-1e309]",
      "[99999999999999999999" + std::string(300, '9') + "]",
      "{\"a\" 1e999}",
      // Escapes, surrogates and what nlohmann refuses in a string.
      R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u00e9\u20AC\uD83D\uDE00","\ud83d\ude00x"])",
      R"(["\uD800"])",
      R"(["\uD800\u0041"])",
      R"(["\uDC00"])",
      R"(["\u12G4"])",
      R"(["\uD83D\uDE0"])",
      R"(["\x"])",
      "[\"a\tb\"]",
      "[\"a\nb\"]",
      "[\"abc",
      "\"\\",
      "[\"\\u12",
      // Repeated keys keep the first place and the last value.
      R"({"a":1,"b":2,"a":{"c":[3]},"b":[],"a":null})",
      // Literals and structure.
      "[true,false,null]",
      "tru",
      "[1,tru]",
      "nul",
      "[nulll]",
      "falsey",
      "[1,]",
      "[,1]",
      "{,}",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{\"a\":1 \"b\":2}",
      "{1:2}",
      "[1 2]",
      "[[1]] [2]",
      "{} x",
      "]",
      "}",
      ":",
      "",
      "   ",
      "[",
      "{",
      "{\"a\":[1,{\"b\":2",
      "[1,\n  2,\n  x]",
      "{\n\"a\":\n\n  \"b\" 5}",
      "[\"\u00e9\" x]",
      // Numbers cut short or ill-formed.
      "-",
      "[-]",
      "[1.]",
      "[1.e5]",
      "[1e]",
      "[1e+]",
      "[01]",
      "[1.5.3]",
      "[-01]",
      "[.5]",
      "[+1]",
      "1 2",
      // A byte order mark, a NUL byte, ill-formed UTF-8 (repaired first) outside and in a string.
      "\xEF\xBB\xBF[1]",
      "\xEF\xBB[1]",
      "\xEF[1]",
      " \xEF\xBB\xBF[1]",
      std::string("[1]\0garbage", 11),
      std::string("[\0]", 3),
      std::string("[\"a\0\"]", 6),
      std::string("{\"a\0\":1}", 9),
      "[\"\xC0\xAF\",\"\xED\xA0\x80\",\"\xF4\x90\x80\x80\"]",
      "[\xC3\xA9]",
      "[1]\xFF",
      // The failure quotes everything since the last string or number, over closed containers.
      "{\"a\":[[[1]]],\"b\":[true, false, nul]}",
      "[[[\"x\"]], [{}], true x]",
      "[[[[ tru",
      deepLeft + "1" + "]}" + "]}" + " x",
  };
  for (const std::string& text : cases) {
    const std::string reference = fuzzing::referenceOutcome(text);
    EXPECT_EQ(fuzzing::decodedOutcome(text), reference) << text;
    for (size_t size = 1; size <= text.size(); ++size) {
      std::string got;
      try {
        got = fuzzing::describeJson(parseJson(piecesOf(text, size)));
      } catch (const JsonError& e) {
        got = std::string("error: ") + e.what();
      }
      ASSERT_EQ(got, reference) << text << " in pieces of " << size;
    }
  }
  // The bytes after a NUL byte outside a string are not read.
  EXPECT_EQ(fuzzing::decodedOutcome(std::string("[1]\0garbage", 11)), "[u1,]");
}

// A failure far from where its report's quote begins (a long string, a long number, many values
// or lines after the last string) is told as nlohmann's parser tells it, though the parser is
// shown only the failing token: the same line, column and quote, whole or in pieces.
TEST(Json, LongTextsFailAsTheReferenceParserSays) {
  const size_t n = 6000;
  const std::string letters(n, 'a'), digits(n, '7');
  std::string trues, blanks, mixed;
  while (trues.size() < n) trues += ",true";
  while (blanks.size() < n) blanks += " \n\t";
  // Escapes, a surrogate pair and a two-byte character, which a cut must keep whole.
  while (mixed.size() < n) mixed += "\\u00e9\xC3\xA9\\n\\uD83D\\uDE00x";
  const std::string cases[] = {
      // A string never closed, or broken after a long run.
      "\"" + letters,
      "{\"k\":\"" + letters,
      "{\"" + letters,
      "[\"" + letters + "\x01\"]",
      "[\"" + letters + "\n\"]",
      "[\"" + letters + "\\x\"]",
      "[\"" + letters + "\\u12G4\"]",
      "[\"" + letters + "\xFF\"]",
      "[\"" + mixed,
      "[\"" + mixed + "\\uD800\"]",
      // A long string or number where none may stand.
      "[\"" + letters + "\" 1]",
      "[1 \"" + letters + "\"]",
      "{\"a\" \"" + letters + "\"}",
      "[1 1" + digits + "]",
      // Long numbers: cut short, ill-formed, or too large for a double.
      "[1" + digits + ".]",
      "[1." + digits + "e]",
      "[1e" + digits,
      "-" + digits + "x",
      "[1" + digits + "]",
      "[-1" + digits + "]",
      "{\"a\":1" + digits + "e999}",
      "[1 1" + digits + "e999]",
      // Many values or lines after the last string or number.
      "[1" + trues,
      "[1" + trues + "]]",
      "[1" + trues + ",tru]",
      "[\"a\"" + trues + ",nul",
      "[1" + blanks,
      "[1" + blanks + "x",
      "{\"a\":[" + blanks + "tru\n",
      "[[[[[[" + blanks + "}",
      blanks + "x",
      "\xEF\xBB" + letters,
      "[\"" + letters + "\",\"" + letters + "\n",
  };
  for (const std::string& text : cases) {
    const std::string reference = fuzzing::referenceOutcome(text);
    ASSERT_EQ(fuzzing::decodedOutcome(text), reference) << text.substr(0, 40);
    for (size_t size : {1, 7, 1000, 4097}) {
      std::string got;
      try {
        got = fuzzing::describeJson(parseJson(piecesOf(text, size)));
      } catch (const JsonError& e) {
        got = std::string("error: ") + e.what();
      }
      ASSERT_EQ(got, reference) << text.substr(0, 40) << " in pieces of " << size;
    }
  }
}

// An object of many keys keeps each key's first place and its last value, as nlohmann does, also
// once its keys are looked up by an index instead of one by one.
TEST(Json, ManyKeysKeepTheirFirstPlaceAndLastValue) {
  std::string text = "{";
  for (int i = 0; i < 300; ++i) {
    // Every key once, then again with another value, and the first ones a third time.
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  for (int i = 299; i >= 0; --i) text += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  for (int i = 0; i < 20; ++i) text += "\"k" + std::to_string(i) + "\":{\"x\":" + std::to_string(i) + "},";
  text += "\"last\":null}";
  const Json value = parseJson(text);
  EXPECT_EQ(fuzzing::decodedOutcome(text), fuzzing::referenceOutcome(text));
  ASSERT_EQ(value.size(), 301u);
  EXPECT_EQ(value.begin().key(), "k0");
  EXPECT_EQ(value["k0"], Json::parse(R"({"x":0})"));
  EXPECT_EQ(value["k20"], Json::parse("[20]"));
  EXPECT_EQ(value["k299"], Json::parse("[299]"));
  std::vector<std::string> keys;
  for (const auto& item : value.items()) keys.push_back(item.key());
  EXPECT_EQ(keys[299], "k299");
  EXPECT_EQ(keys[300], "last");
  // Nested objects each keep their own keys.
  EXPECT_EQ(fuzzing::decodedOutcome("{\"a\":" + text + ",\"k1\":" + text + ",\"a\":1}"),
            fuzzing::referenceOutcome("{\"a\":" + text + ",\"k1\":" + text + ",\"a\":1}"));
}

TEST(Json, AListIsHandedOverElementByElementAsItIsDecoded) {
  std::string text = R"({"nextId":7,"records":[)";
  std::vector<size_t> ends;  // where each element's text ends
  for (int i = 0; i < 50; ++i) {
    if (i) text += ',';
    text += R"({"name":"Record )" + std::to_string(i) + R"(","segments":[{"index":1}]})";
    ends.push_back(text.size());
  }
  text += R"(,[1,{"records":[2]}],"x",null],"after":{"records":[3]}})";
  size_t given = 0;
  std::vector<Json> got;
  int begins = 0;
  JsonListReader reader{"records", [&] { ++begins; },
                        [&](Json&& element) {
                          // Each element arrives before much more than its own text was read.
                          if (got.size() < ends.size()) {
                            EXPECT_LE(given, ends[got.size()] + 16);
                          }
                          got.push_back(std::move(element));
                        }};
  Json rest = parseJson(piecesOf(text, 16, &given), &reader);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(dumpJson(rest), R"({"nextId":7,"records":[],"after":{"records":[3]}})");
  Json all = parseJson(text);
  ASSERT_EQ(got.size(), all["records"].size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], all["records"][i]) << i;

  // A repeated key begins the list again, and its list is the one that stands, as in the
  // whole document; a "records" that is no list, or not at the top, is left in the document.
  struct Case {
    const char* text;
    int begins;
    const char* elements;
    const char* rest;
  } cases[] = {
      {R"({"records":[1,2],"records":[3]})", 2, "[1,2,3]", R"({"records":[]})"},
      {R"({"records":[1],"records":5})", 1, "[1]", R"({"records":5})"},
      {R"({"records":{"records":[1]}})", 0, "[]", R"({"records":{"records":[1]}})"},
      {R"([{"records":[1]}])", 0, "[]", R"([{"records":[1]}])"},
      {R"({"records":[]})", 1, "[]", R"({"records":[]})"},
  };
  for (const Case& c : cases) {
    int n = 0;
    Json elements = Json::array();
    JsonListReader r{"records", [&] { ++n; }, [&](Json&& e) { elements.push_back(std::move(e)); }};
    const std::string t = c.text;
    EXPECT_EQ(dumpJson(parseJson(piecesOf(t, 3), &r)), c.rest) << c.text;
    EXPECT_EQ(n, c.begins) << c.text;
    EXPECT_EQ(dumpJson(elements), c.elements) << c.text;
  }
}

}  // namespace
}  // namespace quorvane
