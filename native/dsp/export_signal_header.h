#pragma once
// One signal's description for the export file: what the begin of a signal writes.

#include <cstdint>
#include <string>

namespace brelix {

struct ExportSignalHeader {
  double sampleRate = 0.0;   // Hz
  uint64_t sampleCount = 0;  // the samples the signal will have
  std::string abscissaUnit = "s";
  std::string unit;  // ordinate unit
  std::string name;
  std::string description;
  int32_t functionType = 1;  // time response
  bool evenSpacing = true;
  int32_t responseNode = 0;
  int32_t responseDirection = 0;
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

}  // namespace brelix
