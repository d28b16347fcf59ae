#pragma once
// The distances our HNSW indexes use (hnswlib spaces over single-precision
// vectors of `dim` values), defined once for every caller:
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
// Every use of hnswlib in the project goes through this header. hnswlib.h
// defines plain functions and globals (its CPU probes and SIMD distance
// pointers) when it sees SSE, which collide at link time as soon as two
// translation units of one program include it; without manual vectorization
// it defines none, and our spaces never use its SIMD distances. What that
// costs is hnswlib's software prefetch in the graph walk.

#include <cmath>
#include <cstddef>
#include <span>

#ifndef NO_MANUAL_VECTORIZATION
#define NO_MANUAL_VECTORIZATION
#endif
#include <hnswlib/hnswlib.h>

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

namespace detail {

inline float cosine_space_distance(void const* a, void const* b, void const* param) {
  return cosine_distance_raw(static_cast<float const*>(a), static_cast<float const*>(b),
                             *static_cast<std::size_t const*>(param));
}
inline float euclidean_space_distance(void const* a, void const* b, void const* param) {
  return euclidean_distance_raw(static_cast<float const*>(a), static_cast<float const*>(b),
                                *static_cast<std::size_t const*>(param));
}

template <float (*Distance)(void const*, void const*, void const*)>
class FloatSpace final : public hnswlib::SpaceInterface<float> {
 public:
  explicit FloatSpace(std::size_t dim) : dim_(dim) {}
  std::size_t get_data_size() override { return dim_ * sizeof(float); }
  hnswlib::DISTFUNC<float> get_dist_func() override { return Distance; }
  void* get_dist_func_param() override { return &dim_; }

 private:
  std::size_t dim_;  // the index keeps a pointer to it: the space must outlive the index
};

}  // namespace detail

using CosineSpace = detail::FloatSpace<&detail::cosine_space_distance>;
using EuclideanSpace = detail::FloatSpace<&detail::euclidean_space_distance>;

}  // namespace orbel::core
