#pragma once
// Runs a short script under the system's Python with numpy and scipy and reads back the numbers it
// prints: the independent reference for the filter and resampler tests.

#include <optional>
#include <string>
#include <vector>

namespace brelix::iir_testing {

// The whitespace-separated numbers the script printed, or nothing when it could not run or
// failed (the reason goes to *error).
std::optional<std::vector<double>> RunPythonNumbers(const std::string& script, std::string* error);

}  // namespace brelix::iir_testing
