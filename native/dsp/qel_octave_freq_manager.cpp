/*
 * Hands out the three octave band lists by kind from one static manager, which builds their
 * filters when first asked for.
 */
#include "native/dsp/qel_octave_freq_manager.h"

namespace brelix {

const QelOctaveFreqList* QelOctaveFreqManagerIIR::List(int32_t kind) const {
  switch (kind) {
    case 0: return &octave11_;
    case 1: return &octave13_;
    case 2: return &octave16_;
    default: return nullptr;
  }
}

const QelOctaveFreqManager& OctaveFreqManagerInstance() {
  static const QelOctaveFreqManagerIIR manager;
  return manager;
}

}  // namespace brelix
