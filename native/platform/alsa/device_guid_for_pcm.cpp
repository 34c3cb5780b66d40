#include "native/platform/alsa/device_guid_for_pcm.h"

#include <cstdint>

namespace brelix::platform::alsa {

namespace {
uint64_t fnv1a(std::string_view text, uint64_t seed) {
  uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}
}  // namespace

DeviceGuid deviceGuidForPcm(std::string_view module) {
  // Two differently seeded 64-bit hashes fill the 128 bits; the version and variant bits mark it
  // as a name-based identifier, which also keeps it from being all zero.
  const uint64_t a = fnv1a(module, 0xcbf29ce484222325ull);
  const uint64_t b = fnv1a(module, 0x84222325cbf29ce4ull);
  DeviceGuid g;
  g.data1 = static_cast<uint32_t>(a >> 32);
  g.data2 = static_cast<uint16_t>(a >> 16);
  g.data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x5000);
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(b >> (56 - 8 * i));
  g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace brelix::platform::alsa
