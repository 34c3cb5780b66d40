#pragma once
// The fixed octave band lists (1/1, 1/3, 1/6 octave). The program names bands by their index in
// these lists and shows the nominal centres as labels, so the tables must never change order.

#include <array>
#include <cstdint>

namespace brelix {

class QelOctaveFreqList {
 public:
  virtual ~QelOctaveFreqList() = default;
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

 protected:
  static int32_t NearestOf(const float* nominal, int32_t count, float f, bool exact);
};

class QelOctave11FreqList final : public QelOctaveFreqList {
 public:
  static constexpr int32_t kBandCount = 15;
  int32_t BandCount() const override { return kBandCount; }
  float NominalCentre(int32_t band) const override;
  int32_t NearestBand(float f, bool exact) const override;
  float ExactCentre(int32_t band) const override;
  void BandEdges(int32_t band, float* lower, float* upper) const override;
  int32_t ListKind() const override { return 0; }
};

class QelOctave13FreqList final : public QelOctaveFreqList {
 public:
  static constexpr int32_t kBandCount = 56;
  int32_t BandCount() const override { return kBandCount; }
  float NominalCentre(int32_t band) const override;
  int32_t NearestBand(float f, bool exact) const override;
  float ExactCentre(int32_t band) const override;
  void BandEdges(int32_t band, float* lower, float* upper) const override;
  int32_t ListKind() const override { return 1; }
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

 private:
  std::array<float, kBandCount> nominal_{};
};

}  // namespace brelix
