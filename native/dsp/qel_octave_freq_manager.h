#pragma once
// The process-wide owner of the octave band lists; built once on first use, read-only after.

#include <cstdint>

#include "native/dsp/qel_octave_freq_list.h"

namespace brelix {

class QelOctaveFreqManager {
 public:
  virtual ~QelOctaveFreqManager() = default;
  // kind 0: 1/1, 1: 1/3, 2: 1/6 octave; nullptr for any other kind.
  virtual const QelOctaveFreqList* List(int32_t kind) const = 0;
};

class QelOctaveFreqManagerIIR final : public QelOctaveFreqManager {
 public:
  const QelOctaveFreqList* List(int32_t kind) const override;

 private:
  QelOctave11FreqList octave11_;
  QelOctave13FreqList octave13_;
  QelOctave16FreqList octave16_;
};

// The one manager of the process; the first call builds it, safely under concurrent first callers.
const QelOctaveFreqManager& OctaveFreqManagerInstance();

}  // namespace brelix
