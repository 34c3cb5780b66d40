#pragma once
// The byte layout shared by the record file writer and reader: little-endian integers, the
// fixed-width text fields of the program's own chunks, the time text and the sensitivity text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/local_date_time.h"

namespace quorvane::wav {

// The largest RIFF size a 32-bit size field holds.
inline constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFull;

// The most channels a record file may hold: far more than any sensor of ours delivers, and as
// many as the record viewer can still offer one tab each for.
inline constexpr int kMaxChannels = 64;

// The fastest sample rate a record file may have: four times the fastest rate of the sensors'
// rate table and the top rate of USB audio capture. The analysis sizes its buffers by the rate
// (a 64 s time scope holds 12.3 million values per channel here), and the sensitivity
// correction, a line fitted through the rate table, stays above 0.88 up to it.
inline constexpr int64_t kMaxSampleRate = 192000;

// Width of the RMET chunk's fields, in bytes.
inline constexpr size_t kNameWidth = 36;
inline constexpr size_t kSensorNameWidth = 24;
inline constexpr size_t kIdentifierWidth = 24;
inline constexpr size_t kTimeWidth = 16;
// Width of a CAL1 model and of the three texts of a CALS entry.
inline constexpr size_t kShortWidth = 8;
inline constexpr uint32_t kRmetBodySize = 120;
inline constexpr uint32_t kCalsEntrySize = 28;

void putU16(std::string& out, uint16_t v);
void putU32(std::string& out, uint32_t v);
void setU32(char* at, uint32_t v);
uint16_t getU16(const unsigned char* at);
uint32_t getU32(const unsigned char* at);

// The text as UTF-8 in exactly width bytes: cut at the last character boundary that fits, then
// padded with spaces. Ill-formed input sequences become U+FFFD first.
std::string fitField(std::string_view text, size_t width);

// A stored text field: UTF-8 when the bytes are well-formed UTF-8, otherwise Latin-1 (every byte
// one character), given back as UTF-8 and trimmed of white space at both ends.
std::string decodeField(std::string_view bytes);

// "YYYYMMDDhhmmss", or 16 dashes for no time.
std::string formatDate(const std::optional<LocalDateTime>& time);
// Exactly 14 digits of a valid date and time; anything else gives nothing.
std::optional<LocalDateTime> parseDateTime(std::string_view text);

// A sensitivity in at most 8 characters: printf "%8f" cut to 8 characters when that keeps the
// value (all integer digits, the closest of the forms that fit); otherwise the exponent form
// with as many digits as fit ("1.2346e8"), so a large or tiny figure is never cut to another
// magnitude.
std::string formatSensitivity(double sens);

}  // namespace quorvane::wav
