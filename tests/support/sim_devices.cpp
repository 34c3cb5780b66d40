/*
 * Starts a plug-in host on simulated devices and makes it the default platform. start wraps its
 * pieces into a setup text, startSetup writes that to a file, and startFile names the file in the
 * environment before registering the plug-in. The destructor undoes this.
 */
#include "tests/support/sim_devices.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/model/brelix_platform.h"
#include "app/model/method_channel_brelix.h"
#include "host/program/plugin_library.h"

namespace quorvane::testing {

SimDevices::SimDevices(ManualScheduler& ui, std::string pluginFile, std::filesystem::path folder)
    : ui_(ui),
      pluginFile_(std::move(pluginFile)),
      folder_(std::move(folder)),
      host_([this](std::function<void()> task) { ui_.post(std::move(task)); }) {}

SimDevices::~SimDevices() {
  if (started_) {
    // Drops the instance on this host's messenger as well.
    BrelixPlatform::setDefaultMessenger(host::BinaryMessenger());
  }
  host_.shutdown();
  // Tasks the host has posted run here, while host_ still exists; the scheduler outlives this
  // object.
  ui_.runPending();
  ::unsetenv("QUORVANE_DEVICES");
}

bool SimDevices::start(const std::string& devices, const std::string& script, std::string* error) {
  return startSetup("{\"pacing\": \"lockstep\", \"devices\": [" + devices + "], \"script\": [" + script + "]}", error);
}

bool SimDevices::startSetup(const std::string& setupJson, std::string* error) {
  std::filesystem::create_directories(folder_);
  const auto file = folder_ / "devices.json";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // startFile uses it.
  std::ofstream(file) << setupJson;
  return startFile(file, error);
}

bool SimDevices::startFile(const std::filesystem::path& file, std::string* error) {
  ::setenv("QUORVANE_DEVICES", ("sim:" + file.string()).c_str(), 1);
  auto& library = host::PluginLibrary::shared();
  library.closeForTesting();
  library.setPathForTesting(pluginFile_);
  std::string reason;
  if (!host_.registerPluginLibrary("BrelixPluginCApiRegisterWithRegistrar", &reason)) {
    if (error) *error = reason;
    return false;
  }
  BrelixPlatform::setDefaultMessenger(host_.messenger());
  BrelixPlatform::setInstance(std::make_shared<MethodChannelBrelix>(host_.messenger()));
  // Set only after the platform is replaced, so after a failed first start the destructor leaves
  // the default messenger alone.
  started_ = true;
  return true;
}

std::string readSimFile(const std::string& name) {
  // A file that cannot be opened gives an empty text, not an error.
  std::ifstream in(std::string(QUORVANE_TEST_SOURCE_DIR) + "/sim/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quorvane::testing
