/*
 * Loads a shared library on demand and resolves symbols on the one handle it keeps. A lookup opens
 * the library first if needed, and a mutex guards the handle, the path and the open counter. A
 * failed open leaves the handle null, so the next call tries again.
 */
#include "host/program/plugin_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace host {

PluginLibrary& PluginLibrary::shared() {
  static PluginLibrary* instance = new PluginLibrary();  // never closed: contexts may outlive main
  return *instance;
}

std::string PluginLibrary::defaultPath() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv(kPathVariable); env && *env) return env;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A bare name without a slash makes dlopen use its own search path.
  if (ec) return kFileName;
  return (exe.parent_path() / kFileName).string();
}

bool PluginLibrary::open(std::string* error) {
  std::lock_guard lock(mutex_);
  if (handle_) return true;
  std::string path = path_.empty() ? defaultPath() : path_;
  // RTLD_NOW makes unresolved functions fail here, not at their first call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    if (error) {
      const char* why = dlerror();
      *error = "cannot load the plug-in library " + path + ": " + (why ? why : "unknown reason");
    }
    return false;
  }
  ++generation_;
  return true;
}

uint64_t PluginLibrary::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void PluginLibrary::closeForTesting() {
  std::lock_guard lock(mutex_);
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

bool PluginLibrary::isOpen() const {
  std::lock_guard lock(mutex_);
  return handle_ != nullptr;
}

void* PluginLibrary::lookup(const char* symbol, std::string* error) {
  // open takes the same non-recursive mutex, so it has to return before the lock below.
  if (!open(error)) return nullptr;
  std::lock_guard lock(mutex_);
  dlerror();
  void* address = dlsym(handle_, symbol);
  if (!address && error) {
    *error = "the plug-in library has no function ";
    *error += symbol;
  }
  return address;
}

void PluginLibrary::setPathForTesting(std::string path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

}  // namespace host
