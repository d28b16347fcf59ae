#pragma once
// The sample generators' random draws and invented names. One xoshiro256**
// stream per generator, drawn in a fixed order, so a sample is the same on
// every build.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/random.hpp"

namespace orbel::gen::samples {

class Draws {
 public:
  explicit Draws(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() { return s_.next(); }
  // Uniform in [0, n); n > 0. The bias of the modulo is below 2^-40 here.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }

 private:
  core::Xoshiro256 s_;
};

// A pronounceable invented word of `syllables` syllables, capitalised.
std::string invented_word(Draws& d, int syllables);
// Lower-case ASCII letters and digits of `text`, other characters dropped.
std::string handle_of(std::string_view text);

}  // namespace orbel::gen::samples
