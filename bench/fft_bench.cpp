// Our real forward transform against FFTW's single-precision r2c plan (patient, one thread), and
// the whole FFT context frame against the same frame computed on FFTW, at the same sizes. Before
// timing, every size is checked against FFTW. Each pair is timed twice: first in alternating
// rounds of 10 ms, whose ratios keep steady through the machine's slower phases (the median and
// quartiles of the rounds' ratios are printed), then as benchmarks interleaved over repetitions,
// with the ratio of their medians. The frame's ratio to the bare transform is taken with the same
// copy of the samples on both sides.
//
// The transform, two runs of the Release build on an 8-core x86-64 machine with AVX2 (48 KiB
// first-level and 2 MiB second-level cache per core) shared with other work; median thread CPU
// time in microseconds, ours / FFTW patient:
//   N         run 1 (load 3.1 - 4.1)       run 2 (load 3.0 - 2.8)
//   256         0.181 /   0.197  0.92        0.180 /   0.194  0.93
//   1024        0.691 /   0.848  0.81        0.681 /   0.858  0.79
//   4096        3.039 /   3.984  0.76        2.975 /   3.620  0.82
//   16384      15.866 /  17.101  0.93       15.754 /  16.929  0.93
//   65536      75.131 /  79.796  0.94       76.575 /  75.892  1.01
//   262144    425.651 / 456.141  0.93      411.924 / 441.600  0.93
// The sizes between, whose complex core has no closing radix-2 pass for the separation to take
// over, one run of the same build (load 3.0), ours / FFTW patient:
//   512 0.82, 2048 0.77, 8192 1.00
// 8192 points (4096 complex) now run their closing three passes in place, as a depth-first block
// of that size does, and the separation takes eight bins and their mirrors a step. Paired rounds
// pinned to one core, runs of the build before and after alternating, ours / FFTW patient and
// frame / transform:
//   8192   before  7.858 /  8.537 0.93, frame 1.17 (load 4.5 - 3.4)
//                 11.470 / 13.958 0.82, frame 1.14 (load 4.7 - 5.4)
//          after   6.424 /  8.526 0.76, frame 1.18 (load 3.4 - 3.1)
//                  7.248 /  9.036 0.80, frame 1.18 (load 5.4 - 4.5)
// and over eight such pairs of runs (load 0.9 - 6.3) 0.81 - 1.03 before against 0.70 - 0.82
// after, the frame 1.12 - 1.18 of the transform before and 1.17 - 1.23 after (its own time fell
// by some 8 %: 0.76 - 0.92 of the frame on FFTW before, 0.76 - 0.82 after).
// 2048 points (1024 complex) now run their first pass pair and then their closing three passes
// in place, and the first pair's window takes a step's loads before its stores. Paired rounds
// pinned to one core, runs of the build before and after alternating, ours / FFTW patient and
// frame / transform:
//   2048   before  2.088 /  2.894 0.71, frame 1.24 (load 3.0 - 3.1)
//                  1.727 /  2.146 0.79, frame 1.24 (load 4.4 - 4.7)
//          after   2.064 /  2.636 0.81, frame 1.34 (load 3.1 - 3.1)
//                  2.095 /  2.806 0.75, frame 1.29 (load 4.2 - 4.0)
// The ratios to FFTW swing between runs by more than the change; with the two builds alternating
// in one process the transform took 0.947 - 0.951 of its time before, the 2048-point frame 0.96 -
// 0.99 and the 8192-point frame 0.98 - 0.99. The frame's own work did not change, so its ratio to
// the faster transform rose (1.24, 1.24, 1.32 before; 1.34, 1.29, 1.30, 1.30 after).
// The search's blocks then took two steps of the separation each: frames alternating in one
// process 0.989 - 0.994 of the time before at 2048 points, 0.984 - 0.996 at 8192. Against the
// build before all three changes, with the two frames' arrays at twelve places in the heap:
// 0.958 - 1.011 at 2048 points (median 0.976). Two more pairs of paired runs under heavier load
// (7.4 - 9.6), frame / transform at 2048: before 1.32 and 1.23, after 1.49 (quartiles 1.39 -
// 1.54, in a slow phase of the frame side alone) and 1.27.
// The copying separation then walked two indices with a block's two steps as one loop body, and
// the separations of bins and mirrors took the mirrors' products from the bins' (the same floats):
// with the two builds alternating in one process, the 2048-point frame took 0.955 - 0.983 of its
// time before (fourteen runs, median 0.97), the transform 0.98 - 1.01. Paired rounds pinned to one
// core, runs of the build before and after alternating, at 2048 points, median thread CPU time in
// microseconds, ours / FFTW patient and frame / transform:
//   before  1.317 / 1.839 0.72, frame 1.771 / 1.391 1.25 (load 1.0)
//           1.371 / 1.996 0.69, frame 1.708 / 1.338 1.28 (load 1.0)
//   after   1.262 / 1.905 0.67, frame 1.687 / 1.321 1.27 (load 0.9)
//           1.255 / 1.850 0.68, frame 1.657 / 1.302 1.28 (load 1.0)
// and in three more such pairs (load 1.0 - 1.3) frame / transform 1.30, 1.31, 1.30 before against
// 1.30, 1.27, 1.40 after: the paired rounds swing by more than the change.
//
// 32768 and 65536 points run depth first too (see below), with blocks that fit the first-level
// cache. One pass pair at a time, 32768 ended with a radix-4 pass on its own, a sweep through
// the second-level cache over four streams a quarter apart; folding that pass into the
// separation instead took 35.5 us. Two runs each, alternating with the build before, pinned to
// one core, ours / FFTW patient:
//   N        one pass pair at a time (load 5.8 - 3.5)    depth first (load 2.9 - 1.1)
//   32768    43.52 / 42.62 1.02, 40.13 / 36.39 1.10        32.90 / 46.49 0.71, 31.50 / 36.39 0.87
//   65536    74.15 / 78.58 0.94, 76.96 / 77.85 0.99        72.46 / 79.03 0.92, 71.03 / 80.70 0.88
// and over every such run (load 1.1 - 6.7): 32768 1.02 - 1.11 one pass pair at a time (six
// runs) against 0.71 - 0.88 depth first (twelve); 65536 0.92 - 1.16 (thirteen, 1.16 at load
// 5.7) against 0.86 - 0.98 (six).
//
// From 131072 points the transform runs depth first: the fused first two passes write 16
// blocks, each block runs the other passes in cache, and the halves are separated straight from
// the blocks, so the data go through memory three times instead of five. At 131072 the input,
// the two work arrays of the other order, the output and the tables together fill the 2 MiB
// second-level cache, and from 262144 points the data alone (1 MiB per array) outgrow it. Two
// runs each, alternating, pinned to one core, load 4.1 - 7.0, ours / FFTW patient:
//   N         one pass pair at a time               depth first
//   131072    202.2 / 161.3 1.25, 212.2 / 164.6 1.29    161.1 / 169.3 0.95, 174.1 / 168.5 1.03
// and over five such pairs of runs (load 2.7 - 7.5) 1.16 - 1.32 one pass pair at a time against
// 0.95 - 1.05 depth first.
// (run one pass pair at a time, 262144 took 491 us against FFTW's 464-485 in the two runs at
// the head of this comment).
// At 131072 the blocks are 4096 points, 32 KiB: their first pair goes into the scratch, their
// third pass back into the block and their last three passes run as one sweep in place, 64 KiB
// live instead of three arrays; and the first pairs store their transposed points as halves.
// The paired rounds, pinned to one core, ours / FFTW patient, runs of the build before and
// after, alternating:
//   131072    before 182.7 / 178.8 1.02 (load 3.0 - 3.0), 190.6 / 181.7 1.05 (load 4.1 - 4.6)
//             after  181.4 / 188.0 0.97 (load 5.6 - 4.7), 242.9 / 271.2 0.89 (load 1.5 - 1.4)
//             before 209.9 / 195.0 1.06 (load 1.5 - 1.3), after 164.3 / 169.0 0.97 (load 1.1 - 1.1)
// and over every such run 1.00 - 1.11 before (seven runs, median 1.04) against 0.89 - 1.04 after
// (four, median 0.97). The two builds alternating in one process, after / before: 0.91 - 0.94
// (the in-place sweep alone 0.91 - 0.96).
//
// From 4096 points, on a processor with AVX-512, the passes over split arrays run in 512-bit
// vectors (the same floats). Paired rounds pinned to one core, runs of the build before and
// after alternating, ours / FFTW patient and frame / transform:
//   N         before (load 4.6 - 8.4)           after (load 8.4 - 9.6)
//   4096       4.186 /   4.965 0.84, frame 1.14    3.188 /   4.209 0.76, frame 1.18
//   16384     25.884 /  25.369 0.90, frame 1.17   20.457 /  30.079 0.69, frame 1.18
//   32768     37.586 /  44.131 0.80, frame 1.16   36.357 /  42.882 0.84, frame 1.20
//   65536     77.262 /  82.376 0.94, frame 1.16   76.344 /  84.785 0.90, frame 1.20
//   131072   189.188 / 187.405 0.96, frame 1.21  163.868 / 198.752 0.82, frame 1.16
//   262144   527.398 / 564.651 0.97, frame 1.20  441.964 / 493.644 0.90, frame 1.15
//             before (load 5.0 - 3.2)           after (load 3.2 - 2.6)
//   4096       3.292 /   4.127 0.81, frame 1.15    2.737 /   3.804 0.72, frame 1.16
//   16384     24.027 /  30.871 0.77, frame 1.15   14.971 /  17.870 0.84, frame 1.24
//   32768     48.986 /  52.775 0.94, frame 1.20   43.643 /  51.741 0.84, frame 1.22
//   65536    102.471 / 104.794 0.94, frame 1.20   99.086 / 139.299 0.70, frame 1.23
//   131072   251.136 / 245.591 1.04, frame 1.21  175.516 / 208.171 0.83, frame 1.22
//   262144   709.390 / 672.425 1.08, frame 1.16  654.779 / 657.237 0.97, frame 1.19
// and over three such pairs of runs (load 2.6 - 9.6), before against after: 4096 0.81 - 0.84
// against 0.66 - 0.76, 8192 0.70 - 0.89 against 0.68 - 0.73, 16384 0.77 - 0.90 against 0.69 -
// 0.84, 32768 0.80 - 0.94 against 0.63 - 0.84, 65536 0.94 - 1.01 against 0.70 - 0.90, 131072
// 0.96 - 1.07 against 0.82 - 0.89, 262144 0.97 - 1.08 against 0.79 - 0.97; the frame 1.13 - 1.23
// of the transform before and 1.15 - 1.30 after. Three more such pairs at lower load, the last:
//             before (load 1.4 - 2.0)           after (load 2.0 - 4.1)
//   4096       2.922 /   3.825 0.76, frame 1.17    2.305 /   3.163 0.72, frame 1.25
//   16384     15.237 /  16.936 0.91, frame 1.19   11.935 /  14.645 0.81, frame 1.19
//   32768     30.618 /  36.117 0.85, frame 1.18   24.681 /  31.087 0.80, frame 1.21
//   65536     69.310 /  74.644 0.93, frame 1.23   58.147 /  66.390 0.87, frame 1.19
//   131072   153.264 / 161.648 0.95, frame 1.20  143.364 / 153.851 0.92, frame 1.21
//   262144   373.302 / 409.443 0.91, frame 1.25  340.171 / 384.754 0.89, frame 1.22
// and over the three (load 1.4 - 4.1): 4096 0.76 - 0.79 against 0.70 - 0.72, 16384 0.87 - 0.93
// against 0.81 - 0.84, 32768 0.85 - 0.89 against 0.80 - 0.85, 65536 0.91 - 0.93 against 0.87 -
// 0.91, 131072 0.91 - 0.97 against 0.91 - 0.98, 262144 0.91 - 1.00 against 0.88 - 0.96; the frame
// 1.16 - 1.25 of the transform before and 1.17 - 1.25 after. The two builds alternating in one
// process are steadier: the 512-bit passes take 0.84 - 0.97 of the AVX2 passes' time, the frame
// 0.87 - 0.98 (docs/fft_kernels.md).
//
// The whole frame (Hanning, rms, peak recognition) against our bare transform, both writing the
// samples first, into arrays laid out alike (from cache-line boundaries, as the frame's record
// holds them); two runs of the same build, pinned to one core beside other work, median thread
// CPU time in microseconds, frame / transform:
//   N         run 1 (load 2.1 - 2.1)        run 2 (load 3.3 - 2.3)
//   256         0.286 /   0.192  1.49        0.285 /   0.192  1.48
//   512         0.504 /   0.350  1.44        0.497 /   0.345  1.44
//   1024        0.895 /   0.705  1.27        0.895 /   0.720  1.24
//   2048        1.918 /   1.526  1.26        1.858 /   1.527  1.22
//   4096        4.170 /   3.649  1.14        4.239 /   3.708  1.14
//   8192        9.715 /   8.427  1.15       10.596 /   8.479  1.25
//   16384      21.040 /  17.805  1.18       20.587 /  17.425  1.18
//   32768      40.845 /  34.415  1.19       40.810 /  33.802  1.21
//   65536     111.206 /  85.225  1.30      103.509 /  81.402  1.27
//   131072    272.300 / 208.852  1.30      270.006 / 208.630  1.29
//   262144    637.973 / 497.499  1.28      653.459 / 513.768  1.27
// The bare side alone moves by 10 % between runs (0.351 - 0.402 at 512), so at the small sizes one
// run's ratio says little; frames of the two builds run alternately in one process differ by far
// less.
// From 256 to 1024 points the ratio does not follow where the arrays or the code lie (the record's
// arrays, the window's coefficients, the plan's tables, the samples copied in, the stack and the
// code moved over a page: within 1.5 %, see docs/fft_kernels.md), nor the copy of the samples on both
// sides, but the load: the slower the transform's rounds, the lower the ratio. Four runs of the
// same build, paired rounds pinned to one core, frame / transform in microseconds:
//   N      load 3.1 - 3.5       load 4.6 - 4.8       load 4.7 - 5.2       load 6.6 - 6.7
//   256    0.333/0.220  1.50    0.329/0.210  1.53    0.409/0.277  1.48    0.424/0.285  1.50
//   512    0.607/0.460  1.35    0.531/0.389  1.38    0.689/0.508  1.37    0.733/0.550  1.32
//   1024   1.212/0.967  1.23    1.807/1.641  1.21    1.254/0.989  1.26    1.381/1.115  1.25
// and in one process over 20,000 alternating rounds, taken in windows of 500 rounds, 1.57 at 256
// points where the transform took 238 ns against 1.43 where it took 290 - 300 ns. So a ratio at
// 256 points is read with the transform's time beside it; with the transform near 0.19 us, the
// quiet machine's, the frame has read 1.48 - 1.58 of it.
// Up to 4096 points most of what the frame adds is fixed per frame: the largest-bin search, the two
// magnitudes, and the step from the largest bin to its neighbour, where the four cell tests and the
// amplitude at each of the three cells they can end in run side by side. At 256 points the frame
// adds some 95 ns: the window in the transform's first pass 8, the scaling with the search's
// blocks 22, the search 19 and the neighbour step 46; at 512 the window takes 19 and the scaling
// 40. The processor predicts the branches that end that work, so what it costs follows the number
// of its instructions, not the length of its dependent steps: a shorter chain to the cell guess
// saved nothing, while some 110 fewer instructions per frame (of about 3,900, against 2,700 for
// the bare transform) made the frame 3 % faster at 256 points and 2 % at 512.
// The record now also keeps what the recognition works out from the size and the rates alone, the
// search takes the larger neighbour in the same pass, and the amplitude at the cells comes from a
// polynomial of the kernel made once per size. The frame takes 3,764 instructions at 256 points
// (3,885 before; the bare transform 2,681), 6,069 at 512 (6,190) and 10,733 at 1024 (10,848).
// Frames of the two builds run alternately in one process: 0.97 - 0.98 of the time before at 256
// points, 0.99 at 512 and 0.98 - 0.99 at 1024. The paired rounds cannot tell that apart; two runs
// of each build alternating, pinned to one core, median round ratio frame / transform:
//   N      before (load 2.2 - 2.7, 2.4 - 2.3)    after (load 4.7 - 4.7, 2.1 - 2.0)
//   256    1.47, 1.50                             1.48, 1.49
//   512    1.39, 1.43                             1.38, 1.41
//   1024   1.29, 1.26                             1.23, 1.25
// Most of what is left at 256 points is the recognition's chain of dependent steps, not its
// instructions: without the peak (and the search's blocks) the frame takes 0.75 - 0.81 of its
// time, though that leaves out only some 560 of the 1,080 instructions the frame adds. The
// polynomial evaluated step by step for the chosen cell, after the cell tests, made the frame 2 %
// slower; the cell tests from the same polynomial (the closed form deciding wherever a test lies
// within 1e-9 of its switch) took more instructions for a shorter chain and measured the same.
// The neighbour step itself costs what its floating-point work costs (two vector ports and the
// divider), not its chain: run a second time per frame on a copy of the bins, it took the frame to
// 1.12 - 1.13 of its time at 256 points and 1.07 - 1.08 at 512, frames of both builds alternating
// in one process; none of the exact cuts to its work, the calls around it or the scaling read
// beyond 0.99 - 1.00 there (docs/fft_kernels.md). Paired rounds of one build, pinned to one core,
// four runs (load 2.5 - 4.5), frame / transform:
//   256    1.54, 1.44, 1.51, 1.46
//   512    1.37, 1.31, 1.34, 1.36
//   1024   1.24, 1.23, 1.23, 1.26
// The cell tests now compare the squared ratio with a table of the boundaries' ratios made once per
// size, and test on the kernel only where the ratio lies too close to a boundary to tell (the same
// floats). Paired rounds, frame / transform, the builds before and after alternating on one core,
// three pairs of runs (load 2.0 - 2.4):
//   N      before               after
//   256    1.51, 1.47, 1.55     1.49, 1.44, 1.48
//   512    1.37, 1.28, 1.36     1.34, 1.36, 1.36
//   1024   1.24, 1.22, 1.23     1.23, 1.22, 1.24
// The search now keeps the largest of the candidate bins by a branch instead of a select, so the
// neighbour step's reads and roots no longer wait for the candidates' squares to be compared:
// frames of the two builds alternating in one process took 0.976 - 0.986 of the time before at
// 256 points in six runs (0.981 with 64 tones in turn), 0.994 - 0.999 at 512. Paired rounds, the
// builds before and after alternating on one core, two pairs of runs in a slow phase of the
// machine (the transform at 0.21 - 0.28 us instead of 0.19; load 3.4 - 3.7, then 4.9 - 5.9),
// frame / transform:
//   N      before         after
//   256    1.449, 1.443   1.450, 1.410
//   512    1.352, 1.357   1.322, 1.333
//   1024   1.278, 1.224   1.228, 1.242
// From 2048 to 16384 points the separation of the halves writes the scaled spectrum beside the
// raw one and fills the search's blocks in its own order (some 4 % of the frame at 4096 and 8192,
// 2 % at 2048 and 16384, in frames of both builds run alternately in one process); before, at
// 2048 the frame took 1.35 and 1.36 of the transform in two runs of the build without it, next to
// 1.26 and 1.22 here. Above, it is the passes over the data: the window (its own pass there,
// written back into the input), and the scaling, which also fills the search's first pass (a
// copy written by the sixteen streams of the separation that 65536 points had before they ran
// depth first was 2 - 3 % slower than that pass). These two runs were taken just before 65536
// points ran depth first. With the record's arrays and the window's coefficients where plain
// allocation puts them, the vectors of those passes straddle cache lines and the window and the
// scaling take some 300 ns more at 4096 points.
// From 32768 points the frame lends the transform its output array for the blocks, which it
// otherwise keeps in an area of its own: the array is free until the scaling fills it, so the
// frame keeps one array fewer in the caches and the scaling writes lines the separation has just
// read. Paired rounds, frame / transform, the build before and after alternating, pinned to one
// core; two pairs of runs, median thread CPU time in microseconds:
//   N         before (load 2.9 - 3.7)       after (load 4.1 - 3.9)
//   32768      58.418 /  50.330  1.18        44.644 /  38.086  1.15
//   65536     103.475 /  80.524  1.25       107.928 /  86.673  1.26
//   131072    301.493 / 241.721  1.23       290.855 / 258.568  1.17
//   262144    786.091 / 586.167  1.32       980.397 / 902.039  1.15
//   N         before (load 4.7 - 4.5)       after (load 5.1 - 4.7)
//   32768      45.270 /  36.813  1.23        41.269 /  35.387  1.17
//   65536     161.570 / 117.366  1.35       100.207 /  83.195  1.23
//   131072    393.971 / 308.783  1.29       256.089 / 212.006  1.20
//   262144    930.830 / 745.439  1.29       738.380 / 635.122  1.20
// and over six such pairs of runs (load 2.8 - 6.3), before against after: 32768 1.14 - 1.24
// against 1.15 - 1.20, 65536 1.20 - 1.35 (median 1.25) against 1.18 - 1.26 (1.20), 131072
// 1.23 - 1.33 (1.26) against 1.17 - 1.25 (1.21), 262144 1.19 - 1.36 (1.30) against 1.15 - 1.28
// (1.21). What the frame adds there is the window pass, whose coefficients come from the shared
// cache from 131072 points (some 14 % of the transform there, against 7 % for the scaling), and
// the scaling; the window in the first pair, now also with the lent array, stayed slower
// (1.24 against 1.18 of the transform at 65536, 1.28 against 1.19 at 131072).

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "native/dsp/aligned_floats.h"
#include "native/dsp/fft_plan_holder.h"
#include "native/dsp/peak_recognizer.h"
#include "native/dsp/qel_window.h"
#include "native/include/brelix_plugin.h"

