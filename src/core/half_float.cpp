#include "core/half_float.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>

namespace orbel::core {

std::uint16_t f32_to_f16(float value) {
  std::uint32_t const x = std::bit_cast<std::uint32_t>(value);
  auto const sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  std::uint32_t const magnitude = x & 0x7fffffffu;
  if (magnitude >= 0x7f800000u) {
    if (magnitude == 0x7f800000u) return sign | 0x7c00u;
    // The top payload bits survive; the quiet bit is always set.
    return static_cast<std::uint16_t>(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu));
  }
  int const exponent = static_cast<int>(magnitude >> 23);  // biased by 127
  std::uint32_t const fraction = magnitude & 0x7fffffu;
  int const half_exponent = exponent - 127 + 15;
  if (half_exponent >= 31) return sign | 0x7c00u;
  if (half_exponent <= 0) {
    // Subnormal half: the value is q · 2^-24 with q = m · 2^(exponent - 126).
    int const shift = 126 - exponent;
    if (shift > 24) return sign;  // below half of the smallest subnormal
    std::uint32_t const m = fraction | 0x800000u;
    std::uint32_t q = m >> shift;
    std::uint32_t const rest = m & ((1u << shift) - 1);
    std::uint32_t const halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (q & 1u))) ++q;  // may carry into the smallest normal
    return static_cast<std::uint16_t>(sign | q);
  }
  std::uint32_t q = (static_cast<std::uint32_t>(half_exponent) << 10) | (fraction >> 13);
  std::uint32_t const rest = fraction & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (q & 1u))) ++q;  // a carry past 30 gives infinity
  return static_cast<std::uint16_t>(sign | q);
}

namespace {

float convert_f16(std::uint16_t bits) {
  std::uint32_t const sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
  std::uint32_t const exponent = (bits >> 10) & 0x1fu;
  std::uint32_t const fraction = bits & 0x3ffu;
  if (exponent == 0) {
    float const v = std::ldexp(static_cast<float>(fraction), -24);
    return sign ? -v : v;
  }
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (fraction << 13));
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (fraction << 13));
}

// Every half value's single value: row scans convert by one load.
std::array<float, 65536> const kHalfToSingle = [] {
  std::array<float, 65536> table{};
  for (std::uint32_t h = 0; h < table.size(); ++h) table[h] = convert_f16(static_cast<std::uint16_t>(h));
  return table;
}();

}  // namespace

float f16_to_f32(std::uint16_t bits) { return kHalfToSingle[bits]; }

void f32_to_f16_vec(std::span<const float> in, std::span<std::uint16_t> out) {
  assert(in.size() == out.size());
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = f32_to_f16(in[i]);
}

void f16_to_f32_vec(std::span<const std::uint16_t> in, std::span<float> out) {
  assert(in.size() == out.size());
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = f16_to_f32(in[i]);
}

}  // namespace orbel::core
