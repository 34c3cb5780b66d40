#pragma once
// Runs a test's body in a child process with a mount namespace of its own, so that the body may
// mount a small tmpfs over its data folder (a real full disk) without touching the machine's
// mounts. The child's exit code is the answer: 0 when every check held, 77 when no namespace can
// be made here; a signal gives 128 + its number.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace quorvane::testing {

inline int inMountNamespace(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    _exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace quorvane::testing
