#pragma once
// A failure told to the user in both languages. The plain layers throw UserTextError where a
// screen shows the reason of an exception; its what() stays the English text with the paths, for
// the log. failureText words any exception for a notice; no English library text reaches a
// Chinese screen.

#include <exception>
#include <stdexcept>
#include <string>

#include "app/l10n/user_text.h"

namespace quorvane {

class UserTextError : public std::runtime_error {
 public:
  UserTextError(const std::string& logText, UserText text) : std::runtime_error(logText), text_(std::move(text)) {}
  explicit UserTextError(UserText text) : std::runtime_error(text.en), text_(std::move(text)) {}
  const UserText& text() const { return text_; }

 private:
  UserText text_;
};

// The cause for a notice: a UserTextError's text, a system error's in the user's words, else the
// exception's own text in English and "an unexpected error" in Chinese.
UserText failureText(const std::exception& error);

}  // namespace quorvane
