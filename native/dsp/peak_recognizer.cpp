#include "native/dsp/peak_recognizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include <immintrin.h>

#include "native/dsp/cpu_features.h"
#include "native/dsp/square_blocks_fill.h"

namespace brelix {
namespace {

#define BRELIX_ALWAYS_INLINE inline __attribute__((always_inline))

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double SquaredMagnitude(const float* bins, int32_t k) {
  const double re = bins[2 * k], im = bins[2 * k + 1];
  return re * re + im * im;
}

// The largest bin c (0 when none is above 0), the neighbour h the peak is measured against, and
// their squared magnitudes.
struct PeakBins {
  int32_t c;
  int32_t h;
  double square;
  double nearSquare;
};

// The magnitudes, their ratio and the angles of the two bins, as the measurement takes them.
struct PeakSides {
  double largest, near, ratio, a, b;
};

BRELIX_ALWAYS_INLINE PeakSides SidesOf(const PeakBins& p, const PeakSetup& setup) {
  const double largest = std::sqrt(p.square);
  const double near = std::sqrt(p.nearSquare);
  return {largest, near, near / largest, kTwoPi * p.h * setup.df / setup.sampleRate,
          kTwoPi * p.c * setup.df / setup.sampleRate};
}

// Whether |K(h)| / |K(c)| > ratio for neighbouring bins h = c -/+ 1, given sin and cos of
// u = delta_c / 2. The common factor |sin(M delta / 2)| cancels, and every other sine is an angle
// sum of u and multiples of e/2 = pi/M, so no sine needs computing here.
struct NeighbourKernel {
  double sinHalfStep, cosHalfStep, sinStep, cosStep;
  bool below;  // h = c - 1