namespace {

constexpr int64_t kSizes[] = {256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144};
constexpr double kRate = 51200.0;
constexpr double kTolerance = 1e-6;  // relative to the largest magnitude

// A tone between bins over uniform noise, so the frame's peak recognition has a peak to find.
std::vector<float> Signal(int64_t n) {
  std::mt19937 generator(42);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = 0.5f * uniform(generator) + static_cast<float>(std::sin(0.3737 * static_cast<double>(i)));
  }
  return x;
}

// One patient FFTW plan per size, made once before timing, with its own buffers.
struct FftwSize {
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  fftwf_plan plan = nullptr;
};

std::map<int64_t, FftwSize>& FftwPlans() {
  static std::map<int64_t, FftwSize> plans;
  return plans;
}

FftwSize& FftwFor(int64_t n) {
  FftwSize& s = FftwPlans()[n];
  if (s.plan == nullptr) {
    s.in = fftwf_alloc_real(static_cast<std::size_t>(n));
    s.out = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    s.plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), s.in, s.out, FFTW_PATIENT);
    if (s.plan == nullptr) bench::Fail("FFTW made no plan for %lld points", static_cast<long long>(n));
  }
  return s;
}

const float* FftwOut(const FftwSize& s) { return reinterpret_cast<const float*>(s.out); }

