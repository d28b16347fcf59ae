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
// Both sum in independent lanes so that the compiler can keep the additions
// in flight (the index evaluates these for every step of its searches); the
// lane order is fixed, so a distance does not depend on the caller.
//
// core/hnsw_index.cpp hands them to hnswlib as its spaces.

#include <cmath>
#include <cstddef>
#include <span>

namespace orbel::core {

inline float cosine_distance_raw(float const* a, float const* b, std::size_t dim) {
  double dot4[4] = {}, na4[4] = {}, nb4[4] = {};
  std::size_t i = 0;
  for (; i + 4 <= dim; i += 4) {
    for (std::size_t l = 0; l < 4; ++l) {
      dot4[l] += static_cast<double>(a[i + l] * b[i + l]);
      na4[l] += static_cast<double>(a[i + l] * a[i + l]);
      nb4[l] += static_cast<double>(b[i + l] * b[i + l]);
    }
  }
  double dot = (dot4[0] + dot4[1]) + (dot4[2] + dot4[3]);
  double na = (na4[0] + na4[1]) + (na4[2] + na4[3]);
  double nb = (nb4[0] + nb4[1]) + (nb4[2] + nb4[3]);
  for (; i < dim; ++i) {
    dot += static_cast<double>(a[i] * b[i]);
    na += static_cast<double>(a[i] * a[i]);
    nb += static_cast<double>(b[i] * b[i]);
  }
  if (na == 0 || nb == 0) return 0.0f;
  double const d = 1.0 - dot / std::sqrt(na * nb);
  return static_cast<float>(d < 0 ? 0.0 : d);
}

inline float euclidean_distance_raw(float const* a, float const* b, std::size_t dim) {
  float s8[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= dim; i += 8) {
    for (std::size_t l = 0; l < 8; ++l) {
      float const d = a[i + l] - b[i + l];
      s8[l] += d * d;
    }
  }
  float s = ((s8[0] + s8[1]) + (s8[2] + s8[3])) + ((s8[4] + s8[5]) + (s8[6] + s8[7]));
  for (; i < dim; ++i) {
    float const d = a[i] - b[i];
    s += d * d;
  }
  return std::sqrt(s);
}

inline float cosine_distance(std::span<const float> a, std::span<const float> b) {
  return cosine_distance_raw(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
}
inline float euclidean_distance(std::span<const float> a, std::span<const float> b) {
  return euclidean_distance_raw(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
}

}  // namespace orbel::core