  // |1/sin(x) - 0.5 E (1/sin(x - e/2) + 1/sin(x + e/2))|^2 with E = cos(e/2) - i sin(e/2),
  // from the three reciprocals.
  double SquaredSum(double centre, double lower, double upper) const {
    const double t = lower + upper;
    const double re = centre - 0.5 * cosHalfStep * t;
    const double im = 0.5 * sinHalfStep * t;
    return re * re + im * im;
  }
  bool RatioAbove(double su, double cu, double ratio) const {
    const double minus = su * cosHalfStep - cu * sinHalfStep;  // sin(u - e/2)
    const double plus = su * cosHalfStep + cu * sinHalfStep;   // sin(u + e/2)
    const double outer = below ? su * cosStep + cu * sinStep   // sin(u + e)
                               : su * cosStep - cu * sinStep;  // sin(u - e)
    const double rSu = 1.0 / su, rMinus = 1.0 / minus, rPlus = 1.0 / plus, rOuter = 1.0 / outer;
    const double atC = SquaredSum(rSu, rMinus, rPlus);
    const double atH = below ? SquaredSum(rPlus, rSu, rOuter)    // delta_h / 2 = u + e/2
                             : SquaredSum(rMinus, rOuter, rSu);  // delta_h / 2 = u - e/2
    return atH > ratio * ratio * atC;
  }
};

// sin and cos of pi/M and 2 pi/M, kept for the last M asked for on this thread: a frame asks for
// the same M every time.
struct StepSines {
  int32_t m = 0;
  double sinHalfStep = 0.0, cosHalfStep = 1.0, sinStep = 0.0, cosStep = 1.0;
};

// The cache sits in the thread's static TLS block: the plug-in is loaded at run time, and a
// dynamic TLS block would be reached through __tls_get_addr, whose sanitizer interceptor can read
// a block at a 16-byte page offset as an old glibc header and then crash the leak check at exit.
const StepSines& StepSinesFor(int32_t m) {
  thread_local StepSines cached __attribute__((tls_model("initial-exec")));
  if (cached.m != m) {
    const double halfStep = std::numbers::pi / m;
    cached = {m, std::sin(halfStep), std::cos(halfStep), std::sin(2.0 * halfStep), std::cos(2.0 * halfStep)};
  }
  return cached;
}

// The kernel near a bin's centre, |K(0, M, 2u)| / M, as a polynomial in x = u^2 scale - 1 over
// |u| <= 1.25 pi / M (reach = the largest u^2): the cells between two neighbouring bins lie within
// |u| <= pi / M. Chebyshev interpolation in u^2 at kKernelTerms points, with the kernel and the
// coefficients worked out in extended precision; the terms left out are below 1e-16 of the
// kernel from M = 16 on. Kept for the last M asked for on this thread.
struct KernelFit {
  int32_t m = 0;
  double scale = 0.0;
  double reach = 0.0;
  double terms[PeakSetup::kKernelTerms] = {};
};

// |S(x)|^2 for the kernel's sum S(x) = 1/sin(x) - 0.5 E (1/sin(x - e/2) + 1/sin(x + e/2)), in extended
// precision: |K| at half its angle x from a bin is |sin(M x)| |S(x)|, and the first factor is the same at
// two neighbouring bins.
long double KernelSumSquared(int32_t m, long double x) {
  const long double halfStep = std::numbers::pi_v<long double> / m;
  const long double sides = 1.0L / sinl(x - halfStep) + 1.0L / sinl(x + halfStep);
  const long double re = 1.0L / sinl(x) - 0.5L * cosl(halfStep) * sides, im = 0.5L * sinl(halfStep) * sides;
  return re * re + im * im;
}

long double KernelNearCentre(int32_t m, long double u) {
  if (u == 0.0L) return 1.0L;
  return fabsl(sinl(m * u)) * sqrtl(KernelSumSquared(m, u)) / m;
}

const KernelFit& KernelFitFor(int32_t m) {
  thread_local KernelFit cached __attribute__((tls_model("initial-exec")));
  if (cached.m == m) return cached;
  constexpr int n = PeakSetup::kKernelTerms;
  constexpr long double pi = std::numbers::pi_v<long double>;
  const long double reach = (1.25L * pi / m) * (1.25L * pi / m);
  long double values[n], chebyshev[n];
  for (int j = 0; j < n; ++j) {
    const long double x = cosl(pi * (j + 0.5L) / n);
    values[j] = KernelNearCentre(m, sqrtl(reach * (x + 1.0L) / 2.0L));
  }
  for (int i = 0; i < n; ++i) {
    long double sum = 0.0L;
    for (int j = 0; j < n; ++j) sum += values[j] * cosl(pi * i * (j + 0.5L) / n);
    chebyshev[i] = sum * (i == 0 ? 1.0L : 2.0L) / n;
  }
  // The Chebyshev series as powers of x: T_i = 2 x T_(i-1) - T_(i-2).
  long double powers[n] = {}, before[n] = {}, current[n] = {};
  before[0] = 1.0L;
  current[1] = 1.0L;
  powers[0] = chebyshev[0];
  powers[1] = chebyshev[1];
  for (int i = 2; i < n; ++i) {
    long double next[n];
    for (int p = 0; p < n; ++p) next[p] = (p > 0 ? 2.0L * current[p - 1] : 0.0L) - before[p];
    for (int p = 0; p < n; ++p) {
      before[p] = current[p];
      current[p] = next[p];
      powers[p] += chebyshev[i] * next[p];
    }
  }
  cached.m = m;
  cached.scale = static_cast<double>(2.0L / reach);
  cached.reach = static_cast<double>(reach);
  for (int p = 0; p < n; ++p) cached.terms[p] = static_cast<double>(powers[p]);
  return cached;
}

// |K(c - 1)|^2 / |K(c)|^2 at boundary k of cells between bin c - 1 (k = 0) and c (k = cells): half the
// angle from c is -(pi / M) (cells - k) / cells there. By the kernel's symmetry the same holds from bin
// c + 1 down to c. The ends count as above every ratio and as below every ratio.
std::shared_ptr<const std::vector<double>> MakeCellRatios(int32_t m, int32_t cells) {
  auto ratios = std::make_shared<std::vector<double>>(static_cast<std::size_t>(cells) + 1);
  const long double halfStep = std::numbers::pi_v<long double> / m;
  (*ratios)[0] = std::numeric_limits<double>::infinity();
  (*ratios)[static_cast<std::size_t>(cells)] = 0.0;
  for (int32_t k = 1; k < cells; ++k) {
    const long double u = -halfStep * static_cast<long double>(cells - k) / cells;
    (*ratios)[static_cast<std::size_t>(k)] =
        static_cast<double>(KernelSumSquared(m, u + halfStep) / KernelSumSquared(m, u));
  }
  return ratios;
}

// How far a squared ratio must lie from a boundary's, relative to it, for the table's answer to be the
// kernel's: the kernel's own test rounds to some 1e-13 at worst and the boundaries' angles in a frame
// differ from the table's by some 1e-9 of a ratio at 262144 points. Closer, the kernel decides.
constexpr double kCellRatioMargin = 1e-7;

// The table holds up to this many cells (the recognizer's default iterations).
constexpr int32_t kLargestCellTable = 4096;

// Small angles (|x| <= kSmallAngle) by their Taylor series; the first omitted terms are below
// 1e-19 of the result.
constexpr double kSmallAngle = 0.3;

// T is double or a vector of doubles; results through references, so no vector is passed by value.
template <typename T>
BRELIX_ALWAYS_INLINE void SmallSinCos(const T& x, T& sine, T& cosine) {
  const T x2 = x * x;
  sine = x * (1.0 + x2 * (-1.0 / 6.0 +
                          x2 * (1.0 / 120.0 +
                                x2 * (-1.0 / 5040.0 +
                                      x2 * (1.0 / 362880.0 + x2 * (-1.0 / 39916800.0 + x2 * (1.0 / 6227020800.0)))))));
  cosine =
      1.0 +
      x2 * (-0.5 + x2 * (1.0 / 24.0 +
                         x2 * (-1.0 / 720.0 +
                               x2 * (1.0 / 40320.0 + x2 * (-1.0 / 3628800.0 +
                                                           x2 * (1.0 / 479001600.0 + x2 * (-1.0 / 87178291200.0)))))));
}

// SmallSinCos with the terms taken in pairs, so the chain is shorter; the last bits may differ.
template <typename T>
BRELIX_ALWAYS_INLINE void SmallSinCosPaired(const T& x, T& sine, T& cosine) {
  constexpr double s3 = 1.0 / 6.0, s5 = s3 / 20.0, s7 = s5 / 42.0, s9 = s7 / 72.0, s11 = s9 / 110.0, s13 = s11 / 156.0;
  constexpr double c2 = 0.5, c4 = c2 / 12.0, c6 = c4 / 30.0, c8 = c6 / 56.0, c10 = c8 / 90.0, c12 = c10 / 132.0,
                   c14 = c12 / 182.0;
  const T z = x * x, z2 = z * z, z4 = z2 * z2;
  const T s01 = 1.0 - s3 * z, s23 = s5 - s7 * z, s45 = s9 - s11 * z;
  const T c01 = 1.0 - c2 * z, c23 = c4 - c6 * z, c45 = c8 - c10 * z, c67 = c12 - c14 * z;
  sine = x * ((s01 + s23 * z2) + (s45 + s13 * z2) * z4);
  cosine = (c01 + c23 * z2) + (c45 + c67 * z2) * z4;
}

// Up to this size the paired series' last group of terms is under half a unit in the last place of
// the sum of the others, so leaving it out gives the same floats: SmallSinCosPaired in fewer steps.
constexpr double kShortAngle = 0.03;

template <typename T>
BRELIX_ALWAYS_INLINE void SmallSinCosShort(const T& x, T& sine, T& cosine) {
  constexpr double s3 = 1.0 / 6.0, s5 = s3 / 20.0, s7 = s5 / 42.0;
  constexpr double c2 = 0.5, c4 = c2 / 12.0, c6 = c4 / 30.0;
  const T z = x * x, z2 = z * z;
  const T s01 = 1.0 - s3 * z, s23 = s5 - s7 * z;
  const T c01 = 1.0 - c2 * z, c23 = c4 - c6 * z;
  sine = x * (s01 + s23 * z2);
  cosine = c01 + c23 * z2;
}

// Four points at a time (bit i for point i; bit 4 + i when point i is too close to call), the same test as
// NeighbourKernel::RatioAbove without its divisions: with every kernel sum multiplied by the product of its three
// sines, atH > ratio^2 atC becomes |H'|^2 far^2 > ratio^2 |C'|^2 outer^2 (far: the sine only atC has).
typedef double Lanes __attribute__((vector_size(32)));
typedef int64_t LaneMask __attribute__((vector_size(32)));

// Bit i for each lane i of the mask that is set (kWide: with one instruction, for callers built with AVX).
template <bool kWide>
BRELIX_ALWAYS_INLINE int LaneBits(const LaneMask& mask) {
  if constexpr (kWide) {
    return __builtin_ia32_movmskpd256(reinterpret_cast<__v4df>(mask));
  } else {
    int bits = 0;
    for (int i = 0; i < 4; ++i) bits |= mask[i] != 0 ? 1 << i : 0;
    return bits;
  }
}

template <bool kWide, typename Sines>
BRELIX_ALWAYS_INLINE int RatiosAbove(const Lanes& su, const Lanes& cu, const Sines& k, bool below,
                                     double ratioSquared) {
  const Lanes minus = su * k.cosHalfStep - cu * k.sinHalfStep;
  const Lanes plus = su * k.cosHalfStep + cu * k.sinHalfStep;
  const Lanes outer = below ? su * k.cosStep + cu * k.sinStep : su * k.cosStep - cu * k.sinStep;
  const Lanes tc = su * (plus + minus);
  const Lanes cr = minus * plus - 0.5 * k.cosHalfStep * tc, ci = 0.5 * k.sinHalfStep * tc;
  const Lanes near = below ? plus : minus;  // the sine of the sum's outer terms at h
  const Lanes far = below ? minus : plus;
  const Lanes th = near * (outer + su);
  const Lanes hr = su * outer - 0.5 * k.cosHalfStep * th, hi = 0.5 * k.sinHalfStep * th;
  const Lanes atH = (hr * hr + hi * hi) * (far * far), atC = ratioSquared * (cr * cr + ci * ci) * (outer * outer);
  const LaneMask above = atH > atC;
  // Where the two sides agree to rounding the answer is rounding's: the caller then halves step
  // by step, as the answer would be from there.
  const Lanes gap = atH - atC, size = atH + atC;
  const LaneMask close = gap * gap <= 1e-22 * (size * size);
  return LaneBits<kWide>(above) | LaneBits<kWide>(close) << 4;
}

double KernelMagnitudeNear(int32_t c, int32_t m, double omega);

// Which of the four boundaries first .. first + 3 starts the answer's cell (0, 1 or 2; -1 when
// none does), from RatiosAbove's bits: the interval's own ends count as above (at or below 0) and
// not above (at or past cells), and a boundary too close to call fails.
BRELIX_ALWAYS_INLINE int CellAfterBoundaries(int above, double first, double cells) {
  int interior = 15, forcedUp = 0;  // the usual case: all four inside the interval
  if (__builtin_expect(!(first > 0.0 && first + 3.0 < cells), 0)) {
    interior = 0;
    for (int i = 0; i < 4; ++i) {
      const double boundary = first + i;
      if (boundary <= 0.0) {
        forcedUp |= 1 << i;
      } else if (boundary < cells) {
        interior |= 1 << i;
      }
    }
  }
  if ((above >> 4 & interior) != 0) return -1;
  // Above, then not above: the left end of the cell is the last boundary above.
  switch ((above & interior) | forcedUp) {
    case 1: return 0;
    case 3: return 1;
    case 7: return 2;
    default: return -1;
  }
}

constexpr Lanes kLaneIndex = {0.0, 1.0, 2.0, 3.0};

BRELIX_ALWAYS_INLINE void AbsLanes(const Lanes& x, Lanes& size) {
  size = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(x) & INT64_MAX);
}

// The first of the four boundaries tested around position t (0 at a, 1 at b) among cells
// boundaries: the guessed cell starts at first + 1. False when t is not finite.
BRELIX_ALWAYS_INLINE bool FirstBoundary(double t, double cells, double& first) {
  if (!std::isfinite(t)) return false;
  first = std::floor(t);
  if (__builtin_expect(!(first >= 0.0 && first <= cells - 1.0), 0)) first = std::clamp(first, 0.0, cells - 1.0);
  first -= 1.0;
  return true;
}

// Whether all four half angles are at most limit (kWide: the lanes' bits taken at once).
template <bool kWide>
BRELIX_ALWAYS_INLINE bool AllWithin(const Lanes& u, double limit) {
  Lanes size;
  AbsLanes(u, size);
  return LaneBits<kWide>(size <= limit) == 15;
}

// Whether all four half angles are small enough for the series.
template <bool kWide>
BRELIX_ALWAYS_INLINE bool AllSmall(const Lanes& u) {
  return AllWithin<kWide>(u, kSmallAngle);
}

// What the search by cells needs of the kernel's length and the iterations, and of the ratio.
bool CellSearchSizeApplies(int32_t m, int32_t iterations) { return iterations >= 1 && iterations <= 40 && m >= 16; }

BRELIX_ALWAYS_INLINE bool CellSearchRatioApplies(double ratio) { return ratio > 0.0 && std::isfinite(ratio); }

bool CellSearchApplies(int32_t m, double ratio, int32_t iterations) {
  return CellSearchSizeApplies(m, iterations) && CellSearchRatioApplies(ratio);
}

// The bisection between neighbours without its twelve steps in a row: it ends in the cell of
// width (b - a) / 2^iterations whose left end tests above the ratio and whose right end does
// not (the interval's own ends count as above and not above). The Hann kernel's ratio of
// neighbours has the closed form (1 + x) / (2 - x) at x bins from c when M is large; the cells
// around that guess are tested at once. False when the cell is not among them (small M, or a
// ratio outside the kernel's range), and the caller halves step by step instead.
template <bool kWide>
BRELIX_ALWAYS_INLINE bool BisectByCells(double a, double b, int32_t h, int32_t c, int32_t m, double ratio,
                                        int32_t iterations, double& result) {
  if (!CellSearchApplies(m, ratio, iterations)) return false;
  const double cells = static_cast<double>(int64_t{1} << iterations);
  const double width = b - a;
  const double cellWidth = width / cells;  // exact: cells is a power of two
  const double x = (2.0 * ratio - 1.0) / (ratio + 1.0);
  const double centre = kTwoPi * c / m;
  const double guess = kTwoPi * (c + (h - c) * x) / m;
  double first;
  if (!FirstBoundary((guess - a) / width * cells, cells, first)) return false;
  const Lanes u = (a + (first + kLaneIndex) * cellWidth - centre) / 2.0;
  if (!AllSmall<kWide>(u)) return false;
  Lanes su, cu;
  SmallSinCos(u, su, cu);
  const int last =
      CellAfterBoundaries(RatiosAbove<kWide>(su, cu, StepSinesFor(m), h == c - 1, ratio * ratio), first, cells);
  if (last < 0) return false;
  result = a + (2.0 * (first + last) + 1.0) * (cellWidth / 2.0);
  return true;
}

bool BisectByCellsPortable(double a, double b, int32_t h, int32_t c, int32_t m, double ratio, int32_t iterations,
                           double& result) {
  return BisectByCells<false>(a, b, h, c, m, ratio, iterations, result);
}

__attribute__((target("avx2,fma"))) bool BisectByCellsWide(double a, double b, int32_t h, int32_t c, int32_t m,
                                                           double ratio, int32_t iterations, double& result) {
  return BisectByCells<true>(a, b, h, c, m, ratio, iterations, result);
}

// |K(c, M, omega)| / M from the setup's polynomial, for half the angle from c's bin squared, in
// pairs of terms and then pairs of pairs, so the chain is short.
BRELIX_ALWAYS_INLINE void KernelNearPeak(const PeakSetup& k, const Lanes& halfSquared, Lanes& kernel) {
  static_assert(PeakSetup::kKernelTerms == 14);
  const double* t = k.kernel;
  const Lanes x = halfSquared * k.kernelScale - 1.0;
  const Lanes x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
  const Lanes p0 = t[0] + t[1] * x, p1 = t[2] + t[3] * x, p2 = t[4] + t[5] * x, p3 = t[6] + t[7] * x,
              p4 = t[8] + t[9] * x, p5 = t[10] + t[11] * x, p6 = t[12] + t[13] * x;
  const Lanes q0 = p0 + p1 * x2, q1 = p2 + p3 * x2, q2 = p4 + p5 * x2;
  kernel = (q0 + q1 * x4) + (q2 + p6 * x4) * x8;
}

// The four boundaries MeasureByCells tests around its guess, first .. first + 3 cells from a.
struct CellGuess {
  int32_t h, c;
  double first, cellWidth, a;
  Lanes boundaryHalf;  // half the boundaries' angles from c's bin
};

// MeasureByCells from the cell tests' bits on (RatiosAbove's): the frequency at the middle of the cell
// they end in, and the amplitude there. The amplitudes of the cells are worked out while the cells are
// tested.
template <bool kWide>
BRELIX_ALWAYS_INLINE bool FinishCells(const CellGuess& guess, const PeakSides& sides, const PeakSetup& k, int above,
                                      float& frequency, float& amplitude) {
  const int32_t m = k.m;
  const double first = guess.first, cellWidth = guess.cellWidth;
  // The cells' middles, and half their angles from c's bin.
  const Lanes omega = guess.a + (2.0 * (first + kLaneIndex) + 1.0) * (cellWidth / 2.0);
  const Lanes half = guess.boundaryHalf + cellWidth / 4.0;
  const Lanes halfSquared = half * half;
  Lanes kernel;
  KernelNearPeak(k, halfSquared, kernel);
  const Lanes amplitudes = sides.largest / kernel;
  const Lanes frequencies = omega * k.sampleRate / kTwoPi;

  const int last = CellAfterBoundaries(above, first, k.cells);
  if (last < 0) return false;
  frequency = static_cast<float>(frequencies[last]);
  if (halfSquared[last] <= k.kernelReach) {
    amplitude = static_cast<float>(amplitudes[last]);
  } else {
    amplitude = static_cast<float>(m * sides.largest / KernelMagnitudeNear(guess.c, m, omega[last]));
  }
  return true;
}

// MeasureByCells from its boundaries on, the cells tested on the kernel, with the short series (kShort:
// every half angle within kShortAngle) or the paired one.
template <bool kWide, bool kShort>
BRELIX_ALWAYS_INLINE bool MeasureCells(const CellGuess& guess, const PeakSides& sides, const PeakSetup& k,
                                       float& frequency, float& amplitude) {
  Lanes bs, bc;
  if constexpr (kShort) {
    SmallSinCosShort(guess.boundaryHalf, bs, bc);
  } else {
    SmallSinCosPaired(guess.boundaryHalf, bs, bc);
  }
  const int above = RatiosAbove<kWide>(bs, bc, k, guess.h == guess.c - 1, sides.ratio * sides.ratio);
  return FinishCells<kWide>(guess, sides, k, above, frequency, amplitude);
}

// RatiosAbove's bits for the four boundaries first .. first + 3 (all inside the interval) from the
// setup's table: false where the squared ratio lies too close to one of the boundaries' for the table
// to tell, and the kernel is to decide.
template <bool kWide>
BRELIX_ALWAYS_INLINE bool TableRatiosAbove(const std::vector<double>& ratios, double first, double ratioSquared,
                                           int& above) {
  Lanes boundary;
  std::memcpy(&boundary, ratios.data() + static_cast<int64_t>(first), sizeof boundary);
  const int over = LaneBits<kWide>(ratioSquared < boundary * (1.0 - kCellRatioMargin));
  const int under = LaneBits<kWide>(ratioSquared > boundary * (1.0 + kCellRatioMargin));
  if ((over | under) != 15) return false;
  above = over;
  return true;
}

// The peak's frequency and amplitude for the frame: the cell search of BisectByCells with the guess
// taken straight from the two magnitudes, and the amplitude M |X(c)| / KernelMagnitude (c, M, omega)
// at the middle of the cell found, from the setup's polynomial of the kernel.
// False where BisectByCells would not apply or the cell is not among those tested.
template <bool kWide>
BRELIX_ALWAYS_INLINE bool MeasureByCells(const PeakBins& bins, const PeakSetup& setup, float& frequency,
                                         float& amplitude) {
  const int32_t h = bins.h, c = bins.c;
  const PeakSides sides = SidesOf(bins, setup);
  const double a = sides.a, b = sides.b, near = sides.near, largest = sides.largest, ratio = sides.ratio;
  if (!setup.cellsApply || !CellSearchRatioApplies(ratio)) return false;
  const int32_t m = setup.m;
  const double cells = setup.cells;
  const double width = b - a;
  const double cellWidth = width / cells;
  const double centre = kTwoPi * c / m;
  // BisectByCells's guess (guess - a) / width, with bin k at angle 2 pi k s / M for s = fs / (df M)
  // and x from the magnitudes: t = (c s - h) (c - h) - s x, exactly 1 - x when s = 1.
  const double s = setup.rateOverSpan;
  const double x = (2.0 * near - largest) / (near + largest);
  double first;
  if (!FirstBoundary((c * s - h) * (c - h) * cells - (s * cells) * x, cells, first)) return false;
  // Half the boundaries' angles from c's bin, as BisectByCells has them to rounding.
  const Lanes boundaryHalf = (first + kLaneIndex) * (cellWidth / 2.0) + (a - centre) / 2.0;
  if (!AllSmall<kWide>(boundaryHalf)) return false;
  // The cells' middles lie a quarter of a cell beyond the boundaries at most, far inside the margin
  // kShortAngle leaves, so one test covers both. Each series has a path of its own, so that
  // neither keeps the other's constants.
  const CellGuess guess{h, c, first, cellWidth, a, boundaryHalf};
  int above;
  if (setup.cellRatios != nullptr && first > 0.0 && first + 3.0 < cells &&
      TableRatiosAbove<kWide>(*setup.cellRatios, first, ratio * ratio, above)) {
    return FinishCells<kWide>(guess, sides, setup, above, frequency, amplitude);
  }
  if (AllWithin<kWide>(boundaryHalf, kShortAngle)) {
    return MeasureCells<kWide, true>(guess, sides, setup, frequency, amplitude);
  }
  return MeasureCells<kWide, false>(guess, sides, setup, frequency, amplitude);
}

bool MeasureByCellsPortable(const PeakBins& bins, const PeakSetup& setup, float& frequency, float& amplitude) {
  return MeasureByCells<false>(bins, setup, frequency, amplitude);
}

__attribute__((target("avx2,fma"))) bool MeasureByCellsWide(const PeakBins& bins, const PeakSetup& setup,
                                                            float& frequency, float& amplitude) {
  return MeasureByCells<true>(bins, setup, frequency, amplitude);
}

// KernelMagnitude (c, m, omega) for omega within a bin of c's, with the sines of small angles
// from their series and the step sines from the cache. Never inlined: the wide bisection calls it,
// and its products must round as in the portable build.
__attribute__((noinline)) double KernelMagnitudeNear(int32_t c, int32_t m, double omega) {
  const double delta = omega - kTwoPi * c / m;
  if (delta == 0.0) return m;
  const double u = delta / 2.0;
  if (!(std::abs(u) <= kSmallAngle)) return KernelMagnitude(c, m, omega);
  const StepSines& k = StepSinesFor(m);
  double su, cu;
  SmallSinCos(u, su, cu);
  const double minus = su * k.cosHalfStep - cu * k.sinHalfStep;  // sin((delta - e) / 2)
  const double plus = su * k.cosHalfStep + cu * k.sinHalfStep;   // sin((delta + e) / 2)
  // 1/su - 0.5 E (1/minus + 1/plus) with E = cos(e/2) - i sin(e/2)
  const double sides = 1.0 / minus + 1.0 / plus;
  const double re = 1.0 / su - 0.5 * k.cosHalfStep * sides, im = 0.5 * k.sinHalfStep * sides;
  return std::abs(std::sin(m * delta / 2.0)) * std::sqrt(re * re + im * im);
}

struct LargestBin {
  int32_t bin;
  double square;
};

// The first bin of the largest squared magnitude among 1 .. binCount - 1; bin 0 when none is
// above 0 (NaN bins never count).
LargestBin FindLargestPortable(const float* bins, int32_t binCount) {
  LargestBin best{0, 0.0};
  for (int32_t k = 1; k < binCount; ++k) {
    const double square = SquaredMagnitude(bins, k);
    if (square > best.square) best = {k, square};
  }
  return best;
}

// The double search over bins first .. last - 1 (first >= 1), continuing from best.
void FindLargestFrom(const float* bins, int32_t first, int32_t last, LargestBin& best) {
  for (int32_t k = first; k < last; ++k) {
    const double square = SquaredMagnitude(bins, k);
    if (square > best.square) best = {k, square};
  }
}

// Squares in single precision, eight bins per vector and two vectors per step, keeping the largest
// of each block of bins.
__attribute__((target("avx2"))) void FillSquareBlocks(const float* bins, SquareBlocks& blocks) {
  SquareBlocksWriter writer(blocks);
  const float* p = bins + 2;
  for (int32_t b = 0; b < blocks.blocks; ++b) {
    __m256 largest[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int32_t i = 0; i < blocks.blockBins; i += 16, p += 32) {
      for (int j = 0; j < 2; ++j) {
        const __m256 lo = _mm256_loadu_ps(p + 16 * j), hi = _mm256_loadu_ps(p + 16 * j + 8);
        const __m256 squares = _mm256_hadd_ps(_mm256_mul_ps(lo, lo), _mm256_mul_ps(hi, hi));
        largest[j] = _mm256_max_ps(squares, largest[j]);  // a NaN square keeps the maximum
      }
    }
    writer.Store(b, _mm256_max_ps(largest[0], largest[1]));
  }
  writer.Finish(blocks.blocks, blocks.blockBins);
}

// Bit r for each offset r (modulo 8) from a block's first bin that one of the given lanes holds.
constexpr auto kOffsetsOfLanes = [] {
  std::array<uint8_t, 256> offsets{};
  for (int lanes = 0; lanes < 256; ++lanes) {
    for (int l = 0; l < 8; ++l) {
      if ((lanes >> l & 1) != 0) offsets[lanes] |= static_cast<uint8_t>(1 << SquareBlocks::kLaneOffsets[l]);
    }
  }
  return offsets;
}();

// best := bin k where its square is larger, as a branch rather than a select: the bin that wins
// seldom changes from one frame to the next, so the branch is foreseen and the neighbour step's
// reads at the winner's place start at once; with a select the place, and every read from it,
// would wait for the comparisons of the squares.
BRELIX_ALWAYS_INLINE void KeepLarger(int32_t k, double square, LargestBin& best) {
  if (square > best.square) {
    best = {k, square};
    asm volatile("");  // a volatile statement is never turned into a select, so the branch stays
  }
}

// FindLargestFrom over the bins of the given lanes of the block of count bins from first, in order.
void FindLargestInLanes(const float* bins, int32_t first, int32_t count, int lanes, LargestBin& best) {
  const unsigned offsets = kOffsetsOfLanes[lanes];
  for (int32_t row = first; row < first + count; row += 8) {
    for (unsigned rest = offsets; rest != 0; rest &= rest - 1) {
      const int32_t k = row + __builtin_ctz(rest);
      KeepLarger(k, SquaredMagnitude(bins, k), best);
    }
  }
}

// A float square is within 3 units of 2^-24 of the exact one, and within 6 of the exact square of
// the searched bin over its factor where the blocks hold the squares of bins that were scaled
// after (a separation's copy), so the largest exact square lies in
// a block whose float maximum is within 2^-20 of the overall float maximum; only those blocks are
// searched again in double, in order, so the result is the double search's. The same holds bin by
// bin, so only the lanes of those blocks within 2^-20 are searched. Spectra whose float maximum is
// zero, infinite or near the float range's bottom are searched in double throughout. Blocks are
// compared four at a time where there are many: few of them reach the threshold. A few blocks are
// compared one by one, which takes fewer steps.
constexpr int32_t kFewBlocks = 16;

// The float a block's lane must reach to hold the largest square; false where the spectrum is to
// be searched in double throughout.
__attribute__((target("avx2"))) BRELIX_ALWAYS_INLINE bool ReachThreshold(const SquareBlocks& blocks,
                                                                         __m256& threshold) {
  const float top = blocks.top;
  if (!(top >= 0x1p-100f) || std::isinf(top)) return false;
  threshold = _mm256_set1_ps(top * (1.0f - 0x1p-20f));
  return true;
}

// Calls visit(b, lanes) for every block b whose lanes (a bit mask) reach the threshold, the blocks
// compared four at a time.
template <typename Visit>
__attribute__((target("avx2"))) BRELIX_ALWAYS_INLINE void ForEachBlockReaching(const SquareBlocks& blocks,
                                                                               __m256 threshold, Visit&& visit) {
  int32_t b = 0;
  for (; b + 4 <= blocks.blocks; b += 4) {
    __m256 reach[4];
    for (int j = 0; j < 4; ++j) reach[j] = _mm256_cmp_ps(_mm256_load_ps(blocks.largest[b + j]), threshold, _CMP_GE_OQ);
    const __m256 any = _mm256_or_ps(_mm256_or_ps(reach[0], reach[1]), _mm256_or_ps(reach[2], reach[3]));
    if (_mm256_testz_ps(any, any) != 0) continue;
    for (int j = 0; j < 4; ++j) {
      const int lanes = _mm256_movemask_ps(reach[j]);
      if (lanes != 0) visit(b + j, lanes);
    }
  }
  for (; b < blocks.blocks; ++b) {
    const int lanes = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_load_ps(blocks.largest[b]), threshold, _CMP_GE_OQ));
    if (lanes != 0) visit(b, lanes);
  }
}

