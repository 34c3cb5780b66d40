#pragma once
// Runs a test's body in a child process with a mount namespace of its own, so that the body may
// mount a small tmpfs over its data folder (a real full disk) without touching the machine's
// mounts. The child's exit code is the answer: 0 when every check held, 77 when no namespace can
// be made here; a signal gives 128 + its number. small_disk.h builds the full disk on it.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace quorvane::testing {

// Runs body in a child process; its exit code, or 128 + the signal that ended it, or -1 when no
// child could be made or waited for (never 0, which would pass a test that ran nothing).
inline int inChildProcess(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body());
  int status = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int inMountNamespace(const std::function<int()>& body) {
  return inChildProcess([&]() -> int {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    return body();
  });
}

}  // namespace quorvane::testing
