#pragma once
// Every enumeration of the device records and the analysis settings. The member order is the
// integer code the plug-in receives and the position stored in files: never reorder.

#include <string_view>

#include "app/model/enum_info.h"

namespace quorvane {

// Bits per sample: position = bytes per sample - 1.
enum class SampleFormat { PCM8, PCM16, PCM24, PCM32 };
// How the device is attached.
enum class InputType { Mic, DigitalInput, Usb };
// What the device is.
enum class DeviceType { None, Mic, Sensor, Conditioner };

// 0: one frame, 1: averaged.
enum class SpectrumType { fourier, autoSpectrum };
enum class SpectrumUnit { power, rms, amplitude, psd, rmssd, esd };
enum class CalculusType { none, doubleDiff, diff, integral, doubleintegral };
enum class WindowType { rectangle, hanning, KaiserBessel, blackmanHassis, flatTop };
enum class AverageMode { Linear, Exp, PeakHold };
enum class CPBAverageMode { Fast, Slow };
// N: no weighting.
enum class AcousticWeightingMode { N, A, B, C, D };
// 5.3, 10, 20 and 50 Hz.
enum class HighPassFilter { none, fiveDot3Hz, tenHz, twentyHz, fiftyHz };
// 1/1 and 1/3 octave.
enum class CPBMode { cpb11, cpb13 };

// The single values of the values panel.
enum class AnalysisValueType { VibrationLevel, Peak, RMS, Average, SoundLevel, MainFrequency, MainAmplitude };
enum class RecordStartConditionType { startByUser, startByTrigger, startAfterSeconds };
enum class RecordStopConditionType { stopByUser, fixedLength, stopByTrigger };

QUORVANE_ENUM_INFO(SampleFormat, "PCM8", "PCM16", "PCM24", "PCM32");
QUORVANE_ENUM_INFO(InputType, "Mic", "DigitalInput", "Usb");
QUORVANE_ENUM_INFO(DeviceType, "None", "Mic", "Sensor", "Conditioner");
QUORVANE_ENUM_INFO(SpectrumType, "fourier", "autoSpectrum");
QUORVANE_ENUM_INFO(SpectrumUnit, "power", "rms", "amplitude", "psd", "rmssd", "esd");
QUORVANE_ENUM_INFO(CalculusType, "none", "doubleDiff", "diff", "integral", "doubleintegral");
QUORVANE_ENUM_INFO(WindowType, "rectangle", "hanning", "KaiserBessel", "blackmanHassis", "flatTop");
QUORVANE_ENUM_INFO(AverageMode, "Linear", "Exp", "PeakHold");
QUORVANE_ENUM_INFO(CPBAverageMode, "Fast", "Slow");
QUORVANE_ENUM_INFO(AcousticWeightingMode, "N", "A", "B", "C", "D");
QUORVANE_ENUM_INFO(HighPassFilter, "none", "fiveDot3Hz", "tenHz", "twentyHz", "fiftyHz");
QUORVANE_ENUM_INFO(CPBMode, "cpb11", "cpb13");
QUORVANE_ENUM_INFO(AnalysisValueType, "VibrationLevel", "Peak", "RMS", "Average", "SoundLevel", "MainFrequency",
                   "MainAmplitude");
QUORVANE_ENUM_INFO(RecordStartConditionType, "startByUser", "startByTrigger", "startAfterSeconds");
QUORVANE_ENUM_INFO(RecordStopConditionType, "stopByUser", "fixedLength", "stopByTrigger");

}  // namespace quorvane
