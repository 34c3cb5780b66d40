#pragma once
// Raw PCM tones written by sox, the independent source the capture tests compare against:
// 440 Hz in the first channel, 1 kHz in the second, 2 seconds, 1 dB below full scale.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brelix::platform::testing {

// Empty when sox fails. 8-bit samples are unsigned, wider ones signed, all little-endian and
// interleaved (24 bits in three bytes).
inline std::vector<uint8_t> soxTone(const std::filesystem::path& file, unsigned bits, unsigned channels,
                                    unsigned rate) {
  const char* encoding = bits == 8 ? "unsigned-integer" : "signed-integer";
  std::string command = "sox -V1 -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
                        std::to_string(bits) + " -e " + encoding + " -t raw '" + file.string() +
                        "' synth 2 sine 440 sine 1000 gain -1";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace brelix::platform::testing
