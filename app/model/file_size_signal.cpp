#include "app/model/file_size_signal.h"

#include <csignal>

namespace quorvane {

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace quorvane
