#include "app/model/file_size_signal.h"

#include <csignal>

namespace quorvane {
namespace {

// Nothing to do: the write the signal belongs to fails with EFBIG all the same.
void onFileSizeSignal(int) {}

}  // namespace

void catchFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = onFileSizeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace quorvane
