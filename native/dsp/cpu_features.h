#pragma once
// Whether the AVX2/FMA builds of the hot loops may run: the CPU must have them, and tests can
// switch them off to exercise the portable builds.

namespace brelix {

bool WideKernelsAvailable();
void SetWideKernelsAllowed(bool allowed);
// Whether the AVX2 build may run some of its loops in 512-bit vectors (the same floats): the CPU
// must have AVX-512F and the OS must save its registers, the AVX2 build must be allowed, and
// tests can switch it off to compare the two. Plans read it when they are made.
bool Wide512KernelsAvailable();
void SetWide512KernelsAllowed(bool allowed);
// Whether large transforms may run depth first, block by block, and 1024 and 4096 complex points
// with their closing passes in place (the same floats either way); tests switch it off to compare
// the orders. Plans read it when they are made.
bool DepthFirstAllowed();
void SetDepthFirstAllowed(bool allowed);

}  // namespace brelix
