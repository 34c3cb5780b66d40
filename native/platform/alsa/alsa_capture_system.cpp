/*
 * Lists the sound cards' capture devices through ALSA's control interface and opens one of them,
 * or the default PCM, as an endpoint. Enumeration and opening share the same card scan, and no
 * list is kept between calls. An identifier handed out by an enumeration is therefore looked up
 * again among the devices present at the time of opening. Scanning opens only the cards' controls;
 * a PCM is opened for the endpoint itself or to probe the default.
 */
#include "native/platform/alsa/alsa_capture_system.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <optional>

#include "native/platform/alsa/alsa_capture_endpoint.h"
#include "native/platform/alsa/alsa_pcm.h"
#include "native/platform/alsa/alsa_quiet_errors.h"
#include "native/platform/alsa/capture_description.h"
#include "native/platform/alsa/device_guid_for_pcm.h"
#include "native/platform/udev/sound_card_usb_product.h"

namespace brelix::platform::alsa {

namespace {

constexpr std::string_view kUsbAudioDriver = "USB-Audio";

// Appends to out and reports no failure: a card whose control cannot be opened or queried simply
// adds nothing.
void listDevicesOfCard(int card, std::vector<AlsaCaptureDevice>& out) {
  snd_ctl_t* ctl = nullptr;
  const std::string ctlName = "hw:" + std::to_string(card);
  if (snd_ctl_open(&ctl, ctlName.c_str(), 0) < 0) return;  // one unreadable card hides no other
  std::unique_ptr<snd_ctl_t, int (*)(snd_ctl_t*)> ctlOwner(ctl, snd_ctl_close);
  snd_ctl_card_info_t* cardInfo = nullptr;
  snd_pcm_info_t* pcmInfo = nullptr;
  snd_ctl_card_info_alloca(&cardInfo);
  snd_pcm_info_alloca(&pcmInfo);
  if (snd_ctl_card_info(ctl, cardInfo) < 0) return;
  const std::string cardId = snd_ctl_card_info_get_id(cardInfo);

  // ALSA cuts the card name at 31 characters; sysfs has the whole product string.
  std::optional<std::string> product = soundCardUsbProduct(card);
  // The constant is a string_view, so this compares text, not pointers. For a card with another
  // driver and no sysfs product, product stays empty.
  if (!product && snd_ctl_card_info_get_driver(cardInfo) == kUsbAudioDriver) {
    product = snd_ctl_card_info_get_name(cardInfo);
  }

  // -1 asks for the first device, and ALSA sets device back to -1 after the last, which ends the
  // loop.
  int device = -1;
  while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
    snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
    snd_pcm_info_set_subdevice(pcmInfo, 0);
    snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
    if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;  // a playback-only device
    AlsaCaptureDevice d;
    const std::string address = "CARD=" + cardId + ",DEV=" + std::to_string(device);
    // Card id "PCH" with device 0 gives "hw:CARD=PCH,DEV=0" here and "plughw:CARD=PCH,DEV=0" to
    // open. The identifier is computed from the module text, so both must be built the same way in
    // every scan for a lookup to match.
    d.module = "hw:" + address;
    d.openName = "plughw:" + address;
    d.identifier = deviceGuidForPcm(d.module);
    d.description = captureDescription(snd_pcm_info_get_name(pcmInfo), product);
    out.push_back(std::move(d));
  }
}

// Whether the default capture PCM opens; asked only when no card has a capture device, where
// the answer is usually no and ALSA would otherwise print its lookup failures.
bool defaultPcmOpens() {
  // Must be declared before the open and live until the return, so that it spans the whole
  // attempt.
  AlsaQuietErrors quiet;
  std::shared_ptr<AlsaPcm> pcm;
  return succeeded(AlsaPcm::open(kDefaultPcmName, pcm));
}

}  // namespace

ResultCode AlsaCaptureSystem::listCardDevices(std::vector<AlsaCaptureDevice>& out) {
  int card = -1;
  for (;;) {
    // Having no cards is not an error: card stays -1 and the list is left empty. On a real error,
    // out may already hold the devices of earlier cards.
    int err = snd_card_next(&card);
    if (err < 0) return resultFromErrno(err);
    if (card < 0) return kResultOk;
    listDevicesOfCard(card, out);
  }
}

ResultCode AlsaCaptureSystem::enumerateCaptureDevices(const std::function<bool(const CaptureDeviceEntry&)>& visit) {
  std::vector<AlsaCaptureDevice> devices;
  ResultCode r = listCardDevices(devices);
  if (failed(r)) return r;
  // The short circuit keeps the probe from opening a PCM when a card device was found.
  if (!devices.empty() || defaultPcmOpens()) {
    CaptureDeviceEntry entry;
    entry.description = NativeText::utf8(kDefaultPcmName);
    entry.module = NativeText::utf8("");
    // A visitor that returns false ends the enumeration early, which still counts as success.
    if (!visit(entry)) return kResultOk;
  }
  for (const auto& d : devices) {
    CaptureDeviceEntry entry;
    entry.identifier = d.identifier;
    entry.description = NativeText::utf8(d.description);
    entry.module = NativeText::utf8(d.module);
    if (!visit(entry)) break;
  }
  return kResultOk;
}

// A null identifier selects the default PCM without scanning the cards. out is assigned only on
// success.
ResultCode AlsaCaptureSystem::createCaptureEndpoint(const DeviceGuid* identifier,
                                                    std::unique_ptr<CaptureEndpoint>& out) {
  std::string name = kDefaultPcmName;
  if (identifier) {
    std::vector<AlsaCaptureDevice> devices;
    ResultCode r = listCardDevices(devices);
    if (failed(r)) return r;
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const AlsaCaptureDevice& d) { return d.identifier == *identifier; });
    // Also reached when the device was unplugged after it was listed.
    if (it == devices.end()) return kResultNoDevice;
    name = it->openName;
  }
  std::shared_ptr<AlsaPcm> pcm;
  ResultCode r = AlsaPcm::open(name, pcm);
  if (failed(r)) return r;
  out = std::make_unique<AlsaCaptureEndpoint>(std::move(pcm));
  return kResultOk;
}

}  // namespace brelix::platform::alsa
