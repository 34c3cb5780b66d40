/*
 * Exchanges data with the script through temporary files, since raw doubles keep every bit that
 * printed text could lose. Callers first ask ReferencePythonAvailable() and skip their test if it
 * is false. RunReferenceScript() then writes the files, runs the script and reads its output back.
 */
#pragma once
// Runs a short numpy/scipy script with Debian's own interpreter to compute reference values.
// The script reads doubles from the file named by argv[1] and writes doubles to argv[2].

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brelix::testing {

inline constexpr const char* kReferencePython = "/usr/bin/python3";

inline bool ReferencePythonAvailable() {
  if (access(kReferencePython, X_OK) != 0) return false;
  // The file being executable is not enough: numpy and scipy must import as well.
  const std::string probe = std::string(kReferencePython) + " -c 'import numpy, scipy' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// nullopt when the script fails.
inline std::optional<std::vector<double>> RunReferenceScript(const std::string& script,
                                                             const std::vector<double>& input) {
  // The process id keeps parallel test processes apart. Calls within one process reuse the names,
  // so they must not overlap.
  const std::string base = ::testing::TempDir() + "brelix_ref_" + std::to_string(getpid());
  const std::string scriptPath = base + ".py", inPath = base + ".in", outPath = base + ".out";
  {
    std::ofstream(scriptPath) << script;
    // Closed at the end of this scope, so the input is on disk before the script starts.
    std::ofstream in(inPath, std::ios::binary);
    in.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * sizeof(double)));
  }
  const std::string command = std::string(kReferencePython) + " " + scriptPath + " " + inPath + " " + outPath;
  const int status = std::system(command.c_str());
  std::optional<std::vector<double>> result;
  if (status == 0) {
    // Opening at the end makes tellg() return the size: 24 bytes hold 3 doubles.
    std::ifstream out(outPath, std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<std::size_t>(out.tellg());
    std::vector<double> values(bytes / sizeof(double));
    out.seekg(0);
    out.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
    result = std::move(values);
  }
  std::remove(scriptPath.c_str());
  std::remove(inPath.c_str());
  std::remove(outPath.c_str());
  return result;
}

}  // namespace brelix::testing