__attribute__((target("avx2"))) BRELIX_ALWAYS_INLINE LargestBin FindLargestInBlocks(const float* bins, int32_t binCount,
                                                                                    const SquareBlocks& blocks) {
  LargestBin best{0, 0.0};
  __m256 threshold;
  if (!ReachThreshold(blocks, threshold)) {
    FindLargestFrom(bins, 1, binCount, best);
    return best;
  }
  const int32_t blockBins = blocks.blockBins;
  if (blocks.blocks <= kFewBlocks) {
    // Block by block, with only the block's place worked out for those that reach the threshold.
    const float(*block)[8] = blocks.largest;
    for (const float(*end)[8] = block + blocks.blocks; block != end; ++block) {
      const int lanes = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_load_ps(*block), threshold, _CMP_GE_OQ));
      if (lanes != 0) {
        const auto b = static_cast<int32_t>(block - blocks.largest);
        FindLargestInLanes(bins, 1 + b * blockBins, blockBins, lanes, best);
      }
    }
    FindLargestFrom(bins, 1 + blocks.blocks * blockBins, binCount, best);
    return best;
  }
  ForEachBlockReaching(blocks, threshold, [&](int32_t b, int lanes) {
    FindLargestInLanes(bins, 1 + b * blockBins, blockBins, lanes, best);
  });
  FindLargestFrom(bins, 1 + blocks.blocks * blockBins, binCount, best);
  return best;
}

