#include "app/platform/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorvane {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Read by the handler, which may run on any thread.
std::atomic<int> handlerPipe{-1};

extern "C" void onQuitSignal(int number) {
  const int saved = errno;
  const int fd = handlerPipe.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a signal the loop has not read: this one adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> heard, QObject* parent) : QObject(parent), heard_(std::move(heard)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "quorvane: cannot catch the quit signals: %s\n", std::strerror(errno));
    return;
  }
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  handlerPipe.store(writeEnd_);
  notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  ::sigemptyset(&action.sa_mask);
  // A read or a wait of the disk that the signal interrupts goes on.
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  if (keepCaught_) {
    // The handler finds no pipe from now on and writes nothing. The pipe stays open to the
    // process's end: a handler that took its descriptor just before must not write into a
    // descriptor opened since under the same number.
    handlerPipe.store(-1);
    return;
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
  handlerPipe.store(-1);
  if (readEnd_ >= 0) ::close(readEnd_);
  if (writeEnd_ >= 0) ::close(writeEnd_);
}

void QuitSignals::drain() {
  unsigned char numbers[64];
  for (;;) {
    const ssize_t n = ::read(readEnd_, numbers, sizeof numbers);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      if (heard_) heard_(numbers[i]);
    }
  }
}

}  // namespace quorvane
