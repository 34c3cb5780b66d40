// The export context of the C interface: one universal-file-format file, one open signal at a time.

#include <memory>
#include <new>

#include "native/dsp/exporter_uff.h"
#include "native/include/brelix_plugin.h"
#include "native/plugin/context_records.h"

struct ExportContext {
  std::unique_ptr<brelix::ExporterUff> exporter;
  std::unique_ptr<brelix::ExportSignalHeader> header;  // the open signal; none between signals
};

namespace records = brelix::records;
using records::TextOrEmpty;

// The file is always written in the binary form; `binary` and `reserved` change nothing. The
// process locale is left alone: the writer formats its numbers without it.
BRELIX_EXPORT ExportContext* CreateExportContext(const char* path, bool binary, int32_t reserved) {
  (void)binary;
  (void)reserved;
  return records::Guarded<ExportContext*>(nullptr, [&]() -> ExportContext* {
    auto exporter = std::make_unique<brelix::ExporterUff>();
    if (!exporter->Open(path)) return nullptr;
    auto* context = new ExportContext();
    context->exporter = std::move(exporter);
    return context;
  });
}

BRELIX_EXPORT bool ExportSignalBegin(ExportContext* context, double sampleRate, uint64_t sampleCount, const char* unit,
                                     const char* name, const char* description, int32_t year, int32_t month,
                                     int32_t day, int32_t hour, int32_t minute, int32_t second) {
  return records::Guarded(false, [&] {
    if (!context || context->header) return false;
    auto header = std::make_unique<brelix::ExportSignalHeader>();
    header->sampleRate = sampleRate;
    header->sampleCount = sampleCount;
    header->unit = TextOrEmpty(unit);
    header->name = TextOrEmpty(name);
    header->description = TextOrEmpty(description);
    header->year = year;
    header->month = month;
    header->day = day;
    header->hour = hour;
    header->minute = minute;
    header->second = second;
    // A refused or failed header leaves no signal open, so nothing can be appended to it.
    if (!context->exporter->Begin(*header)) return false;
    context->header = std::move(header);
    return true;
  });
}

// n when all n samples were written; 0 when refused (no open signal, n < 0, a null pointer, more
// samples than the signal announced) or when the write failed.
BRELIX_EXPORT int32_t ExportSignalData(ExportContext* context, const float* samples, int32_t n) {
  return records::Guarded<int32_t>(0, [&] {
    if (!context || !context->header || n <= 0 || !samples) return 0;
    return context->exporter->Data(samples, n) ? n : 0;
  });
}

// False without an open signal, on a write error, or when the signal got a different number of
// samples than it announced (the closing line is written all the same).
BRELIX_EXPORT bool ExportSignalEnd(ExportContext* context) {
  return records::Guarded(false, [&] {
    if (!context || !context->header) return false;
    const bool ended = context->exporter->End();
    context->header.reset();
    return ended;
  });
}

// A signal still open is dropped without its closing line.
BRELIX_EXPORT void ReleaseExportContext(ExportContext* context) {
  records::Guarded([&] {
    if (!context) return;
    context->exporter->Close();
    delete context;
  });
}