// Bin k into the search in any order: on equal squares the lower bin wins, as in order.
BRELIX_ALWAYS_INLINE void ConsiderBin(const float* bins, int32_t k, LargestBin& best) {
  const double square = SquaredMagnitude(bins, k);
  if (square > best.square || (square == best.square && k < best.bin)) best = {k, square};
}

// FindLargestInBlocks for blocks filled in streams: the same threshold, each lane's bins taken
// wherever its streams put them, then the bins no block holds.
__attribute__((target("avx2"))) LargestBin FindLargestInStreams(const float* bins, int32_t binCount,
                                                                const SquareBlocks& blocks) {
  LargestBin best{0, 0.0};
  __m256 threshold;
  if (!ReachThreshold(blocks, threshold)) {
    FindLargestFrom(bins, 1, binCount, best);
    return best;
  }
  const auto consider = [&](int32_t k) { ConsiderBin(bins, k, best); };
  const auto search = [&](int32_t b, int lanes) {
    for (; lanes != 0; lanes &= lanes - 1) blocks.ForEachBin(b, __builtin_ctz(lanes), consider);
  };
  ForEachBlockReaching(blocks, threshold, search);
  for (int32_t i = 0; i < blocks.looseCount; ++i) consider(blocks.loose[i]);
  return best;
}

