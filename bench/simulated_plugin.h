#pragma once
// The plug-in of this build over the simulated devices of one file, as the program's platform:
// what the benchmarks that run the live chain share before they ask for their device.

#include <stdlib.h>

#include <memory>
#include <string>

#include "app/model/brelix_platform.h"
#include "app/model/method_channel_brelix.h"
#include "bench/bench_support.h"
#include "host/program/plugin_host.h"
#include "host/program/plugin_library.h"

namespace bench {

inline void RegisterSimulatedPlugin(host::PluginHost& host, const std::string& devicesFile) {
  ::setenv("QUORVANE_DEVICES", ("sim:" + devicesFile).c_str(), 1);
  host::PluginLibrary::shared().setPathForTesting(QUORVANE_PLUGIN_FILE);
  std::string error;
  if (!host.registerPluginLibrary("BrelixPluginCApiRegisterWithRegistrar", &error)) Fail("%s", error.c_str());
  quorvane::BrelixPlatform::setInstance(std::make_shared<quorvane::MethodChannelBrelix>(host.messenger()));
}

}  // namespace bench
