#pragma once
// Whether the AVX2/FMA builds of the hot loops may run: the CPU must have them, and tests can
// switch them off to exercise the portable builds.

namespace brelix {

bool WideKernelsAvailable();
void SetWideKernelsAllowed(bool allowed);

}  // namespace brelix
