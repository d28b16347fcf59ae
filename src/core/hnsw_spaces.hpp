#pragma once
// The distances our HNSW indexes use, over single-precision vectors of `dim`
// values, defined once for every caller:
//
//   cosine     1 − dot / √(na · nb) with the products aᵢbᵢ, aᵢ², bᵢ² formed in
//              32-bit floats and summed in 64-bit floats; raised to 0 when
//              negative, rounded to 32 bits; 0 when either vector has length
//              zero (so a zero vector is at distance 0 from everything).
//   Euclidean  √ of the 32-bit sum of 32-bit squared differences. hnswlib's
//              own L2 space returns the square, which would change every
//              similarity derived from the distance.
//
// Both sum in eight independent lanes (lane l takes the values i ≡ l mod 8)
// that are added in one fixed tree, then the values past the last multiple
// of eight in order. The order is part of the definition: the processor's
// widest vector unit (AVX2 where it has one) and the portable code give the
// same bits, so a distance depends neither on the caller nor on the machine.
//
// The index evaluates the distance for every step of its searches, so it
// keeps each point's na beside the vector (`CosinePoint`) instead of
// recomputing it: the cosine then costs one sum of products per pair, with
// the same result as computing all three.
//
// core/hnsw_index.cpp hands them to hnswlib as its spaces.

#include <cmath>
#include <cstddef>
#include <span>

namespace orbel::core {

// Σ aᵢbᵢ with 32-bit products and 64-bit lane sums, in the order above.
double sum_of_products(float const* a, float const* b, std::size_t dim);
// Σ (aᵢ − bᵢ)² all in 32-bit floats, in the order above.
float sum_of_squared_differences(float const* a, float const* b, std::size_t dim);

// The cosine distance from both sums of squares and the sum of products.
inline float cosine_from_sums(double dot, double na, double nb) {
  if (na == 0 || nb == 0) return 0.0f;
  double const d = 1.0 - dot / std::sqrt(na * nb);
  return static_cast<float>(d < 0 ? 0.0 : d);
}

float cosine_distance_raw(float const* a, float const* b, std::size_t dim);
float euclidean_distance_raw(float const* a, float const* b, std::size_t dim);

inline float cosine_distance(std::span<const float> a, std::span<const float> b) {
  return cosine_distance_raw(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
}
inline float euclidean_distance(std::span<const float> a, std::span<const float> b) {
  return euclidean_distance_raw(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
}

// A point of a cosine index as the index stores it: na (Σ aᵢ², as above) as
// 8 bytes in native order, then the dim values, unaligned. na comes first so
// that it shares the cache line that the search prefetches.
std::size_t cosine_point_bytes(std::size_t dim);
// Writes `values` and their na into `out` (cosine_point_bytes(dim) bytes).
void make_cosine_point(float const* values, std::size_t dim, void* out);

// The distance functions in the form hnswlib calls them, with the dim as
// std::size_t behind `param`: the cosine between two CosinePoint records,
// the cosine between two bare vectors (indexes written before the records
// kept na), and the Euclidean distance between two bare vectors. `Best` is
// the variant for this processor; `Portable` the code for any x86-64 (the
// two must agree to the bit).
enum class SpaceVariant { Best, Portable };
using SpaceDistance = float (*)(void const* a, void const* b, void const* param);
SpaceDistance cosine_point_distance(SpaceVariant variant = SpaceVariant::Best);
SpaceDistance cosine_vector_distance(SpaceVariant variant = SpaceVariant::Best);
SpaceDistance euclidean_vector_distance(SpaceVariant variant = SpaceVariant::Best);

}  // namespace orbel::core
