#pragma once
// A writer of signal files: open, then per signal begin, data (any number of calls) and end,
// then close. Every operation answers false when it failed or was refused.

#include <cstdint>

#include "native/dsp/export_signal_header.h"

namespace brelix {

class ExportInterface {
 public:
  virtual ~ExportInterface() = default;
  virtual bool Open(const char* path) = 0;
  virtual bool Close() = 0;
  virtual bool Begin(const ExportSignalHeader& header) = 0;
  virtual bool End() = 0;
  virtual bool Data(const float* samples, int32_t n) = 0;
};

}  // namespace brelix
