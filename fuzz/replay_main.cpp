// Runs a fuzz target without libFuzzer: every seed file of a corpus folder, then a fixed number of
// deterministic mutations of the seeds (bit flips, cut ends, inserted and overwritten bytes).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// As libFuzzer does: the target's set-up, when it has one, before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder> [mutations]\n", argv[0]);
    return 2;
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10000;
  std::vector<std::vector<uint8_t>> seeds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  seeds.emplace_back();  // the empty input
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

  std::mt19937_64 rng(0x5eed);
  for (long i = 0; i < mutations; ++i) {
    std::vector<uint8_t> m = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 5) {
        case 0:
          if (!m.empty()) m[rng() % m.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 1:
          if (!m.empty()) m.resize(rng() % m.size());
          break;
        case 2:
          m.insert(m.begin() + static_cast<long>(m.empty() ? 0 : rng() % m.size()), static_cast<uint8_t>(rng()));
          break;
        case 3:
          if (!m.empty()) m[rng() % m.size()] = static_cast<uint8_t>(rng() % 2 ? 0xFF : rng());
          break;
        case 4:
          if (m.size() > 4) {  // duplicate a slice, which grows counts and nesting
            size_t a = rng() % m.size(), b = a + rng() % (m.size() - a);
            m.insert(m.end(), m.begin() + static_cast<long>(a), m.begin() + static_cast<long>(b));
          }
          break;
      }
    }
    LLVMFuzzerTestOneInput(m.data(), m.size());
  }
  std::printf("%zu seeds and %ld mutations ran\n", seeds.size(), mutations);
  return 0;
}
