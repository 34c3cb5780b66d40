// A stand-in for the plug-in library that records every analysis call, so tests can see what
// the program's wrappers hand across the C interface.

#include <cstdlib>
#include <cstring>
#include <string>

#include "native/include/brelix_plugin.h"

namespace {

// Built on first use, so the log is ready whichever exported function runs first. All contexts
// share this one log, and nothing locks it, so calls must not overlap.
std::string& callLog() {
  static std::string log;
  return log;
}

// Ends every entry with a newline, so a test can compare the calls and their order as plain lines.
void record(const std::string& line) { callLog() += line + "\n"; }

// Allocates with malloc because the release functions hand the copy to std::free. A null text
// becomes an empty string, so the result can be read as a C string either way.
char* copyText(const char* text) {
  const char* t = text ? text : "";
  char* out = static_cast<char*>(std::malloc(std::strlen(t) + 1));
  std::strcpy(out, t);
  return out;
}

struct ExportStub {
  int signals = 0;
};

}  // namespace

// The pointer leads into the log's own buffer. The next recorded call or a reset may invalidate
// it, so a caller that needs the text later must copy it first.
BRELIX_EXPORT const char* StubCallLog() { return callLog().c_str(); }
BRELIX_EXPORT void StubResetLog() { callLog().clear(); }

// Does nothing and leaves no line in the log.
BRELIX_EXPORT void BrelixPluginCApiRegisterWithRegistrar(HostRegistrarRef) {}

BRELIX_EXPORT FFTContext* CreateFFTContext(int32_t lines, double sampleRate, const char* unit, int32_t windowType,
                                           int32_t spectrumType, int32_t spectrumUnit, int32_t calculusType,
                                           int32_t recognizePeak) {
  // calloc zeroes the fields that are not set below. averageMode and averageCount therefore stay 0
  // until the caller writes them, and CalculateFFT logs what it finds there.
  auto* c = static_cast<FFTContext*>(std::calloc(1, sizeof(FFTContext)));
  c->lines = lines;
  c->input = static_cast<float*>(std::calloc(static_cast<size_t>(lines), sizeof(float)));
  // The two extra floats make room for lines / 2 + 1 complex bins stored as real and imaginary
  // pairs: 8 lines give 10 floats, which is five bins.
  c->output = static_cast<float*>(std::calloc(static_cast<size_t>(lines) + 2, sizeof(float)));
  c->outputUnit = copyText(unit);
  c->sampleRate = sampleRate;
  c->windowType = windowType;
  c->spectrumType = spectrumType;
  c->spectrumUnit = spectrumUnit;
  c->calculusType = calculusType;
  c->recognizePeak = recognizePeak;
  for (int32_t i = 0; i < lines; ++i) c->input[i] = 7.0f;  // garbage the wrapper must overwrite
  record("CreateFFTContext lines=" + std::to_string(lines) + " unit=" + unit +
         " calculus=" + std::to_string(calculusType) + " peak=" + std::to_string(recognizePeak));
  return c;
}

BRELIX_EXPORT void CalculateFFT(FFTContext* c) {
  int zeros = 0, ones = 0;
  for (int32_t i = 0; i < c->lines; ++i) {
    // Both values are exact in a float, so plain equality works. A sample still at the 7 from
    // creation counts as neither, and ones plus zeros then falls short of lines.
    if (c->input[i] == 0.0f) ++zeros;
    if (c->input[i] == 1.0f) ++ones;
  }
  // One bin of 3 + 4i, so the magnitude reads 5.
  c->output[2] = 3.0f;
  // Floats 2 and 3 are the pair of bin 1, after bin 0 at floats 0 and 1. The buffer reaches index
  // 3 only when lines is at least 2.
  c->output[3] = 4.0f;
  record("CalculateFFT ones=" + std::to_string(ones) + " zeros=" + std::to_string(zeros) +
         " averageMode=" + std::to_string(c->averageMode) + " averageCount=" + std::to_string(c->averageCount));
}

BRELIX_EXPORT void ReleaseFFTContext(FFTContext* c) {
  record("ReleaseFFTContext");
  // The buffers go before the struct because their pointers are stored in it.
  std::free(c->input);
  std::free(c->output);
  std::free(c->outputUnit);
  std::free(c);
}

BRELIX_EXPORT CPBContext* CreateCPBContext(double sampleRate, const char* unit, int32_t averageMode, int32_t firstBand,
                                           int32_t lastBand, int32_t spectrumUnit, int32_t weighting,
                                           int32_t bandwidth) {
  auto* c = static_cast<CPBContext*>(std::calloc(1, sizeof(CPBContext)));
  // No parameter gives a block length, so it is fixed here. It must match the size of the input
  // buffer allocated on the next line.
  c->blockLength = 4096;
  c->input = static_cast<float*>(std::calloc(4096, sizeof(float)));
  c->firstBand = firstBand;
  c->lastBand = lastBand;
  // Both ends belong to the range: bands 14 to 16 give n = 3. lastBand must not be below
  // firstBand.
  const int n = lastBand - firstBand + 1;
  c->bandLevels = static_cast<float*>(std::calloc(static_cast<size_t>(n), sizeof(float)));
  c->bandCentres = static_cast<float*>(std::calloc(static_cast<size_t>(n), sizeof(float)));
  for (int i = 0; i < n; ++i) {
    // Made-up values that differ from band to band, so a shifted or swapped band shows. With bands
    // 14 to 16 the levels are 1, 2, 3 and the centres 1400, 1500, 1600.
    c->bandLevels[i] = static_cast<float>(i + 1);
    c->bandCentres[i] = static_cast<float>(100 * (firstBand + i));
  }
  c->outputUnit = copyText(unit);
  c->sampleRate = sampleRate;
  c->averageMode = averageMode;
  c->spectrumUnit = spectrumUnit;
  c->weighting = weighting;
  c->bandwidth = bandwidth;
  record("CreateCPBContext first=" + std::to_string(firstBand) + " last=" + std::to_string(lastBand));
  return c;
}