// blockBins and blockCount: the layout of the blocks for binCount bins (PeakSetup's).
__attribute__((target("avx2"))) BRELIX_ALWAYS_INLINE LargestBin FindLargestWide(const float* bins, int32_t binCount,
                                                                                int32_t blockBins, int32_t blockCount,
                                                                                const SquareBlocks* given) {
  if (given != nullptr && given->filled && given->streams > 0 && given->binCount == binCount) {
    return FindLargestInStreams(bins, binCount, *given);
  }
  if (given != nullptr && given->filled && given->streams == 0 && given->blockBins == blockBins &&
      given->blocks == blockCount) {
    return FindLargestInBlocks(bins, binCount, *given);
  }
  SquareBlocks blocks;
  blocks.blockBins = blockBins;
  blocks.blocks = blockCount;
  if (blocks.blocks == 0) return FindLargestPortable(bins, binCount);
  FillSquareBlocks(bins, blocks);
  return FindLargestInBlocks(bins, binCount, blocks);
}

}  // namespace

int32_t SquareBlocks::BlockBinsFor(int32_t binCount) {
  const int32_t searched = std::max(binCount - 1, 0);  // bins 1 .. binCount - 1
  // From 1024 bins on, blocks of 32 halve the stores of the lanes for less than they add to the
  // search of the blocks that reach the threshold.
  return std::max<int32_t>((searched / kMaxBlocks + 15) / 16 * 16, searched >= 1024 ? 32 : 16);
}

