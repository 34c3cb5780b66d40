#pragma once
// The fixed octave band lists (1/1, 1/3, 1/6 octave). The program names bands by their index in
// these lists and shows the nominal centres as labels, so the tables must never change order.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "native/dsp/iir_filter_desc.h"

namespace brelix {

class QelOctaveFreqList {
 public:
  virtual ~QelOctaveFreqList() = default;
  QelOctaveFreqList(const QelOctaveFreqList&) = delete;
  QelOctaveFreqList& operator=(const QelOctaveFreqList&) = delete;
  virtual int32_t BandCount() const = 0;
  // Preferred (rounded) centre frequency in Hz; 0 <= band < BandCount().
  virtual float NominalCentre(int32_t band) const = 0;
  // The band whose nominal centre is nearest f; with exact set, -1 unless f is that centre.
  virtual int32_t NearestBand(float f, bool exact) const = 0;
  // Base-2 centre frequency in Hz.
  virtual float ExactCentre(int32_t band) const = 0;
  virtual void BandEdges(int32_t band, float* lower, float* upper) const = 0;
  // 0 for 1/1, 1 for 1/3, 2 for 1/6 octave.
  virtual int32_t ListKind() const = 0;

  // Multirate band filtering. Each rate family has a reference rate (65536, 51200, 5120 or 48000
  // Hz) at which its highest bands are filtered; below those, each lower octave (1/1) or group
  // of 6 (1/3) or 12 (1/6) bands is filtered at the rate divided by 2 (1/1) or 4 (1/3, 1/6).
  // 3 for the 1/1 and 1/3 lists, 4 for the 1/6 list.
  virtual int32_t ListConstant() const = 0;
  // 1: the rate is a power of two; 2: rate / 25 is; 3: rate / 5 is; 4: 5 * rate is; 5: rate / 48000
  // is (tested in this order); 0: none. A single-precision rate counts as exact when it is the
  // float nearest the power-of-two multiple.
  static int32_t RateFamily(float rate);
  // The rate at which the band's filter runs in the family's scheme (families without a scheme
  // of their own use the 65536 Hz one); *factor, when asked for, gets log2 of the decimation per
  // group: 1 (1/1) or 2 (1/3, 1/6).
  virtual float DecimatedRate(int32_t band, int32_t family, int32_t* factor) const;
  // DecimatedRate of the band in the family of the rate.
  virtual float ReferenceRate(int32_t band, float rate) const;
  // The highest band whose filter a signal sampled at rate can carry, -1 when none: the family's
  // top band at its reference rate, one octave of bands fewer for each halving below it.
  virtual int32_t HighestBand(float rate) const;
  // The band's filter for running at rate: a fourth-order Butterworth band-pass over the band's
  // edges at that rate, designed at construction for every band of every family at the band's
  // decimated rate (a band run at 1/2^q of its decimated rate uses the design of the band q
  // octaves higher in the same group). Null when the tables hold none for the pairing: an unknown
  // family, a band outside 0 ... the family's top, or a rate no group of the scheme runs at.
  virtual const IirFilterDesc* BandFilter(int32_t band, float rate) const;

 protected:
  struct RatePlan {
    int32_t family;
    float reference;
    int32_t top;  // the highest band at the reference rate
  };
  struct Multirate {
    int32_t bandsPerOctave;
    int32_t groupBands;  // bands filtered at one rate below the top group
    int32_t factorBits;  // log2 of the decimation from one group to the next lower one
    std::vector<RatePlan> plans;
  };
  explicit QelOctaveFreqList(Multirate multirate) : multirate_(std::move(multirate)) {}
  // Designs the band filters of every plan; the list's constructor calls it once BandEdges answers.
  void BuildBandFilters();
  static int32_t NearestOf(const float* nominal, int32_t count, float f, bool exact);

 private:
  // The family's own plan (family 4 shares the 65536 Hz one), or -1.
  int32_t PlanIndex(int32_t family) const;

  Multirate multirate_;
  std::vector<std::vector<IirFilterDesc>> filters_;  // per plan, bands 0 ... top
};

class QelOctave11FreqList final : public QelOctaveFreqList {
 public:
  QelOctave11FreqList();
  static constexpr int32_t kBandCount = 15;
  int32_t BandCount() const override { return kBandCount; }
  float NominalCentre(int32_t band) const override;
  int32_t NearestBand(float f, bool exact) const override;
  float ExactCentre(int32_t band) const override;
  void BandEdges(int32_t band, float* lower, float* upper) const override;
  int32_t ListKind() const override { return 0; }
  int32_t ListConstant() const override { return 3; }
};

class QelOctave13FreqList final : public QelOctaveFreqList {
 public:
  QelOctave13FreqList();
  static constexpr int32_t kBandCount = 56;
  int32_t BandCount() const override { return kBandCount; }
  float NominalCentre(int32_t band) const override;
  int32_t NearestBand(float f, bool exact) const override;
  float ExactCentre(int32_t band) const override;
  void BandEdges(int32_t band, float* lower, float* upper) const override;
  int32_t ListKind() const override { return 1; }
  int32_t ListConstant() const override { return 3; }
};

class QelOctave16FreqList final : public QelOctaveFreqList {
 public:
  static constexpr int32_t kBandCount = 90;
  QelOctave16FreqList();
  int32_t BandCount() const override { return kBandCount; }
  float NominalCentre(int32_t band) const override;
  int32_t NearestBand(float f, bool exact) const override;
  float ExactCentre(int32_t band) const override;
  void BandEdges(int32_t band, float* lower, float* upper) const override;
  int32_t ListKind() const override { return 2; }
  int32_t ListConstant() const override { return 4; }

 private:
  std::array<float, kBandCount> nominal_{};
};

}  // namespace brelix
