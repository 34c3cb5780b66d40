/*
 * Writes a script to a temporary file, runs it with the system Python through a pipe, and turns
 * the captured output into doubles.
 */
#include "tests/native/dsp/iir_reference_runner.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace brelix::iir_testing {

std::optional<std::vector<double>> RunPythonNumbers(const std::string& script, std::string* error) {
  char path[] = "/tmp/iir_reference_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    *error = "cannot create a script file";
    return std::nullopt;
  }
  close(fd);
  {
    // The inner scope closes the stream, which flushes the script to disk before Python opens it.
    std::ofstream out(path);
    out << script;
  }
  // With stderr joined to stdout, a traceback ends up in the error text; a warning from a
  // successful run is parsed too and rejected as a non-number.
  const std::string command = std::string("/usr/bin/python3 ") + path + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    std::remove(path);
    *error = "cannot start python";
    return std::nullopt;
  }
  std::string text;
  char chunk[65536];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  const int status = pclose(pipe);
  std::remove(path);
  if (status != 0) {
    *error = "python failed: " + text.substr(0, 2000);
    return std::nullopt;
  }
  std::vector<double> numbers;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // The first test catches a word with no number, the second one with a tail, such as "1.5x".
    if (end == word.c_str() || *end != '\0') {
      *error = "unexpected python output: " + word;
      return std::nullopt;
    }
    numbers.push_back(value);
  }
  return numbers;
}

}  // namespace brelix::iir_testing