double KernelMagnitude(int32_t k, int32_t m, double omega) {
  const double delta = omega - kTwoPi * k / m;
  if (delta == 0.0) return m;
  const double e = kTwoPi / m;
  const std::complex<double> phase(std::cos(std::numbers::pi / m), -std::sin(std::numbers::pi / m));
  const std::complex<double> sum = 1.0 / std::sin(delta / 2.0) - 0.5 * phase / std::sin((delta - e) / 2.0) -
                                   0.5 * phase / std::sin((delta + e) / 2.0);
  return std::abs(std::sin(m * delta / 2.0)) * std::abs(sum);
}

namespace {

// BisectFrequency step by step.
double BisectByHalving(double a, double b, int32_t h, int32_t c, int32_t m, double ratio, int32_t iterations) {
  double mid = (a + b) / 2.0;
  if (h != c - 1 && h != c + 1) {
    for (int32_t i = 0; i < iterations; ++i) {
      const double q = KernelMagnitude(h, m, mid) / KernelMagnitude(c, m, mid);
      if (q > ratio) {
        a = mid;
      } else {
        b = mid;
      }
      mid = (a + b) / 2.0;
    }
    return mid;
  }
  const StepSines& steps = StepSinesFor(m);
  NeighbourKernel kernel{steps.sinHalfStep, steps.cosHalfStep, steps.sinStep, steps.cosStep, h == c - 1};
  // sin and cos of u = (mid - 2 pi c/M) / 2 follow mid by rotation: every move of mid is a
  // quarter of the previous interval, so u moves by an angle that halves each time.
  const double u = (mid - kTwoPi * c / m) / 2.0;
  double su = std::sin(u), cu = std::cos(u);
  const double move = (b - a) / 8.0;  // u's first move: the interval's quarter, halved
  double sinMove = std::sin(move), cosMove = std::cos(move);
  for (int32_t i = 0; i < iterations; ++i) {
    const bool up = kernel.RatioAbove(su, cu, ratio);
    if (up) {
      a = mid;
    } else {
      b = mid;
    }
    mid = (a + b) / 2.0;
    const double sign = up ? 1.0 : -1.0;
    const double s = su * cosMove + sign * cu * sinMove;
    const double co = cu * cosMove - sign * su * sinMove;
    su = s;
    cu = co;
    const double cosHalf = std::sqrt((1.0 + cosMove) / 2.0);
    sinMove = sinMove / (2.0 * cosHalf);
    cosMove = cosHalf;
  }
  return mid;
}

// BisectFrequency with KernelMagnitudeNear (c, m, omega) at the omega it returns.
double BisectMeasured(double a, double b, int32_t h, int32_t c, int32_t m, double ratio, int32_t iterations,
                      double& kernel) {
  double omega = 0.0;
  if (!((h == c - 1 || h == c + 1) &&
        (WideKernelsAvailable() ? BisectByCellsWide(a, b, h, c, m, ratio, iterations, omega)
                                : BisectByCellsPortable(a, b, h, c, m, ratio, iterations, omega)))) {
    omega = BisectByHalving(a, b, h, c, m, ratio, iterations);
  }
  kernel = KernelMagnitudeNear(c, m, omega);
  return omega;
}

// The neighbour of c (with c + 1 inside the bins) whose magnitude is larger, c - 1 on a tie, from
// the squares: a square at least the other's has the magnitude at least the other's, and only
// squares too close for their roots to differ are compared by their roots.
BRELIX_ALWAYS_INLINE int32_t LargerNeighbour(double below, double above, int32_t c) {
  if (below >= above) return c - 1;
  if (above - below <= 0x1p-48 * above && std::sqrt(below) >= std::sqrt(above)) return c - 1;
  return c + 1;
}

// The largest bin with the neighbour it is measured against: the larger one, or the one below
// the last bin.
BRELIX_ALWAYS_INLINE PeakBins WithNeighbour(const float* bins, int32_t binCount, const LargestBin& found) {
  PeakBins peak{found.bin, 0, found.square, 0.0};
  const int32_t c = found.bin;
  if (c == 0) return peak;
  if (c == binCount - 1) {
    peak.h = binCount - 2;
    peak.nearSquare = SquaredMagnitude(bins, peak.h);
  } else {
    const double below = SquaredMagnitude(bins, c - 1), above = SquaredMagnitude(bins, c + 1);
    peak.h = LargerNeighbour(below, above, c);
    peak.nearSquare = peak.h == c - 1 ? below : above;
  }
  return peak;
}

PeakBins FindPeakBinsPortable(const float* bins, int32_t binCount) {
  return WithNeighbour(bins, binCount, FindLargestPortable(bins, binCount));
}

__attribute__((target("avx2"))) PeakBins FindPeakBinsWide(const float* bins, int32_t binCount, int32_t blockBins,
                                                          int32_t blockCount, const SquareBlocks* given) {
  return WithNeighbour(bins, binCount, FindLargestWide(bins, binCount, blockBins, blockCount, given));
}

}  // namespace

