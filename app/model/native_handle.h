#pragma once
// One record made by the plug-in library, owned by the program: it goes back through the release
// export it was made with, once, when the handle is reset, reassigned or destroyed. Moving hands
// the record over and leaves the source empty.

#include <memory>

namespace quorvane {

template <typename Record>
using NativeHandle = std::unique_ptr<Record, void (*)(Record*)>;

template <typename Record>
NativeHandle<Record> holdNative(Record* record, void (*release)(Record*)) {
  return NativeHandle<Record>(record, release);
}

// An empty handle (no record, nothing to release).
template <typename Record>
NativeHandle<Record> noNative() {
  return NativeHandle<Record>(nullptr, nullptr);
}

}  // namespace quorvane
