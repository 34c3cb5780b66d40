#pragma once
// Universal file format writer: one binary dataset 58 per signal, little-endian IEEE single
// precision samples. Numbers are formatted without the process locale, which belongs to the
// program.

#include <cstdint>
#include <cstdio>
#include <string>

#include "native/dsp/export_interface.h"

namespace brelix {

class ExporterUff final : public ExportInterface {
 public:
  // Every integer field keeps a blank before it at this count, and the byte count (four bytes a
  // sample) still fits its twelve columns.
  static constexpr uint64_t kMaxSampleCount = 999999999;

  ExporterUff() = default;
  ExporterUff(const ExporterUff&) = delete;
  ExporterUff& operator=(const ExporterUff&) = delete;
  ~ExporterUff() override;

  // Creates or truncates the file; false when it cannot be opened.
  bool Open(const char* path) override;
  // False when the last buffered bytes could not be written or no write succeeded before.
  bool Close() override;
  // Writes the thirteen header lines. Refused (false, nothing written) without an open file, for a
  // rate that gives no finite positive sample spacing or a count above kMaxSampleCount.
  bool Begin(const ExportSignalHeader& header) override;
  // Writes the closing line and flushes. False on a write error or when the samples written differ
  // in number from the count the header announced.
  bool End() override;
  // Appends n samples. Refused without a begun signal, for n < 0, a null pointer or samples beyond
  // the announced count; false on a write error.
  bool Data(const float* samples, int32_t n) override;

  // The header lines exactly as Begin writes them.
  static std::string FormatHeader(const ExportSignalHeader& header);

 private:
  bool Write(const void* bytes, size_t size);

  FILE* file_ = nullptr;
  bool failed_ = false;
  bool inSignal_ = false;
  uint64_t announced_ = 0;
  uint64_t written_ = 0;
};

}  // namespace brelix
