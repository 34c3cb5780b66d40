/*
 * Each method fetches the platform instance at the time of the call and moves its callbacks into
 * it, so no state or callback stays in the Brelix object.
 */
#include "app/model/brelix.h"

namespace quorvane {

void Brelix::getPlatformVersion(VersionCallback onVersion, FailureCallback onFailure) const {
  BrelixPlatform::instance()->getPlatformVersion(std::move(onVersion), std::move(onFailure));
}

void Brelix::getBrelixDevices(DeviceChangeCallback onChange, DevicesCallback onDevices) const {
  BrelixPlatform::instance()->getBrelixDevices(std::move(onChange), std::move(onDevices));
}

void Brelix::startSample(const BrelixDevice& device, const SampleParameter& parameter, SampleDataCallback onData,
                         StartedCallback onStarted) const {
  BrelixPlatform::instance()->startSample(device, parameter, std::move(onData), std::move(onStarted));
}

// Either callback may be left out by the caller; the empty function is then passed on as it is,
// with no test here.
void Brelix::stopSample(StoppedCallback onStopped, FailureCallback onFailure) const {
  BrelixPlatform::instance()->stopSample(std::move(onStopped), std::move(onFailure));
}

void Brelix::getAllAudioInputAndUsbDevices(TextCallback onText) const {
  BrelixPlatform::instance()->getAllAudioInputAndUsbDevices(std::move(onText));
}

}  // namespace quorvane