// The frame the program computes (Hanning, rms, peak recognition on), with FFTW's transform:
// window, transform, sqrt(2)/sum scaling with the DC bin once, then the peak.
struct ReferenceFrame {
  int64_t n;
  FftwSize& fftw;
  std::unique_ptr<brelix::QelWindow> window = brelix::MakeWindow(1);
  std::vector<float> output;
  brelix::PeakRecognizer peak;

  explicit ReferenceFrame(int64_t size) : n(size), fftw(FftwFor(size)), output(static_cast<std::size_t>(size) + 2) {}
  void Compute(const float* samples) {
    const brelix::WindowCoefficients& c = window->Coefficients(static_cast<int32_t>(n));
    const float* w = c.coefficients.data();
    for (int64_t i = 0; i < n; ++i) fftw.in[i] = samples[i] * w[i];
    fftwf_execute(fftw.plan);
    const float scale = static_cast<float>(std::sqrt(2.0) / c.sum);
    const float* spectrum = FftwOut(fftw);
    for (int64_t k = 0; k < n + 2; ++k) output[k] = spectrum[k] * scale;
    output[0] /= static_cast<float>(std::sqrt(2.0));
    output[1] /= static_cast<float>(std::sqrt(2.0));
    const int32_t bins = static_cast<int32_t>(n / 2 + 1);
    brelix::RecognizePeak(output.data(), bins, kRate, kRate / static_cast<double>(n), peak);
  }
};

