#pragma once
// A hash of short texts under a secret key, for tables whose keys come from outside (the members
// of a stored JSON object): without the key nobody can choose texts that all land in one place,
// so a crafted file cannot make a lookup slow. The key is drawn once per process.

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvane {

using HashKey = std::array<std::uint64_t, 2>;

// SipHash-1-3 of the bytes under that key: the rounds the hash tables of most languages use.
std::uint64_t keyedHash(std::string_view bytes, const HashKey& key);
// SipHash-2-4, the same function with the rounds the algorithm was published with.
std::uint64_t keyedHash24(std::string_view bytes, const HashKey& key);
// SipHash-1-3 under this process's own random key.
std::uint64_t keyedHash(std::string_view bytes);

}  // namespace quorvane
