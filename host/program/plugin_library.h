#pragma once
// The plug-in library, opened once per process by its path and kept open: the registration
// export and the analysis exports are all looked up on this one handle.

#include <cstdint>
#include <mutex>
#include <string>

namespace host {

class PluginLibrary {
 public:
  // Environment variable that names another library file instead of the one beside the program.
  static constexpr const char* kPathVariable = "QUORVANE_PLUGIN_PATH";
  static constexpr const char* kFileName = "libbrelix_plugin.so";

  // The process-wide instance. Opening is retried on every call until it succeeds.
  static PluginLibrary& shared();

  // The path that open uses: the environment variable, else the file beside the executable.
  static std::string defaultPath();

  // Opens the library if it is not open yet. False with a readable reason when it cannot.
  bool open(std::string* error = nullptr);
  bool isOpen() const;
  // nullptr with a reason when the library cannot be opened or lacks the symbol.
  void* lookup(const char* symbol, std::string* error = nullptr);

  // Counts the successful opens, so that users who cached symbols can tell a reopened library.
  uint64_t generation() const;

  // Tests point the instance at another file; closes nothing that is open.
  void setPathForTesting(std::string path);
  // Tests switch libraries: closes the open one, which nothing may still use.
  void closeForTesting();

 private:
  PluginLibrary() = default;
  mutable std::mutex mutex_;
  void* handle_ = nullptr;
  uint64_t generation_ = 0;
  std::string path_;
};

}  // namespace host
