/*
 * Turns a text and a two-word key into a 64-bit number. sipHash seeds four words from the key,
 * mixes in the text eight bytes at a time and then one closing word, and folds the four into one.
 * The public functions differ only in their round counts and in where the key comes from.
 */
#include "app/model/keyed_hash.h"

#include <bit>
#include <random>

namespace quorvane {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
};

// Eight bytes as the little-endian number the algorithm defines, whatever the machine's order.
std::uint64_t littleEndian(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return m;
}

HashKey randomKey() {
  std::random_device device;
  HashKey key{};
  for (auto& half : key) half = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  return key;
}

// SipHash with c rounds for each eight bytes and d at the end.
template <int c, int d>
std::uint64_t sipHash(std::string_view bytes, const HashKey& key) {
  SipState s{key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL, key[0] ^ 0x6c7967656e657261ULL,
             key[1] ^ 0x7465646279746573ULL};
  auto absorb = [&s](std::uint64_t m) {
    s.v3 ^= m;
    s.rounds(c);
    s.v0 ^= m;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) absorb(littleEndian(p + i, 8));
  // The closing word holds the 0 to 7 leftover bytes at the bottom and the length modulo 256 in
  // the top byte, so even an empty text absorbs one word. Eleven bytes give one whole word, then
  // three bytes with 11 at bit 56.
  absorb(littleEndian(p + whole, bytes.size() - whole) | (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56));
  s.v2 ^= 0xff;
  s.rounds(d);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t keyedHash(std::string_view bytes, const HashKey& key) { return sipHash<1, 3>(bytes, key); }

std::uint64_t keyedHash24(std::string_view bytes, const HashKey& key) { return sipHash<2, 4>(bytes, key); }

std::uint64_t keyedHash(std::string_view bytes) {
  // Drawn once, on the first call, even when threads race to it. Another run draws another key, so
  // these hashes must not be stored.
  static const HashKey key = randomKey();
  return keyedHash(bytes, key);
}

}  // namespace quorvane
