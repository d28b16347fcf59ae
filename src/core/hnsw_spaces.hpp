#pragma once
// The distances our HNSW indexes use, over single-precision vectors of `dim`
// values, defined once for every caller:
//
//   cosine     1 − Σ uᵢvᵢ over the unit vectors u = a/√na, v = b/√nb, where
//              na = Σ aᵢ² is formed from 32-bit products summed in 64-bit
//              floats (eight lanes, below) and uᵢ = aᵢ·(1/√na) is computed
//              in 64 bits and rounded to 32; the products uᵢvᵢ and their
//              sum are 32-bit (sixteen lanes, below), and 1 − the sum is
//              raised to 0 when negative. 0 when either vector has length
//              zero (so a zero vector is at distance 0 from everything).
//   Euclidean  √ of the 32-bit sum of 32-bit squared differences. hnswlib's
//              own L2 space returns the square, which would change every
//              similarity derived from the distance.
//
// A sum runs in independent lanes (with eight, lane l takes the values
// i ≡ l mod 8) that are added in one fixed tree of halves, then the values
// past the last multiple of the lane count in order. The order is part of
// the definition: the processor's widest vector unit (AVX-512 or AVX2 where
// it has one) and the portable code give the same bits, so a distance
// depends neither on the caller nor on the machine. No multiply is fused
// into an add, which would round differently.
//
// The index evaluates the distance for every step of its searches, so it
// stores each point already as its unit vector (`UnitPoint`): the cosine
// then costs one 32-bit sum of products per pair, the arithmetic of an inner
// product, with the same result as normalising both vectors each time.
//
// core/hnsw_index.cpp hands them to hnswlib as its spaces.

#include <cmath>
#include <cstddef>
#include <span>

namespace orbel::core {

// Σ aᵢbᵢ with 32-bit products and 64-bit lane sums in eight lanes.
double sum_of_products(float const* a, float const* b, std::size_t dim);
// Σ aᵢbᵢ all in 32-bit floats, in sixteen lanes.
float sum_of_products_f32(float const* a, float const* b, std::size_t dim);
// Σ (aᵢ − bᵢ)² all in 32-bit floats, in eight lanes.
float sum_of_squared_differences(float const* a, float const* b, std::size_t dim);

// 1 − a unit vectors' sum of products, raised to 0.
inline float cosine_from_unit_dot(float dot) {
  float const d = 1.0f - dot;
  return d < 0 ? 0.0f : d;
}

float cosine_distance_raw(float const* a, float const* b, std::size_t dim);
float euclidean_distance_raw(float const* a, float const* b, std::size_t dim);

inline float cosine_distance(std::span<const float> a, std::span<const float> b) {
  return cosine_distance_raw(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
}
inline float euclidean_distance(std::span<const float> a, std::span<const float> b) {
  return euclidean_distance_raw(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
}

// A point of a cosine index as the index stores it: −na as 8 bytes in native
// order, then the dim values of the unit vector (all zero for a zero vector),
// unaligned. The header comes first so that it shares the cache line the
// search prefetches; its sign bit is set in every point (−0.0 for a zero
// vector), which tells these points from those of older dumps, whose header
// held +na before the raw values (`SumPoint`).
std::size_t cosine_point_bytes(std::size_t dim);
// Writes the point of `values` into `out` (cosine_point_bytes(dim) bytes).
void make_cosine_point(float const* values, std::size_t dim, void* out);
// True when a stored point with this header is a unit point.
bool is_unit_point(void const* point);

// The distance functions in the form hnswlib calls them, with the dim as
// std::size_t behind `param`: the cosine between two unit points; the cosine
// between two points of the older layout that kept +na before the raw values;
// the cosine between two bare vectors (dumps older still); the Euclidean
// distance between two bare vectors. Every cosine is the one defined above.
// `Best` is the variant for this processor; `Avx2` the AVX2 form even where
// AVX-512 is present (the portable code where neither is); `Portable` the
// code for any x86-64. All must agree to the bit.
enum class SpaceVariant { Best, Avx2, Portable };
using SpaceDistance = float (*)(void const* a, void const* b, void const* param);
SpaceDistance cosine_point_distance(SpaceVariant variant = SpaceVariant::Best);
SpaceDistance cosine_sum_point_distance(SpaceVariant variant = SpaceVariant::Best);
SpaceDistance cosine_vector_distance(SpaceVariant variant = SpaceVariant::Best);
SpaceDistance euclidean_vector_distance(SpaceVariant variant = SpaceVariant::Best);

}  // namespace orbel::core
