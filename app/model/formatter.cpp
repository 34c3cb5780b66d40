/*
 * Turns numbers, durations and dates into text, and typed numbers back into doubles. formatAuto
 * chooses between the plain text and the suffixed one from formatEnginer, and parse reads those
 * same suffixes back. No state is kept between calls.
 */
#include "app/model/formatter.h"

#include <cmath>

#include "app/model/number_text.h"

namespace quorvane {

std::string Formatter::formatEnginer(double x) {
  // Not-a-number and infinities take the plain "%g" text, never a suffixed "infG".
  if (!std::isfinite(x)) return formatG(x);
  // The magnitude picks the suffix while x itself is divided, so -2500 becomes -2.5 with "K".
  double a = std::fabs(x);
  // Division by the power as written decides the last bit of some results.
  if (a >= 1e9) return formatG(x / 1e9) + "G";
  if (a >= 1e6) return formatG(x / 1e6) + "M";
  if (a >= 1e3) return formatG(x / 1e3) + "K";
  if (a >= 1) return formatG(x);
  if (a >= 1e-3) return formatG(x / 1e-3) + "m";
  if (a >= 1e-6) return formatG(x / 1e-6) + "u";
  if (a >= 1e-9) return formatG(x / 1e-9) + "n";
  // Zero and magnitudes below 1e-9 have no suffix.
  return formatG(x);
}

std::string Formatter::formatAuto(double x) {
  if (x > -1e-15 && x < 1e-15) return "0";
  std::string engineering = formatEnginer(x);
  std::string plain = formatG(x);
  // The suffixed text wins a tie: 0.5 stays "0.5" because "500m" is longer, while 1000 becomes
  // "1K".
  return !plain.empty() && plain.size() < engineering.size() ? plain : engineering;
}

std::optional<double> Formatter::parse(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  // The text holds a non-space character here, so back() below has one to read.
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  double scale = 1;
  switch (text.back()) {
    case 'G': scale = 1e9; break;
    case 'M': scale = 1e6; break;
    case 'K':
    case 'k': scale = 1e3; break;
    case 'm': scale = 1e-3; break;
    case 'u': scale = 1e-6; break;
    case 'n': scale = 1e-9; break;
    default: break;
  }
  if (scale != 1) text.remove_suffix(1);
  auto value = parseNumber(text);
  if (!value) return std::nullopt;
  double scaled = *value * scale;  // "1e308G" overflows
  if (!std::isfinite(scaled)) return std::nullopt;
  return scaled;
}

std::string Formatter::formatTimeDifference(std::chrono::microseconds duration) {
  using namespace std::chrono;
  std::string sign;
  if (duration < microseconds::zero()) {
    // The sign is taken off first, since division and % would otherwise leave a minus on each
    // part.
    sign = "-";
    duration = -duration;
  }
  // Hours are not wrapped into days: 90061 seconds give 25 hours, 1 minute and 1 second.
  auto hours = duration_cast<std::chrono::hours>(duration).count();
  auto minutes = duration_cast<std::chrono::minutes>(duration).count() % 60;
  auto seconds = duration_cast<std::chrono::seconds>(duration).count() % 60;
  return sign + formatInt(hours, 2) + ":" + formatInt(minutes, 2) + ":" + formatInt(seconds, 2);
}

std::string Formatter::formatDate(const LocalDateTime& time) {
  return formatInt(time.year) + "-" + formatInt(time.month) + "-" + formatInt(time.day);
}

}  // namespace quorvane
