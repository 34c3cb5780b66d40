#pragma once
// A text the user reads, in English and in Chinese, with its values already in place. The plain
// layers answer their reasons (why a file was refused, why a store could not be used) this way,
// so the screen that shows one picks the language like any text of its own. Header-only, so
// those layers link nothing more for it.

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/l10n/app_localizations.h"

namespace quorvane {

struct UserText {
  std::string en;
  std::string zh;

  bool empty() const { return en.empty() && zh.empty(); }
  const std::string& in(const AppLocalizations& set) const { return set.isChinese() ? zh : en; }
  bool operator==(const UserText&) const = default;
};

// One value put into a text: the same in both languages (a number, a file name, a count) or a
// text of its own in each.
class TextValue {
 public:
  TextValue(std::string_view both) : en_(both), zh_(both) {}
  TextValue(const char* both) : en_(both), zh_(both) {}
  TextValue(const std::string& both) : en_(both), zh_(both) {}
  TextValue(const UserText& text) : en_(text.en), zh_(text.zh) {}
  template <std::integral N>
  requires(!std::same_as<N, char> && !std::same_as<N, bool>) TextValue(N number)
      : en_(std::to_string(number)), zh_(en_) {}

  const std::string& en() const { return en_; }
  const std::string& zh() const { return zh_; }

 private:
  std::string en_;
  std::string zh_;
};

namespace user_text_detail {
// The pattern with each %1 ... %9 replaced by that value. A value is put in as it is: a "%2" in a
// file name stays a "%2". A marker without its value stays as written.
inline std::string fill(std::string_view pattern, std::initializer_list<TextValue> values, bool chinese) {
  std::string text;
  text.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const size_t index = static_cast<size_t>(pattern[i + 1] - '1');
      if (index < values.size()) {
        const TextValue& value = values.begin()[index];
        text += chinese ? value.zh() : value.en();
        ++i;
        continue;
      }
    }
    text += c;
  }
  return text;
}
}  // namespace user_text_detail

// The pair's texts with their %1 ... %9 filled in, each language with its own wording of a value.
inline UserText fillText(TextPair pattern, std::initializer_list<TextValue> values = {}) {
  return {user_text_detail::fill(pattern.en, values, false), user_text_detail::fill(pattern.zh, values, true)};
}

}  // namespace quorvane