// Reads no samples. count is 0 from creation unless the caller sets it, and the same number is
// logged and returned.
BRELIX_EXPORT int32_t CalculateCPB(CPBContext* c) {
  record("CalculateCPB count=" + std::to_string(c->count));
  c->isCalculated = 1;
  c->overallRms = 0.5;
  return c->count;
}

BRELIX_EXPORT void ReleaseCPBContext(CPBContext* c) {
  record("ReleaseCPBContext");
  std::free(c->input);
  std::free(c->bandLevels);
  std::free(c->bandCentres);
  std::free(c->outputUnit);
  std::free(c);
}

BRELIX_EXPORT ResamplerContext* CreateResamplerContext(double inputRate, int32_t blockLength, double outputRate,
                                                       int32_t calculusType, int32_t highPassFilter, const char* unit) {
  auto* c = static_cast<ResamplerContext*>(std::calloc(1, sizeof(ResamplerContext)));
  c->blockLength = blockLength;
  c->input = static_cast<double*>(std::calloc(static_cast<size_t>(blockLength), sizeof(double)));
  // As large as the input block, which is more than CalculateResample needs, since it writes about
  // a quarter of that.
  c->outputCapacity = blockLength;
  c->output = static_cast<double*>(std::calloc(static_cast<size_t>(blockLength), sizeof(double)));
  c->inputRate = inputRate;
  c->outputRate = outputRate;
  c->calculusType = calculusType;
  c->highPassFilter = highPassFilter;
  c->outputUnit = copyText(unit);
  record("CreateResamplerContext block=" + std::to_string(blockLength));
  return c;
}

BRELIX_EXPORT int32_t CalculateResample(ResamplerContext* c) {
  // Keeps every fourth sample, as a decimation by 4 would.
  int32_t n = 0;
  // Takes indices 0, 4, 8 and so on, whatever the two rates are. The count rounds up: 8 samples
  // give 2 and 10 give 3.
  for (int32_t i = 0; i < c->blockLength; i += 4) c->output[n++] = c->input[i];
  // The cast drops the fraction, so 2.9 is logged as 2. The block must hold at least one sample.
  record("CalculateResample first=" + std::to_string(static_cast<long long>(c->input[0])));
  return n;
}

BRELIX_EXPORT void ReleaseResamplerContext(ResamplerContext* c) {
  record("ReleaseResamplerContext");
  std::free(c->input);
  std::free(c->output);
  std::free(c->outputUnit);
  std::free(c);
}

BRELIX_EXPORT ExportContext* CreateExportContext(const char* path, bool binary, int32_t reserved) {
  record(std::string("CreateExportContext ") + path + " binary=" + (binary ? "1" : "0") +
         " reserved=" + std::to_string(reserved));
  // Any path containing this word is refused, which lets a test reach the failure branch without a
  // real file. The attempt is already in the log by then.
  if (std::strstr(path, "unwritable")) return nullptr;
  // Callers see only an opaque handle. ReleaseExportContext casts it back to ExportStub, so that
  // delete matches this new.
  return reinterpret_cast<ExportContext*>(new ExportStub());
}

BRELIX_EXPORT bool ExportSignalBegin(ExportContext*, double sampleRate, uint64_t sampleCount, const char* unit,
                                     const char* name, const char* description, int32_t year, int32_t month,
                                     int32_t day, int32_t hour, int32_t minute, int32_t second) {
  // The rate is logged without its fraction and the date parts without padding, as in 2024-3-5
  // 7:4:9. The brackets make an empty description visible.
  record("ExportSignalBegin rate=" + std::to_string(static_cast<long long>(sampleRate)) +
         " count=" + std::to_string(sampleCount) + " unit=" + unit + " name=" + name + " description=[" + description +
         "] " + std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + " " +
         std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second));
  return true;
}

BRELIX_EXPORT int32_t ExportSignalData(ExportContext*, const float* samples, int32_t n) {
  // With n = 0 the samples pointer is not touched and last reads 0.000000. Returning n reports the
  // whole block as taken.
  record("ExportSignalData n=" + std::to_string(n) + " last=" + std::to_string(n > 0 ? samples[n - 1] : 0.0f));
  return n;
}

BRELIX_EXPORT bool ExportSignalEnd(ExportContext*) {
  record("ExportSignalEnd");
  return true;
}

BRELIX_EXPORT void ReleaseExportContext(ExportContext* c) {
  record("ReleaseExportContext");
  // Deleting null has no effect, so a handle from a refused creation may be passed too; the call
  // is logged all the same.
  delete reinterpret_cast<ExportStub*>(c);
}
