/*
 * Finds stray words in two passes: allowed entries that are not plain words are cut out of a copy
 * of the text, then the remaining runs are compared whole, case included, with the allowed words.
 * A word that occurs twice is reported twice.
 */
#include "tests/support/latin_words.h"

#include <algorithm>

namespace quorvane::testing {
namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWord(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isLetter(c) || isDigit(c); });
}

}  // namespace

std::vector<std::string> strayLatinWords(std::string_view text, const std::vector<std::string>& allowed) {
  std::string rest(text);
  std::vector<std::string> spans, words;
  for (const std::string& a : allowed) (isWord(a) ? words : spans).push_back(a);
  // The longest first, so a path goes whole before the file name inside it.
  std::sort(spans.begin(), spans.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& span : spans) {
    if (span.empty()) continue;
    for (size_t at = rest.find(span); at != std::string::npos; at = rest.find(span, at + 1)) {
      // The space keeps the text on either side from joining into a new word.
      rest.replace(at, span.size(), " ");
    }
  }
  std::vector<std::string> stray;
  for (size_t i = 0; i < rest.size();) {
    // Leading digits are skipped here too, so "24bit" is looked up as "bit".
    if (!isLetter(rest[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < rest.size() && (isLetter(rest[end]) || isDigit(rest[end]))) ++end;
    std::string word = rest.substr(i, end - i);
    if (std::find(words.begin(), words.end(), word) == words.end()) stray.push_back(std::move(word));
    i = end;
  }
  return stray;
}

}  // namespace quorvane::testing
