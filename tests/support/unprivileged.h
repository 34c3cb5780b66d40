#pragma once
// Runs a piece of a test in a child process without root's rights, so that file permissions are
// checked as they are for a user even where the tests run as root (as on CI).

#include <filesystem>
#include <functional>
#include <string>

namespace quorvane::testing {

// The user and group the child takes when the tests run as root.
inline constexpr unsigned kUnprivilegedId = 65534;

// Forks; in the child, when running as root, hands `folder` (and everything in it) to the
// unprivileged user and takes that user's identity for good, then runs `body`. Answers what the
// body answered ("" when every check in it held), or why the child did not get that far.
std::string runUnprivileged(const std::filesystem::path& folder, const std::function<std::string()>& body);

}  // namespace quorvane::testing
