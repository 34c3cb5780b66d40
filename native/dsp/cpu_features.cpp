/*
 * Answers whether the vectorised loops may run by combining a processor check, made once, with
 * switches that can change at any time. The 512-bit answer also depends on the AVX2 one, so
 * switching AVX2 off switches both off.
 */
#include "native/dsp/cpu_features.h"

#include <cpuid.h>

#include <atomic>
#include <cstdint>

namespace brelix {
namespace {

std::atomic<bool> allowed{true};
std::atomic<bool> depthFirst{true};
std::atomic<bool> allowed512{true};

bool CpuHasWideKernels() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// AVX-512F in cpuid, and the OS saving the opmask and all 32 512-bit registers along with the
// SSE and AVX state (XCR0 bits 1, 2, 5, 6 and 7).
bool CpuHas512BitKernels() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // OSXSAVE has to be confirmed first: xgetbv raises an illegal instruction fault where the OS has
  // not enabled it.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & bit_AVX512F) == 0) return false;
  uint32_t xcr0 = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  constexpr uint32_t kState = 0x2 | 0x4 | 0x20 | 0x40 | 0x80;
  // Every bit is required: an XCR0 of 0x07 has the SSE and AVX state but leaves only 0x06 under
  // the mask, so it fails.
  return (xcr0 & kState) == kState;
}

}  // namespace

bool Wide512KernelsAvailable() {
  // Detected on the first call and kept; the switch is read afresh each time.
  static const bool cpu = CpuHas512BitKernels();
  return cpu && WideKernelsAvailable() && allowed512.load(std::memory_order_relaxed);
}

void SetWide512KernelsAllowed(bool value) { allowed512.store(value, std::memory_order_relaxed); }

bool WideKernelsAvailable() {
  static const bool cpu = CpuHasWideKernels();
  return cpu && allowed.load(std::memory_order_relaxed);
}

void SetWideKernelsAllowed(bool value) { allowed.store(value, std::memory_order_relaxed); }

bool DepthFirstAllowed() { return depthFirst.load(std::memory_order_relaxed); }

void SetDepthFirstAllowed(bool value) { depthFirst.store(value, std::memory_order_relaxed); }

}  // namespace brelix
