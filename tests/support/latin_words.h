#pragma once
// For texts meant to be Chinese: the Latin words in them that should have been translated.

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::testing {

// The names of formats that a Chinese text writes as they are.
inline const std::vector<std::string> kFormatNames{"JSON", "WAV", "WAVE", "RIFF", "PCM"};

// Every word of Latin letters in text (a run of ASCII letters, with any digits that follow) that
// is not in allowed. An allowed entry that is more than one word (a path, a file name, a quoted
// chunk id) is taken out of the text whole before the words are looked at, so its parts count as
// allowed there only. Numbers alone are no words.
std::vector<std::string> strayLatinWords(std::string_view text, const std::vector<std::string>& allowed = {});

}  // namespace quorvane::testing