FFTContext* NewFrameContext(int64_t n) {
  FFTContext* context = CreateFFTContext(static_cast<int32_t>(n), kRate, "m/s^2", 1, 0, 1, 0, 1);
  if (context == nullptr) bench::Fail("no FFT context for %lld points", static_cast<long long>(n));
  return context;
}

// Both checks once per size, before anything is timed.
void CheckAgainstFftw() {
  for (int64_t n : kSizes) {
    const std::vector<float> signal = Signal(n);
    FftwSize& fftw = FftwFor(n);
    std::memcpy(fftw.in, signal.data(), signal.size() * sizeof(float));
    fftwf_execute(fftw.plan);
    std::vector<float> ours(static_cast<std::size_t>(n) + 2);
    brelix::FFTPlanHolder holder(false);
    holder.Init(static_cast<int32_t>(n), 0, 0);
    holder.Forward(signal.data(), ours.data());
    holder.Release();
    const auto bins = static_cast<std::size_t>(n / 2 + 1);
    const double transformError = bench::RelativeSpectrumError(ours.data(), FftwOut(fftw), bins);
    if (!(transformError <= kTolerance)) {
      bench::Fail("transform of %lld points differs from FFTW by %.3g of the largest bin", static_cast<long long>(n),
                  transformError);
    }

    ReferenceFrame reference(n);
    reference.Compute(signal.data());
    FFTContext* context = NewFrameContext(n);
    std::memcpy(context->input, signal.data(), signal.size() * sizeof(float));
    CalculateFFT(context);
    const double frameError = bench::RelativeSpectrumError(context->output, reference.output.data(), bins);
    const double df = kRate / static_cast<double>(n);
    const double frequencyError = std::abs(context->recognizedFrequency - reference.peak.frequency);
    const double amplitudeError = std::abs(context->recognizedPeak / reference.peak.amplitude - 1.0);
    const double frequency = context->recognizedFrequency, amplitude = context->recognizedPeak;
    ReleaseFFTContext(context);
    if (!(frameError <= kTolerance) || !(frequencyError <= 1e-3 * df) || !(amplitudeError <= 1e-4)) {
      bench::Fail(
          "frame of %lld points differs from the frame on FFTW: spectrum %.3g, peak %.6g Hz against %.6g,"
          " amplitude %.6g against %.6g",
          static_cast<long long>(n), frameError, frequency, reference.peak.frequency, amplitude,
          reference.peak.amplitude);
    }
    std::printf("checked %6lld points: transform %.2g, frame %.2g of the largest bin from FFTW's\n",
                static_cast<long long>(n), transformError, frameError);
  }
}

