#pragma once
// IEEE 754 binary16 conversions, for stored embeddings and Float16 columns.
// Single to half rounds to nearest, ties to even; magnitudes past the half
// range become infinity, NaN stays a quiet NaN and half subnormals are
// produced exactly. Half to single is exact (every half value is a single
// value).

#include <cstdint>
#include <span>
#include <vector>

namespace orbel::core {

std::uint16_t f32_to_f16(float value);
float f16_to_f32(std::uint16_t bits);

// Element-wise; `out` must be as long as `in`.
void f32_to_f16_vec(std::span<const float> in, std::span<std::uint16_t> out);
void f16_to_f32_vec(std::span<const std::uint16_t> in, std::span<float> out);

}  // namespace orbel::core
