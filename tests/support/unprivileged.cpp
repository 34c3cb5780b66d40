/*
 * Forks a child that gives up root, runs the body and sends its answer back through a pipe. An
 * empty string means success at each stage, so the body runs only if dropRoot answered empty, and
 * a child that dies still yields a non-empty answer.
 */
#include "tests/support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace quorvane::testing {
namespace {

void writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // A write may take only part of the text, so p and left move on by what was taken.
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string dropRoot(const std::filesystem::path& folder) {
  if (::geteuid() != 0) return "";
  std::error_code ec;
  // lchown changes a symbolic link itself, so a link leading out of the folder does not hand over
  // its target.
  if (::lchown(folder.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) return "cannot hand over " + folder.string();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (::lchown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
      return "cannot hand over " + entry.path().string();
    }
  }
  if (ec) return "cannot list " + folder.string() + ": " + ec.message();
  // The groups must go first: after setuid the process no longer has the right to change them.
  if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0) {
    return std::string("cannot give up root: ") + std::strerror(errno);
  }
  if (::setuid(0) == 0 || ::geteuid() == 0) return "still root after giving it up";
  return "";
}

}  // namespace

std::string runUnprivileged(const std::filesystem::path& folder, const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return std::string("no pipe: ") + std::strerror(errno);
  pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return std::string("no child: ") + std::strerror(errno);
  }
  // The child leaves through _exit, so exit handlers inherited from the parent do not run in it.
  if (child == 0) {
    ::close(channel[0]);
    std::string answer = dropRoot(folder);
    if (answer.empty()) {
      try {
        answer = body();
      } catch (const std::exception& e) {
        answer = std::string("the body threw: ") + e.what();
      }
    }
    writeAll(channel[1], answer);
    ::close(channel[1]);
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char chunk[4096];
  // Reading to the end comes before waitpid: an answer larger than the pipe holds would block the
  // child while the parent waited for it. The end is seen only because the parent closed its own
  // write end.
  for (;;) {
    ssize_t n = ::read(channel[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return answer + "\nthe child ended abnormally (wait status " + std::to_string(status) + ")";
  }
  return answer;
}

}  // namespace quorvane::testing