double BisectFrequency(double a, double b, int32_t h, int32_t c, int32_t m, double ratio, int32_t iterations) {
  double omega = 0.0;
  if ((h == c - 1 || h == c + 1) &&
      (WideKernelsAvailable() ? BisectByCellsWide(a, b, h, c, m, ratio, iterations, omega)
                              : BisectByCellsPortable(a, b, h, c, m, ratio, iterations, omega))) {
    return omega;
  }
  return BisectByHalving(a, b, h, c, m, ratio, iterations);
}

PeakSetup PreparePeakSetup(int32_t binCount, double sampleRate, double df, int32_t iterations, bool withCellRatios) {
  PeakSetup setup;
  setup.binCount = binCount;
  setup.sampleRate = sampleRate;
  setup.df = df;
  setup.iterations = iterations;
  if (binCount < 2) return setup;
  const int32_t m = binCount % 2 == 1 ? 2 * binCount - 2 : 2 * binCount;
  setup.m = m;
  setup.blockBins = SquareBlocks::BlockBinsFor(binCount);
  setup.blockCount = (binCount - 1) / setup.blockBins;
  setup.cellsApply = CellSearchSizeApplies(m, iterations);
  if (setup.cellsApply) setup.cells = static_cast<double>(int64_t{1} << iterations);
  setup.rateOverSpan = sampleRate / (df * m);
  const StepSines& sines = StepSinesFor(m);
  setup.sinHalfStep = sines.sinHalfStep;
  setup.cosHalfStep = sines.cosHalfStep;
  setup.sinStep = sines.sinStep;
  setup.cosStep = sines.cosStep;
  if (setup.cellsApply) {
    const KernelFit& fit = KernelFitFor(m);
    setup.kernelScale = fit.scale;
    setup.kernelReach = fit.reach;
    std::copy(std::begin(fit.terms), std::end(fit.terms), setup.kernel);
  }
  // The table's boundaries lie where the bins' angles are 2 pi k / m; a few units in the last place of
  // rateOverSpan move them by far less than the table's margin.
  if (withCellRatios && setup.cellsApply && setup.cells <= kLargestCellTable &&
      std::abs(setup.rateOverSpan - 1.0) <= 4.0 * std::numeric_limits<double>::epsilon()) {
    setup.cellRatios = MakeCellRatios(m, static_cast<int32_t>(setup.cells));
  }
  return setup;
}

