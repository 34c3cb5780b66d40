#pragma once
// The built plug-in on a simulated device list written for the test (or a shipped sim file),
// registered on a host whose callbacks run on the test's manual scheduler, and made the
// program's device platform. Gone again when the object goes.

#include <filesystem>
#include <string>

#include "host/program/plugin_host.h"
#include "tests/support/manual_scheduler.h"

namespace quorvane::testing {

class SimDevices {
 public:
  // pluginFile: the built plug-in library; folder: where the setup file is written.
  SimDevices(ManualScheduler& ui, std::string pluginFile, std::filesystem::path folder);
  ~SimDevices();
  SimDevices(const SimDevices&) = delete;
  SimDevices& operator=(const SimDevices&) = delete;

  // A setup of these devices (JSON objects, comma-separated) and script steps; lockstep pacing.
  // False (with the reason in error) when the plug-in does not register.
  bool start(const std::string& devices, const std::string& script = "", std::string* error = nullptr);
  // A whole setup text.
  bool startSetup(const std::string& setupJson, std::string* error = nullptr);
  // A setup file as it is.
  bool startFile(const std::filesystem::path& file, std::string* error = nullptr);

  host::PluginHost& host() { return host_; }

 private:
  ManualScheduler& ui_;
  std::string pluginFile_;
  std::filesystem::path folder_;
  host::PluginHost host_;
  bool started_ = false;
};

// The text of a shipped sim file.
std::string readSimFile(const std::string& name);

}  // namespace quorvane::testing
