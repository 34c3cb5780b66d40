#include "native/include/brelix_plugin.h"

#include "native/platform/platform.h"
#include "native/plugin/context_records.h"
#include "native/plugin/core/brelix_plugin.h"

BRELIX_EXPORT void BrelixPluginCApiRegisterWithRegistrar(HostRegistrarRef registrar) {
  // The device backend is chosen once per registration, from QUORVANE_DEVICES.
  brelix::records::Guarded([&] {
    brelix::BrelixPlugin::RegisterWithRegistrar(registrar, brelix::platform::createPlatformFromEnvironment());
  });
}
