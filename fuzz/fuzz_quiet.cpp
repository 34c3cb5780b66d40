// The libraries tell of every refused input on standard error, one line each: gigabytes of text
// under a fuzzer and most of its time. Before the first input the stdio stream and std::cerr are
// pointed at /dev/null. File descriptor 2 stays open, so the sanitizers' reports (written to the
// descriptor) and libFuzzer's own lines (on the stream it took when it started) still show.
#include "fuzz/fuzz_quiet.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

namespace {

std::FILE* realStderr = stderr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  realStderr = stderr;
  if (std::FILE* null = std::fopen("/dev/null", "w")) stderr = null;
  std::cerr.rdbuf(nullptr);
  return 0;
}

namespace fuzzing {

void report(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(realStderr, format, arguments);
  va_end(arguments);
  std::fflush(realStderr);
}

}  // namespace fuzzing
