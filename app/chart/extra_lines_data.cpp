/*
 * Formats a vertical line's x as text with one decimal, so 12 gives 12.0, through one shared
 * resolver.
 */
#include "app/chart/extra_lines_data.h"

#include <array>
#include <charconv>

namespace quorvane::chart {

// The buffer's 400 characters hold even the longest double, 312 with sign, 309 integer digits,
// point and decimal.
const LineLabelResolver& defaultLineLabelResolver() {
  static const LineLabelResolver callback([](const VerticalLine& line) {
    std::array<char, 400> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), line.x, std::chars_format::fixed, 1);
    return res.ec == std::errc() ? QString::fromLatin1(buf.data(), res.ptr - buf.data()) : QString();
  });
  return callback;
}

}  // namespace quorvane::chart
