#include "native/include/brelix_plugin.h"

BRELIX_EXPORT void BrelixPluginCApiRegisterWithRegistrar(HostRegistrarRef registrar) {
  // The plug-in object is created here once the device side exists.
  (void)registrar;
}
