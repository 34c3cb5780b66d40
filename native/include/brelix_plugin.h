#pragma once
/* The C interface of libbrelix_plugin.so: the registration export and the fourteen analysis
 * exports with their context records. The program reads and writes the FFT, CPB and resampler
 * records directly, so every field offset below is fixed; the export record is opaque. Records
 * and everything they point to belong to the library from create to release. */

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "host/host_api.h"
#include "native/include/brelix_plugin_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FFTContext {
  float* input;               /*   0 lines samples, windowed in place */
  int32_t lines;              /*   8 N */
  float* averageBuffer;       /*  16 N + 2 */
  float* output;              /*  24 N + 2: N/2 + 1 complex bins of the scaled spectrum */
  char* outputUnit;           /*  32 */
  int32_t windowType;         /*  40 */
  int32_t spectrumType;       /*  44 0 one frame, 1 averaged */
  int32_t spectrumUnit;       /*  48 */
  double sampleRate;          /*  56 */
  int32_t averageMode;        /*  64 written by the program */
  int32_t averageCount;       /*  68 written by the program */
  void* plan;                 /*  72 null when N is not a power of two */
  void* window;               /*  80 null when windowType is unknown */
  double windowSum;           /*  88 */
  double windowSumOfSquares;  /*  96 */
  int32_t fftAverageCounter;  /* 104 */
  int32_t calculusType;       /* 108 */
  int32_t recognizePeak;      /* 112 */
  double recognizedFrequency; /* 120 */
  double recognizedPeak;      /* 128 */
} FFTContext;

typedef struct CPBContext {
  float* input;         /*   0 blockLength samples of one call */
  int32_t blockLength;  /*   8 */
  int32_t count;        /*  12 valid samples in input, written by the program */
  float* block;         /*  16 the accumulating analysis block */
  int32_t blockSize;    /*  24 */
  int32_t blockFill;    /*  28 */
  float* bandLevels;    /*  32 lastBand - firstBand + 1 */
  float* bandCentres;   /*  40 nominal centres, Hz */
  char* outputUnit;     /*  48 */
  double sampleRate;    /*  56 */
  int32_t averageMode;  /*  64 */
  int32_t firstBand;    /*  68 after clamping */
  int32_t lastBand;     /*  72 after clamping */
  int32_t weighting;    /*  76 */
  int32_t spectrumUnit; /*  80 */
  void* calculator;     /*  88 */
  int32_t isCalculated; /*  96 */
  double overallRms;    /* 104 */
  int32_t bandwidth;    /* 112 0 1/1 octave, 1 1/3 octave */
} CPBContext;

typedef struct ResamplerContext {
  double* input;          /*  0 blockLength samples per call */
  int32_t blockLength;    /*  8 possibly enlarged by the create */
  double inputRate;       /* 16 */
  char* inputUnit;        /* 24 */
  double* output;         /* 32 outputCapacity samples */
  int32_t outputCapacity; /* 40 */
  double outputRate;      /* 48 */
  char* outputUnit;       /* 56 after the calculus conversion */
  int32_t calculusType;   /* 64 */
  int32_t highPassFilter; /* 68 0 none, 1 5.3 Hz, 2 10 Hz, 3 20 Hz, 4 50 Hz */
  void* resampler;        /* 72 */
  void* filterChain;      /* 80 */
} ResamplerContext;

typedef struct ExportContext ExportContext; /* opaque */

BRELIX_EXPORT void BrelixPluginCApiRegisterWithRegistrar(HostRegistrarRef registrar);

BRELIX_EXPORT FFTContext* CreateFFTContext(int32_t lines, double sampleRate, const char* unit, int32_t windowType,
                                           int32_t spectrumType, int32_t spectrumUnit, int32_t calculusType,
                                           int32_t recognizePeak);
BRELIX_EXPORT void CalculateFFT(FFTContext* context);
BRELIX_EXPORT void ReleaseFFTContext(FFTContext* context);

BRELIX_EXPORT CPBContext* CreateCPBContext(double sampleRate, const char* unit, int32_t averageMode, int32_t firstBand,
                                           int32_t lastBand, int32_t spectrumUnit, int32_t weighting,
                                           int32_t bandwidth);
BRELIX_EXPORT int32_t CalculateCPB(CPBContext* context);
BRELIX_EXPORT void ReleaseCPBContext(CPBContext* context);