// Each case holds its arrays and plan, so the repetitions and the paired rounds time the same
// call.
class OurTransform {
 public:
  explicit OurTransform(int64_t n) : in_(Signal(n)), out_(static_cast<std::size_t>(n) + 2), holder_(false) {
    holder_.Init(static_cast<int32_t>(n), 0, 0);
  }
  ~OurTransform() { holder_.Release(); }
  OurTransform(const OurTransform&) = delete;
  OurTransform& operator=(const OurTransform&) = delete;
  void operator()() {
    holder_.Forward(in_.data(), out_.data());
    benchmark::DoNotOptimize(out_.data());
    benchmark::ClobberMemory();
  }

 private:
  std::vector<float> in_;
  std::vector<float> out_;
  brelix::FFTPlanHolder holder_;
};

// The bare transform with the frame's one piece of non-transform work: the samples written into
// the input array first. The frame windows its input in place, so it must write them every time;
// this is the transform the frame is measured against. Its arrays are laid out as the frame's
// (the samples from a cache line on, bin 1 of the spectrum at the start of one), so that the
// ratio counts only the frame's own work.
class OurTransformRefilled {
 public:
  explicit OurTransformRefilled(int64_t n)
      : signal_(Signal(n)), in_(signal_.size()), spectrum_(static_cast<std::size_t>(n) + 2 + kLead), holder_(false) {
    holder_.Init(static_cast<int32_t>(n), 0, 0);
  }
  ~OurTransformRefilled() { holder_.Release(); }
  OurTransformRefilled(const OurTransformRefilled&) = delete;
  OurTransformRefilled& operator=(const OurTransformRefilled&) = delete;
  void operator()() {
    std::memcpy(in_.data(), signal_.data(), signal_.size() * sizeof(float));
    holder_.Forward(in_.data(), spectrum_.data() + kLead);
    benchmark::DoNotOptimize(spectrum_.data());
    benchmark::ClobberMemory();
  }

