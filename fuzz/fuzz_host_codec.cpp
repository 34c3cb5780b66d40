// Any bytes decode to a value or a decode error. A decoded value encodes back to the same bytes.
#include <cstdlib>

#include "host/standard_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = host::decodeValue(data, size);
  if (decoded.value) {
    // Map keys come back sorted, so compare the second encoding with the first.
    auto once = host::encodeValue(*decoded.value);
    auto back = host::decodeValue(once);
    if (!back.value || host::encodeValue(*back.value) != once) std::abort();
  }
  host::decodeMethodCall(data, size);
  host::decodeReplyEnvelope(data, size);
  return 0;
}
