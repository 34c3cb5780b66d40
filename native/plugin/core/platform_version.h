#pragma once
#include <string>

namespace brelix {

// "Linux " and the kernel release on Linux; on Windows "Windows " and "10+", "8", "7" or nothing.
std::string PlatformVersionText();

}  // namespace brelix
