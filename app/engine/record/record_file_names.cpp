#include "app/engine/record/record_file_names.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace quorvane {

int64_t recordEpochMillis(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::string unfinishedRecordFileName(int64_t startMillis) { return std::to_string(startMillis) + "-.wav"; }

std::optional<int64_t> unfinishedRecordStart(std::string_view fileName) {
  constexpr std::string_view suffix = "-.wav";
  if (!fileName.ends_with(suffix)) return std::nullopt;
  const std::string_view digits = fileName.substr(0, fileName.size() - suffix.size());
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::string> moveRecordFileWithoutReplacing(const std::string& from, const std::string& directory,
                                                          const std::string& stem, std::string& error) {
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? stem + ".wav" : stem + "-" + std::to_string(n) + ".wav";
    const std::string to = directory + "/" + name;
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return name;
    }
    if (errno != EEXIST) {
      error = "Cannot rename " + from + " to " + to + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  error = "Cannot rename " + from + ": every name is in use";
  return std::nullopt;
}

}  // namespace quorvane
