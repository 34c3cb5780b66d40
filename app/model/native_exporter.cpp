/*
 * Sends signals to an export file through a native context. The sequence is open,
 * beginExportSignal, exportValues for each portion, endExportSignal, then close; the methods check
 * that a context exists but not that this order is kept.
 */
#include "app/model/native_exporter.h"

#include <algorithm>
#include <limits>

#include "app/model/native_text_arg.h"

namespace quorvane {

bool NativeExporter::open(const std::string& path) {
  // An earlier context is released before native_ is replaced and a new one is created.
  close();
  native_ = BXNativeExporter::instance();
  NativeTextArg pathArg(path);
  context_ = holdNative(native_.createExportContext(pathArg.get(), true, 0), native_.releaseExportContext);
  return context_ != nullptr;
}

bool NativeExporter::beginExportSignal(const std::string& name, const std::string& unit, uint64_t sampleCount,
                                       const LocalDateTime& startTime, double sampleRate) {
  if (!context_) return false;
  NativeTextArg unitArg(unit), nameArg(name), descriptionArg("");
  // Limits a date field before the cast to 32 bits; a year of 12000 is passed as 9999.
  auto field = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 9999)); };
  // The export takes the unit before the name.
  return native_.exportSignalBegin(context_.get(), sampleRate, sampleCount, unitArg.get(), nameArg.get(),
                                   descriptionArg.get(), field(startTime.year), field(startTime.month),
                                   field(startTime.day), field(startTime.hour), field(startTime.minute),
                                   field(startTime.second));
}

int NativeExporter::exportValues(std::span<const double> values) {
  if (!context_) return 0;
  // The native count is 32 bits wide, so a longer span is refused whole, before the cast to int.
  if (values.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  const int n = static_cast<int>(values.size());
  if (!buffer_ || capacity_ < n) {
    // The first call with 100 values allocates 16384 floats, and a later one with 20000 replaces
    // them with 20000. The old contents need no copying, since each call overwrites the first n
    // positions.
    capacity_ = std::max(kMinimumCapacity, n);
    buffer_ = std::make_unique<float[]>(static_cast<size_t>(capacity_));  // zero-filled
  }
  float* const out = buffer_.get();
  const double* const in = values.data();
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
  return native_.exportSignalData(context_.get(), buffer_.get(), n);
}

bool NativeExporter::endExportSignal() {
  if (!context_) return false;
  return native_.exportSignalEnd(context_.get());
}

void NativeExporter::close() {
  context_.reset();
  buffer_.reset();
  capacity_ = 0;
}

}  // namespace quorvane
