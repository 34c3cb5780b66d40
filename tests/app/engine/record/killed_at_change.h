#pragma once
// Runs work in a child process and kills it (SIGKILL) at the nth change it makes in the watched
// folders, as inotify reports them (0: never); the child exits 0 when work returns. Answers how
// many changes were seen, fewer than nth when the child ended first, and the child's exit status.

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace quorvane::testing {

struct KilledAtChange {
  int seen = 0;
  int status = 0;  // as waitpid gives it
};

inline KilledAtChange runKilledAtChange(int nth, const std::vector<std::filesystem::path>& folders, uint32_t events,
                                        const std::function<void()>& work) {
  KilledAtChange killed;
  const int watch = ::inotify_init1(IN_CLOEXEC);
  for (const auto& folder : folders) ::inotify_add_watch(watch, folder.c_str(), events);
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  alignas(inotify_event) char buffer[4096];
  while (nth > 0 && killed.seen < nth) {
    if (::waitpid(child, &killed.status, WNOHANG) == child) {
      ::close(watch);
      return killed;
    }
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n && killed.seen < nth;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      ++killed.seen;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (killed.seen >= nth) ::kill(child, SIGKILL);
  }
  ::waitpid(child, &killed.status, 0);
  ::close(watch);
  return killed;
}

}  // namespace quorvane::testing
