#include "native/dsp/cpu_features.h"

#include <atomic>

namespace brelix {
namespace {

std::atomic<bool> allowed{true};
std::atomic<bool> depthFirst{true};

bool CpuHasWideKernels() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace

bool WideKernelsAvailable() {
  static const bool cpu = CpuHasWideKernels();
  return cpu && allowed.load(std::memory_order_relaxed);
}

void SetWideKernelsAllowed(bool value) { allowed.store(value, std::memory_order_relaxed); }

bool DepthFirstAllowed() { return depthFirst.load(std::memory_order_relaxed); }

void SetDepthFirstAllowed(bool value) { depthFirst.store(value, std::memory_order_relaxed); }

}  // namespace brelix
