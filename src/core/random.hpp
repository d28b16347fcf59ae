#pragma once
// Seeded random streams shared by layouts and analyses. Every random choice
// derives from a request's seed and an item index, so results do not depend
// on thread scheduling.

#include <array>
#include <cstdint>

namespace orbel::core {

inline constexpr std::uint64_t kSplitMixGamma = 0x9e3779b97f4a7c15ull;
inline constexpr std::uint64_t kItemSeedMul = 0xd6e8feb86659fd93ull;

// The SplitMix64 output function (all arithmetic modulo 2^64).
constexpr std::uint64_t splitmix64_finalize(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9ull;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebull;
  z ^= z >> 31;
  return z;
}

// The seed of item `index` (a component, a community, a piece) under `seed`:
// F(((index x M) XOR seed) + gamma).
constexpr std::uint64_t item_seed(std::uint64_t seed, std::uint64_t index) {
  return splitmix64_finalize(((index * kItemSeedMul) ^ seed) + kSplitMixGamma);
}

// SplitMix64: each output is F(state += gamma).
class SplitMix64 {
 public:
  constexpr explicit SplitMix64(std::uint64_t state) : state_(state) {}
  constexpr std::uint64_t next() {
    state_ += kSplitMixGamma;
    return splitmix64_finalize(state_);
  }

 private:
  std::uint64_t state_;
};

// xoshiro256**. Seeded from x, its four state words are F(x + gamma),
// F(x + 2 gamma), F(x + 3 gamma), F(x + 4 gamma): four successive SplitMix64
// outputs.
class Xoshiro256 {
 public:
  constexpr explicit Xoshiro256(std::uint64_t seed) {
    SplitMix64 sm(seed);
    for (auto& w : s_) w = sm.next();
  }
  static constexpr Xoshiro256 from_state(std::array<std::uint64_t, 4> s) {
    Xoshiro256 g(0);
    g.s_ = s;
    return g;
  }
  constexpr std::array<std::uint64_t, 4> const& state() const { return s_; }

  constexpr std::uint64_t next() {
    const std::uint64_t out = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return out;
  }
  // Uniform in [0, 1): the top 53 bits x 2^-53.
  constexpr double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Below `bound`: the high 64 bits of draw x bound (multiply-shift, no
  // rejection). 0 when bound is 0.
  constexpr std::uint64_t below(std::uint64_t bound) {
    __extension__ using u128 = unsigned __int128;
    return static_cast<std::uint64_t>((static_cast<u128>(next()) * bound) >> 64);
  }

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::array<std::uint64_t, 4> s_{};
};

}  // namespace orbel::core