BRELIX_EXPORT ResamplerContext* CreateResamplerContext(double inputRate, int32_t blockLength, double outputRate,
                                                       int32_t calculusType, int32_t highPassFilter, const char* unit);
BRELIX_EXPORT int32_t CalculateResample(ResamplerContext* context);
BRELIX_EXPORT void ReleaseResamplerContext(ResamplerContext* context);

BRELIX_EXPORT ExportContext* CreateExportContext(const char* path, bool binary, int32_t reserved);
BRELIX_EXPORT bool ExportSignalBegin(ExportContext* context, double sampleRate, uint64_t sampleCount, const char* unit,
                                     const char* name, const char* description, int32_t year, int32_t month,
                                     int32_t day, int32_t hour, int32_t minute, int32_t second);
BRELIX_EXPORT int32_t ExportSignalData(ExportContext* context, const float* samples, int32_t n);
BRELIX_EXPORT bool ExportSignalEnd(ExportContext* context);
BRELIX_EXPORT void ReleaseExportContext(ExportContext* context);

#ifdef __cplusplus
}

static_assert(offsetof(FFTContext, input) == 0);
static_assert(offsetof(FFTContext, lines) == 8);
static_assert(offsetof(FFTContext, averageBuffer) == 16);
static_assert(offsetof(FFTContext, output) == 24);
static_assert(offsetof(FFTContext, outputUnit) == 32);
static_assert(offsetof(FFTContext, windowType) == 40);
static_assert(offsetof(FFTContext, spectrumType) == 44);
static_assert(offsetof(FFTContext, spectrumUnit) == 48);
static_assert(offsetof(FFTContext, sampleRate) == 56);
static_assert(offsetof(FFTContext, averageMode) == 64);
static_assert(offsetof(FFTContext, averageCount) == 68);
static_assert(offsetof(FFTContext, plan) == 72);
static_assert(offsetof(FFTContext, window) == 80);
static_assert(offsetof(FFTContext, windowSum) == 88);
static_assert(offsetof(FFTContext, windowSumOfSquares) == 96);
static_assert(offsetof(FFTContext, fftAverageCounter) == 104);
static_assert(offsetof(FFTContext, calculusType) == 108);
static_assert(offsetof(FFTContext, recognizePeak) == 112);
static_assert(offsetof(FFTContext, recognizedFrequency) == 120);
static_assert(offsetof(FFTContext, recognizedPeak) == 128);

static_assert(offsetof(CPBContext, input) == 0);
static_assert(offsetof(CPBContext, blockLength) == 8);
static_assert(offsetof(CPBContext, count) == 12);
static_assert(offsetof(CPBContext, block) == 16);
static_assert(offsetof(CPBContext, blockSize) == 24);
static_assert(offsetof(CPBContext, blockFill) == 28);
static_assert(offsetof(CPBContext, bandLevels) == 32);
static_assert(offsetof(CPBContext, bandCentres) == 40);
static_assert(offsetof(CPBContext, outputUnit) == 48);
static_assert(offsetof(CPBContext, sampleRate) == 56);
static_assert(offsetof(CPBContext, averageMode) == 64);
static_assert(offsetof(CPBContext, firstBand) == 68);
static_assert(offsetof(CPBContext, lastBand) == 72);
static_assert(offsetof(CPBContext, weighting) == 76);
static_assert(offsetof(CPBContext, spectrumUnit) == 80);
static_assert(offsetof(CPBContext, calculator) == 88);
static_assert(offsetof(CPBContext, isCalculated) == 96);
static_assert(offsetof(CPBContext, overallRms) == 104);
static_assert(offsetof(CPBContext, bandwidth) == 112);

static_assert(offsetof(ResamplerContext, input) == 0);
static_assert(offsetof(ResamplerContext, blockLength) == 8);
static_assert(offsetof(ResamplerContext, inputRate) == 16);
static_assert(offsetof(ResamplerContext, inputUnit) == 24);
static_assert(offsetof(ResamplerContext, output) == 32);
static_assert(offsetof(ResamplerContext, outputCapacity) == 40);
static_assert(offsetof(ResamplerContext, outputRate) == 48);
static_assert(offsetof(ResamplerContext, outputUnit) == 56);
static_assert(offsetof(ResamplerContext, calculusType) == 64);
static_assert(offsetof(ResamplerContext, highPassFilter) == 68);
static_assert(offsetof(ResamplerContext, resampler) == 72);
static_assert(offsetof(ResamplerContext, filterChain) == 80);
#endif