 private:
  static constexpr std::size_t kLead = 14;  // floats before bin 0, so that bin 1 begins a cache line
  std::vector<float> signal_;
  brelix::CacheLineFloats in_;
  brelix::CacheLineFloats spectrum_;
  brelix::FFTPlanHolder holder_;
};

class FftwTransform {
 public:
  explicit FftwTransform(int64_t n) : fftw_(FftwFor(n)) {
    const std::vector<float> signal = Signal(n);
    std::memcpy(fftw_.in, signal.data(), signal.size() * sizeof(float));
  }
  void operator()() {
    fftwf_execute(fftw_.plan);
    benchmark::DoNotOptimize(fftw_.out);
    benchmark::ClobberMemory();
  }

 private:
  FftwSize& fftw_;
};

// One frame as the program runs it: write the samples, then window, transform, scale and find
// the peak (Hanning, rms, peak recognition on).
class OurFrame {
 public:
  explicit OurFrame(int64_t n) : signal_(Signal(n)), context_(NewFrameContext(n)) {}
  ~OurFrame() { ReleaseFFTContext(context_); }
  OurFrame(const OurFrame&) = delete;
  OurFrame& operator=(const OurFrame&) = delete;
  void operator()() {
    std::memcpy(context_->input, signal_.data(), signal_.size() * sizeof(float));
    CalculateFFT(context_);
    benchmark::DoNotOptimize(context_->output);
    benchmark::ClobberMemory();
  }

