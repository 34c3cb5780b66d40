#pragma once
// Under fuzzing the program's own diagnostics are silenced (fuzz_quiet.cpp); what a target finds
// broken is still reported on the real standard error.

#include <cstdio>

namespace fuzzing {

// Prints to the standard error the program had before its diagnostics were silenced.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fuzzing