bool RecognizePeak(const float* bins, int32_t binCount, double sampleRate, double df, PeakRecognizer& recognizer,
                   const SquareBlocks* blocks) {
  return RecognizePeak(bins, PreparePeakSetup(binCount, sampleRate, df, recognizer.iterations), recognizer, blocks);
}

bool RecognizePeak(const float* bins, const PeakSetup& setup, PeakRecognizer& recognizer, const SquareBlocks* blocks) {
  const int32_t binCount = setup.binCount;
  if (binCount < 2) return false;
  const bool wide = WideKernelsAvailable();
  const PeakBins peak = wide ? FindPeakBinsWide(bins, binCount, setup.blockBins, setup.blockCount, blocks)
                             : FindPeakBinsPortable(bins, binCount);
  if (peak.c == 0) return false;
  float frequency = 0.0f, amplitude = 0.0f;
  if (wide ? MeasureByCellsWide(peak, setup, frequency, amplitude)
           : MeasureByCellsPortable(peak, setup, frequency, amplitude)) {
    recognizer.frequency = frequency;
    recognizer.amplitude = amplitude;
    return true;
  }
  const int32_t m = setup.m;
  const PeakSides sides = SidesOf(peak, setup);
  double kernel = 0.0;
  const double omega = BisectMeasured(sides.a, sides.b, peak.h, peak.c, m, sides.ratio, setup.iterations, kernel);
  recognizer.frequency = static_cast<float>(omega * setup.sampleRate / kTwoPi);
  recognizer.amplitude = static_cast<float>(m * sides.largest / kernel);
  return true;
}

}  // namespace brelix
