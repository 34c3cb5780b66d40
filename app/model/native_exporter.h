#pragma once
// Owns one native export context (a UFF file being written) and the float buffer its samples
// pass through; the buffer only grows.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/model/local_date_time.h"
#include "app/model/native_bindings.h"
#include "app/model/native_handle.h"

namespace quorvane {

class NativeExporter {
 public:
  static constexpr int kMinimumCapacity = 16384;

  NativeExporter() = default;

  // False when the file cannot be created. Throws NativeLibraryError when the library cannot be
  // bound.
  bool open(const std::string& path);
  bool beginExportSignal(const std::string& name, const std::string& unit, uint64_t sampleCount,
                         const LocalDateTime& startTime, double sampleRate);
  // The count the native side took; 0 without a context.
  int exportValues(std::span<const double> values);
  int exportValues(const std::vector<double>& values) { return exportValues(std::span<const double>(values)); }
  bool endExportSignal();
  void close();

  bool isOpen() const { return context_ != nullptr; }
  int capacity() const { return capacity_; }

 private:
  BXNativeExporter native_{};
  NativeHandle<ExportContext> context_ = noNative<ExportContext>();
  std::unique_ptr<float[]> buffer_;
  int capacity_ = 0;
};

}  // namespace quorvane
