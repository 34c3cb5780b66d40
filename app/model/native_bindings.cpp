#include "app/model/native_bindings.h"

#include <cstdint>
#include <mutex>

#include "host/program/plugin_library.h"

namespace quorvane {
namespace {

// Looks one export up; on failure remembers the first reason.
template <typename Fn>
void bindExport(Fn& slot, const char* name, std::string& error) {
  if (!error.empty()) return;
  slot = reinterpret_cast<Fn>(host::PluginLibrary::shared().lookup(name, &error));
  if (!slot && error.empty()) {
    // Appended, not added to a temporary: GCC 12 takes that form inlined here for a write past
    // the temporary's end (-Warray-bounds).
    error = "the plug-in library has no function ";
    error += name;
  }
}

// Holds one family; binds it again whenever the library was (re)opened since the last binding.
template <typename Family, typename BindAll>
const Family& bound(BindAll bindAll) {
  static std::mutex mutex;
  static Family family;
  static uint64_t boundGeneration = 0;
  std::lock_guard lock(mutex);
  auto& library = host::PluginLibrary::shared();
  std::string error;
  if (!library.open(&error)) throw NativeLibraryError(error);
  if (boundGeneration != library.generation()) {
    Family fresh;
    bindAll(fresh, error);
    if (!error.empty()) throw NativeLibraryError(error);
    family = fresh;
    boundGeneration = library.generation();
  }
  return family;
}

}  // namespace

const BXNativeFunctions& BXNativeFunctions::instance() {
  return bound<BXNativeFunctions>([](BXNativeFunctions& f, std::string& error) {
    bindExport(f.createFFTContext, "CreateFFTContext", error);
    bindExport(f.releaseFFTContext, "ReleaseFFTContext", error);
    bindExport(f.calculateFFT, "CalculateFFT", error);
    bindExport(f.createCPBContext, "CreateCPBContext", error);
    bindExport(f.releaseCPBContext, "ReleaseCPBContext", error);
    bindExport(f.calculateCPB, "CalculateCPB", error);
  });
}

const BXNativeResample& BXNativeResample::instance() {
  return bound<BXNativeResample>([](BXNativeResample& f, std::string& error) {
    bindExport(f.createResamplerContext, "CreateResamplerContext", error);
    bindExport(f.releaseResamplerContext, "ReleaseResamplerContext", error);
    bindExport(f.calculateResample, "CalculateResample", error);
  });
}

const BXNativeExporter& BXNativeExporter::instance() {
  return bound<BXNativeExporter>([](BXNativeExporter& f, std::string& error) {
    bindExport(f.createExportContext, "CreateExportContext", error);
    bindExport(f.releaseExportContext, "ReleaseExportContext", error);
    bindExport(f.exportSignalBegin, "ExportSignalBegin", error);
    bindExport(f.exportSignalEnd, "ExportSignalEnd", error);
    bindExport(f.exportSignalData, "ExportSignalData", error);
  });
}

}  // namespace quorvane
