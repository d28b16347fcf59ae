#include "core/hnsw_spaces.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orbel::core {

namespace {

// The portable forms spell out the eight lanes and the tree. Neither form
// may fuse a multiply into an add (no FMA target is enabled for this file),
// which would round differently.
double products_portable(float const* a, float const* b, std::size_t dim) {
  double s[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= dim; i += 8)
    for (std::size_t l = 0; l < 8; ++l) s[l] += static_cast<double>(a[i + l] * b[i + l]);
  double t = ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7]));
  for (; i < dim; ++i) t += static_cast<double>(a[i] * b[i]);
  return t;
}

float squares_portable(float const* a, float const* b, std::size_t dim) {
  float s[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= dim; i += 8) {
    for (std::size_t l = 0; l < 8; ++l) {
      float const d = a[i + l] - b[i + l];
      s[l] += d * d;
    }
  }
  float t = ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7]));
  for (; i < dim; ++i) {
    float const d = a[i] - b[i];
    t += d * d;
  }
  return t;
}

double stored_norm(void const* point) {
  double na;
  std::memcpy(&na, point, sizeof na);
  return na;
}

float const* point_values(void const* point) {
  return reinterpret_cast<float const*>(static_cast<char const*>(point) + sizeof(double));
}

std::size_t dim_of(void const* param) { return *static_cast<std::size_t const*>(param); }

float cosine_point_portable(void const* a, void const* b, void const* param) {
  return cosine_from_sums(products_portable(point_values(a), point_values(b), dim_of(param)), stored_norm(a),
                          stored_norm(b));
}
float cosine_vector_portable(void const* a, void const* b, void const* param) {
  std::size_t const dim = dim_of(param);
  auto const* x = static_cast<float const*>(a);
  auto const* y = static_cast<float const*>(b);
  return cosine_from_sums(products_portable(x, y, dim), products_portable(x, x, dim), products_portable(y, y, dim));
}
float euclidean_vector_portable(void const* a, void const* b, void const* param) {
  return std::sqrt(squares_portable(static_cast<float const*>(a), static_cast<float const*>(b), dim_of(param)));
}

#if defined(__x86_64__)

// Lanes 0-3 in `lo`, 4-7 in `hi`; (lo + hi) then its halves give the tree
// of the portable form.
[[gnu::target("avx2")]] inline double products_avx2(float const* a, float const* b, std::size_t dim) {
  __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
  std::size_t i = 0;
  for (; i + 8 <= dim; i += 8) {
    __m256 const p = _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
    lo = _mm256_add_pd(lo, _mm256_cvtps_pd(_mm256_castps256_ps128(p)));
    hi = _mm256_add_pd(hi, _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1)));
  }
  __m256d const u = _mm256_add_pd(lo, hi);
  __m128d const w = _mm_add_pd(_mm256_castpd256_pd128(u), _mm256_extractf128_pd(u, 1));
  double t = _mm_cvtsd_f64(w) + _mm_cvtsd_f64(_mm_unpackhi_pd(w, w));
  for (; i < dim; ++i) t += static_cast<double>(a[i] * b[i]);
  return t;
}

[[gnu::target("avx2")]] inline float squares_avx2(float const* a, float const* b, std::size_t dim) {
  __m256 s = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 8 <= dim; i += 8) {
    __m256 const d = _mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
    s = _mm256_add_ps(s, _mm256_mul_ps(d, d));
  }
  __m128 const u = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  __m128 const w = _mm_add_ps(u, _mm_movehl_ps(u, u));
  float t = _mm_cvtss_f32(w) + _mm_cvtss_f32(_mm_shuffle_ps(w, w, 1));
  for (; i < dim; ++i) {
    float const d = a[i] - b[i];
    t += d * d;
  }
  return t;
}

// cosine_from_sums with the square root as one instruction: the library's
// std::sqrt keeps a call for errno, which a positive argument never needs.
[[gnu::target("avx2")]] inline float cosine_from_sums_avx2(double dot, double na, double nb) {
  if (na == 0 || nb == 0) return 0.0f;
  double const root = _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(na * nb)));
  double const d = 1.0 - dot / root;
  return static_cast<float>(d < 0 ? 0.0 : d);
}

[[gnu::target("avx2")]] float cosine_point_avx2(void const* a, void const* b, void const* param) {
  return cosine_from_sums_avx2(products_avx2(point_values(a), point_values(b), dim_of(param)), stored_norm(a),
                               stored_norm(b));
}
[[gnu::target("avx2")]] float cosine_vector_avx2(void const* a, void const* b, void const* param) {
  std::size_t const dim = dim_of(param);
  auto const* x = static_cast<float const*>(a);
  auto const* y = static_cast<float const*>(b);
  return cosine_from_sums_avx2(products_avx2(x, y, dim), products_avx2(x, x, dim), products_avx2(y, y, dim));
}
[[gnu::target("avx2")]] float euclidean_vector_avx2(void const* a, void const* b, void const* param) {
  return std::sqrt(squares_avx2(static_cast<float const*>(a), static_cast<float const*>(b), dim_of(param)));
}

bool have_avx2() {
  static bool const yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

#else

bool have_avx2() { return false; }
double products_avx2(float const* a, float const* b, std::size_t dim) { return products_portable(a, b, dim); }
float squares_avx2(float const* a, float const* b, std::size_t dim) { return squares_portable(a, b, dim); }
float cosine_point_avx2(void const* a, void const* b, void const* p) { return cosine_point_portable(a, b, p); }
float cosine_vector_avx2(void const* a, void const* b, void const* p) { return cosine_vector_portable(a, b, p); }
float euclidean_vector_avx2(void const* a, void const* b, void const* p) { return euclidean_vector_portable(a, b, p); }

#endif

bool best(SpaceVariant variant) { return variant == SpaceVariant::Best && have_avx2(); }

}  // namespace

double sum_of_products(float const* a, float const* b, std::size_t dim) {
  return have_avx2() ? products_avx2(a, b, dim) : products_portable(a, b, dim);
}

float sum_of_squared_differences(float const* a, float const* b, std::size_t dim) {
  return have_avx2() ? squares_avx2(a, b, dim) : squares_portable(a, b, dim);
}

float cosine_distance_raw(float const* a, float const* b, std::size_t dim) {
  return cosine_from_sums(sum_of_products(a, b, dim), sum_of_products(a, a, dim), sum_of_products(b, b, dim));
}

float euclidean_distance_raw(float const* a, float const* b, std::size_t dim) {
  return std::sqrt(sum_of_squared_differences(a, b, dim));
}

std::size_t cosine_point_bytes(std::size_t dim) { return dim * sizeof(float) + sizeof(double); }

void make_cosine_point(float const* values, std::size_t dim, void* out) {
  double const na = sum_of_products(values, values, dim);
  std::memcpy(out, &na, sizeof na);
  std::memcpy(static_cast<char*>(out) + sizeof na, values, dim * sizeof(float));
}

SpaceDistance cosine_point_distance(SpaceVariant variant) {
  return best(variant) ? &cosine_point_avx2 : &cosine_point_portable;
}
SpaceDistance cosine_vector_distance(SpaceVariant variant) {
  return best(variant) ? &cosine_vector_avx2 : &cosine_vector_portable;
}
SpaceDistance euclidean_vector_distance(SpaceVariant variant) {
  return best(variant) ? &euclidean_vector_avx2 : &euclidean_vector_portable;
}

}  // namespace orbel::core
