#pragma once
// The program's entry points into the plug-in library's analysis exports. Each family is looked
// up once, on first use, in the library the host loaded; a library or export that is missing
// fails that use with a readable text and is looked up again on the next one.

#include <stdexcept>
#include <string>

#include "native/include/brelix_plugin.h"

namespace quorvane {

// Raised when the plug-in library or one of its exports cannot be had.
class NativeLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BXNativeFunctions {
  decltype(&CreateFFTContext) createFFTContext = nullptr;
  decltype(&ReleaseFFTContext) releaseFFTContext = nullptr;
  decltype(&CalculateFFT) calculateFFT = nullptr;
  decltype(&CreateCPBContext) createCPBContext = nullptr;
  decltype(&ReleaseCPBContext) releaseCPBContext = nullptr;
  decltype(&CalculateCPB) calculateCPB = nullptr;

  // Throws NativeLibraryError when the family cannot be bound now.
  static const BXNativeFunctions& instance();
};

struct BXNativeResample {
  decltype(&CreateResamplerContext) createResamplerContext = nullptr;
  decltype(&ReleaseResamplerContext) releaseResamplerContext = nullptr;
  decltype(&CalculateResample) calculateResample = nullptr;

  static const BXNativeResample& instance();
};

struct BXNativeExporter {
  decltype(&CreateExportContext) createExportContext = nullptr;
  decltype(&ReleaseExportContext) releaseExportContext = nullptr;
  decltype(&ExportSignalBegin) exportSignalBegin = nullptr;
  decltype(&ExportSignalEnd) exportSignalEnd = nullptr;
  decltype(&ExportSignalData) exportSignalData = nullptr;

  static const BXNativeExporter& instance();
};

}  // namespace quorvane