 private:
  std::vector<float> signal_;
  FFTContext* context_;
};

// The same frame on FFTW's transform, with plain loops around it.
class FftwFrame {
 public:
  explicit FftwFrame(int64_t n) : signal_(Signal(n)), frame_(n) {}
  void operator()() {
    frame_.Compute(signal_.data());
    benchmark::DoNotOptimize(frame_.output.data());
    benchmark::ClobberMemory();
  }

 private:
  std::vector<float> signal_;
  ReferenceFrame frame_;
};

template <typename Case>
void Repeated(benchmark::State& state) {
  Case timed(state.range(0));
  for (auto _ : state) timed();
}

void BM_OurRealForward(benchmark::State& state) { Repeated<OurTransform>(state); }
void BM_OurRealForwardRefilled(benchmark::State& state) { Repeated<OurTransformRefilled>(state); }
void BM_FftwRealForward(benchmark::State& state) { Repeated<FftwTransform>(state); }
void BM_CalculateFFTFrame(benchmark::State& state) { Repeated<OurFrame>(state); }
void BM_FftwFrame(benchmark::State& state) { Repeated<FftwFrame>(state); }

// One table of paired rounds over every size. Rounds of 10 ms: at the large sizes a shorter
// round is a few calls, the first of them with the other side's data in the caches.
template <typename Ours, typename Peer>
void PrintPaired(const char* title) {
  std::printf("\n%s, paired rounds (median thread CPU time, us; ratio median and quartiles)\n", title);
  std::printf("%-14s %12s %12s %10s %20s\n", "case", "ours", "peer", "ours/peer", "quartiles");
  for (int64_t n : kSizes) {
    Ours ours(n);
    Peer peer(n);
    const bench::PairedResult r = bench::RunPaired(ours, peer, 41, 10e-3);
    std::printf("N = %-10lld %12.3f %12.3f %10.3f %9.3f - %-9.3f\n", static_cast<long long>(n), 1e6 * r.ours,
                1e6 * r.peer, r.ratio, r.lowRatio, r.highRatio);
    std::fflush(stdout);
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : kSizes) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_OurRealForward)->Apply(Sizes);
BENCHMARK(BM_FftwRealForward)->Apply(Sizes);
BENCHMARK(BM_OurRealForwardRefilled)->Apply(Sizes);
BENCHMARK(BM_CalculateFFTFrame)->Apply(Sizes);
BENCHMARK(BM_FftwFrame)->Apply(Sizes);

