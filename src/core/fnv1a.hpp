#pragma once
// The 64-bit FNV-1a hash of a byte string: a fixed, portable digest for keys
// that must not change between runs, builds or machines.

#include <cstdint>
#include <string_view>

namespace orbel::core {

inline std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace orbel::core
