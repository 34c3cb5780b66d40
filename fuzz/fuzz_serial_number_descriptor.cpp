// Any bytes decode to a descriptor or are refused, never a crash. A decoded descriptor whose
// serial number fits its field encodes to a text that decodes to the same record.
#include <cstdlib>
#include <string_view>

#include "app/model/serial_number_descriptor.h"

namespace {

bool hasSurroundingSpace(const std::string& text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  return !text.empty() && (space(text.front()) || space(text.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  SerialNumberDescriptor d;
  if (!d.decode(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  if (d.version < 0 || d.version > 3) std::abort();
  std::string text;
  try {
    text = d.encode();
  } catch (const DescriptorError&) {
    return 0;  // a version-0 serial number that is not 6 characters long
  }
  // The front field is trimmed on reading, so such a serial number cannot come back.
  if (hasSurroundingSpace(d.sn)) return 0;
  SerialNumberDescriptor back;
  if (!back.decode(text)) std::abort();
  if (back.sn != d.sn || back.version != d.version || back.ch1 != d.ch1 || back.ch2 != d.ch2) std::abort();
  if (d.version != 0 && !(back.date == d.date)) std::abort();
  return 0;
}