// The benchmarks interleaved over repetitions, with their tables of median ratios.
void RunRepetitions(int argc, char** argv) {
  bench::MedianReporter reporter;
  reporter.SetUnitName("us");
  bench::RunInterleaved(argc, argv, reporter);
  std::vector<bench::Pair> transform, frame, frameOverTransform;
  for (int64_t n : kSizes) {
    std::string size("/");
    size += std::to_string(n);
    std::string label("N = ");
    label += std::to_string(n);
    transform.push_back({label, "BM_OurRealForward" + size, "BM_FftwRealForward" + size});
    frame.push_back({label, "BM_CalculateFFTFrame" + size, "BM_FftwFrame" + size});
    frameOverTransform.push_back({label, "BM_CalculateFFTFrame" + size, "BM_OurRealForwardRefilled" + size});
  }
  reporter.PrintPairs("transform: ours against FFTW patient", transform);
  reporter.PrintPairs("frame: CalculateFFT against the frame on FFTW", frame);
  reporter.PrintPairs("frame against our bare transform, both writing the samples first", frameOverTransform);
  benchmark::Shutdown();
}

}  // namespace

// The paired rounds first, then the repetitions (--paired_only: the rounds alone).
int main(int argc, char** argv) {
  const bool pairedOnly = bench::TakePairedOnlyFlag(argc, argv);
  CheckAgainstFftw();
  const double loadBefore = bench::OneMinuteLoad();
  PrintPaired<OurTransform, FftwTransform>("transform: ours against FFTW patient");
  PrintPaired<OurFrame, FftwFrame>("frame: CalculateFFT against the frame on FFTW");
  PrintPaired<OurFrame, OurTransformRefilled>("frame against our bare transform, both writing the samples first");
  std::printf("load average (1 min): %.2f at start, %.2f at end\n", loadBefore, bench::OneMinuteLoad());
  if (!pairedOnly) RunRepetitions(argc, argv);
  for (auto& [n, s] : FftwPlans()) {
    fftwf_destroy_plan(s.plan);
    fftwf_free(s.out);
    fftwf_free(s.in);
  }
  return 0;
}
