/*
 * Computes cosine and Euclidean distances in portable, AVX2 and AVX-512 forms that add in the same
 * order, so the choice of form does not change the rounding. Sums over blocks of lanes are folded
 * in a fixed tree, and the values left over are added one by one. On top of these sums sit
 * distance functions with hnswlib's signature, one family per point layout, and the selectors at
 * the end pick one by variant and CPU. A change to the lanes or the tree of one form has to be
 * made in its counterparts too.
 */
#include "core/hnsw_spaces.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orbel::core {

namespace {

// The portable forms spell out the lanes and the tree. No form may fuse a
// multiply into an add, which would round differently: no FMA target is
// enabled for this file, and the vector forms write the multiply and the add
// as separate instructions (the file is built with -ffp-contract=off).
double products_portable(float const* a, float const* b, std::size_t dim) {
  // Each product is rounded to single precision before it is widened; widening the factors first
  // would give other digits than the vector form.
  double s[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= dim; i += 8)
    for (std::size_t l = 0; l < 8; ++l) s[l] += static_cast<double>(a[i + l] * b[i + l]);
  // Lanes four apart are paired first because that is what adding two 4-lane registers does. For
  // dim 10, lanes 0 to 7 are folded here and values 8 and 9 are added afterwards in order.
  double t = ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7]));
  for (; i < dim; ++i) t += static_cast<double>(a[i] * b[i]);
  return t;
}

// Same lanes and tree as products_portable, but single precision throughout, matching one 8-lane
// register.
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

// Sixteen lanes match one AVX-512 register or two AVX2 ones.
float products_f32_portable(float const* a, float const* b, std::size_t dim) {
  float s[16] = {};
  std::size_t i = 0;
  for (; i + 16 <= dim; i += 16)
    for (std::size_t l = 0; l < 16; ++l) s[l] += a[i + l] * b[i + l];
  float w[8];
  // Halves the lanes step by step, 16 to 8, 4, 2 and 1. The updates in place are sound because
  // each step writes only the lower half and reads an upper half it has not touched.
  for (std::size_t l = 0; l < 8; ++l) w[l] = s[l] + s[l + 8];
  for (std::size_t l = 0; l < 4; ++l) w[l] = w[l] + w[l + 4];
  for (std::size_t l = 0; l < 2; ++l) w[l] = w[l] + w[l + 2];
  float t = w[0] + w[1];
  for (; i < dim; ++i) t += a[i] * b[i];
  return t;
}

// Copied out because a point need not lie on an 8-byte boundary: inside the graph it follows the
// 32-bit link words, at offset 132 for M = 16.
double stored_header(void const* point) {
  double h;
  std::memcpy(&h, point, sizeof h);
  return h;
}

float const* point_values(void const* point) {
  return reinterpret_cast<float const*>(static_cast<char const*>(point) + sizeof(double));
}

// The parameter points to a size_t, either the space's own dim or a caller's local.
std::size_t dim_of(void const* param) { return *static_cast<std::size_t const*>(param); }

using ProductsF64 = double (*)(float const*, float const*, std::size_t);
using ProductsF32 = float (*)(float const*, float const*, std::size_t);

// The unit vector of `values` into `out`; false (and zeros) for a zero
// vector. `na` is Σ aᵢ² of the definition.
bool unit_vector(float const* values, std::size_t dim, double na, float* out) {
  // Squares are rounded to single precision, so values as small as 1e-30 also sum to 0 and are
  // treated as a zero vector, which avoids dividing by 0.
  if (na == 0) {
    std::fill_n(out, dim, 0.0f);
    return false;
  }
  // For (3, 4), na is 25 and inv 0.2, giving (0.6, 0.8). The scaling is done in double and rounded
  // once per value.
  double const inv = 1.0 / std::sqrt(na);
  for (std::size_t i = 0; i < dim; ++i) out[i] = static_cast<float>(static_cast<double>(values[i]) * inv);
  return true;
}

// The cosine of the definition from two raw vectors: both normalised, then
// one sum of products. Rows of up to 256 values stay on the stack.
template <ProductsF64 Norm, ProductsF32 Dot>
float cosine_of_raw(float const* a, float const* b, std::size_t dim) {
  double const na = Norm(a, a, dim), nb = Norm(b, b, dim);
  // A zero vector has no direction, so the result is fixed at 0 before any normalising.
  if (na == 0 || nb == 0) return 0.0f;
  constexpr std::size_t kStack = 256;
  float su[kStack], sv[kStack];
  std::vector<float> heap;
  float* u = su;
  float* v = sv;
  if (dim > kStack) {
    // One allocation holds both unit vectors: for dim 300 it has 600 values, with v starting at
    // 300.
    heap.resize(2 * dim);
    u = heap.data();
    v = heap.data() + dim;
  }
  unit_vector(a, dim, na, u);
  unit_vector(b, dim, nb, v);
  return cosine_from_unit_dot(Dot(u, v, dim));
}

// Both points were normalised when stored, so a call costs a single sum of products.
template <ProductsF32 Dot>
float cosine_unit_point(void const* a, void const* b, void const* param) {
  // The header of a zero vector is −0.0, which compares equal to 0, so the sign bit does not get
  // in the way.
  if (stored_header(a) == 0 || stored_header(b) == 0) return 0.0f;
  return cosine_from_unit_dot(Dot(point_values(a), point_values(b), dim_of(param)));
}

// Steps over the header and takes both norms from the raw values again, so it gives the same
// result as the bare-vector distance.
template <ProductsF64 Norm, ProductsF32 Dot>
float cosine_sum_point(void const* a, void const* b, void const* param) {
  return cosine_of_raw<Norm, Dot>(point_values(a), point_values(b), dim_of(param));
}

template <ProductsF64 Norm, ProductsF32 Dot>
float cosine_vector(void const* a, void const* b, void const* param) {
  return cosine_of_raw<Norm, Dot>(static_cast<float const*>(a), static_cast<float const*>(b), dim_of(param));
}

// Takes the root, so callers get the distance itself and not its square.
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
    // The product is formed in single precision and then widened, as in the portable loop.
    lo = _mm256_add_pd(lo, _mm256_cvtps_pd(_mm256_castps256_ps128(p)));
    hi = _mm256_add_pd(hi, _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1)));
  }
  __m256d const u = _mm256_add_pd(lo, hi);
  // Lane by lane, u holds s0+s4, s1+s5, s2+s6 and s3+s7; adding its halves pairs the first with
  // the third and the second with the fourth.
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
  // Folds 8 lanes to 4, then 2, then 1, in the order of the tree in squares_portable.
  __m128 const u = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  __m128 const w = _mm_add_ps(u, _mm_movehl_ps(u, u));
  float t = _mm_cvtss_f32(w) + _mm_cvtss_f32(_mm_shuffle_ps(w, w, 1));
  for (; i < dim; ++i) {
    float const d = a[i] - b[i];
    t += d * d;
  }
  return t;
}

// Sixteen 32-bit lanes: lanes 0-7 in `lo`, 8-15 in `hi`.
[[gnu::target("avx2")]] inline float reduce_f32_lanes(__m256 lo, __m256 hi) {
  // Lane l meets lane l + 8 here, then l + 4, l + 2 and l + 1 below, the same steps as in
  // products_f32_portable.
  __m256 const w8 = _mm256_add_ps(lo, hi);
  __m128 const w4 = _mm_add_ps(_mm256_castps256_ps128(w8), _mm256_extractf128_ps(w8, 1));
  __m128 const w2 = _mm_add_ps(w4, _mm_movehl_ps(w4, w4));
  return _mm_cvtss_f32(w2) + _mm_cvtss_f32(_mm_shuffle_ps(w2, w2, 1));
}

[[gnu::target("avx2")]] inline float products_f32_avx2(float const* a, float const* b, std::size_t dim) {
  __m256 lo = _mm256_setzero_ps(), hi = _mm256_setzero_ps();
  std::size_t i = 0;
  // Steps by 16 even though a register holds 8, so that the same values end up in the tail as in
  // the other forms.
  for (; i + 16 <= dim; i += 16) {
    lo = _mm256_add_ps(lo, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    hi = _mm256_add_ps(hi, _mm256_mul_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8)));
  }
  float t = reduce_f32_lanes(lo, hi);
  for (; i < dim; ++i) t += a[i] * b[i];
  return t;
}

[[gnu::target("avx512f")]] inline float products_f32_avx512(float const* a, float const* b, std::size_t dim) {
  __m512 s = _mm512_setzero_ps();
  std::size_t i = 0;
  for (; i + 16 <= dim; i += 16) s = _mm512_add_ps(s, _mm512_mul_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i)));
  // Through memory: g++ 12's own half-extracting intrinsics trip its
  // uninitialised-value warning.
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, s);
  // The first 8 lanes correspond to `lo` and the rest to `hi` of the AVX2 form, so the shared
  // reduction gives the same sum.
  float t = reduce_f32_lanes(_mm256_load_ps(lanes), _mm256_load_ps(lanes + 8));
  for (; i < dim; ++i) t += a[i] * b[i];
  return t;
}

// The unit-point cosine with its sum inlined: the distance the index calls
// for every step of its searches.
[[gnu::target("avx2")]] float cosine_unit_avx2(void const* a, void const* b, void const* param) {
  if (stored_header(a) == 0 || stored_header(b) == 0) return 0.0f;
  return cosine_from_unit_dot(products_f32_avx2(point_values(a), point_values(b), dim_of(param)));
}
[[gnu::target("avx512f")]] float cosine_unit_avx512(void const* a, void const* b, void const* param) {
  if (stored_header(a) == 0 || stored_header(b) == 0) return 0.0f;
  return cosine_from_unit_dot(products_f32_avx512(point_values(a), point_values(b), dim_of(param)));
}

[[gnu::target("avx2")]] float euclidean_vector_avx2(void const* a, void const* b, void const* param) {
  return std::sqrt(squares_avx2(static_cast<float const*>(a), static_cast<float const*>(b), dim_of(param)));
}

// The CPU is asked once; the local static is initialised on the first call, even with several
// threads, and later calls only read it.
bool have_avx2() {
  static bool const yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

bool have_avx512() {
  static bool const yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return yes;
}

#else

// On other targets both probes say no, so the selectors settle on the portable forms; the
// functions below exist because the shared code still names them.
bool have_avx2() { return false; }
bool have_avx512() { return false; }
double products_avx2(float const* a, float const* b, std::size_t dim) { return products_portable(a, b, dim); }
float squares_avx2(float const* a, float const* b, std::size_t dim) { return squares_portable(a, b, dim); }
float products_f32_avx2(float const* a, float const* b, std::size_t dim) { return products_f32_portable(a, b, dim); }
float products_f32_avx512(float const* a, float const* b, std::size_t dim) { return products_f32_portable(a, b, dim); }
float euclidean_vector_avx2(void const* a, void const* b, void const* p) { return euclidean_vector_portable(a, b, p); }
float cosine_unit_avx2(void const* a, void const* b, void const* p) { return cosine_unit_point<&products_f32_portable>(a, b, p); }
float cosine_unit_avx512(void const* a, void const* b, void const* p) { return cosine_unit_point<&products_f32_portable>(a, b, p); }

#endif

// True for every variant but Portable when the CPU has AVX2, so selectors must ask widest() first
// to reach the AVX-512 forms.
bool best(SpaceVariant variant) { return variant != SpaceVariant::Portable && have_avx2(); }
bool widest(SpaceVariant variant) { return variant == SpaceVariant::Best && have_avx512(); }

}  // namespace

double sum_of_products(float const* a, float const* b, std::size_t dim) {
  return have_avx2() ? products_avx2(a, b, dim) : products_portable(a, b, dim);
}

// Tries the widest form first; all three use 16 lanes and the same tree, so results agree between
// machines.
float sum_of_products_f32(float const* a, float const* b, std::size_t dim) {
  if (have_avx512()) return products_f32_avx512(a, b, dim);
  return have_avx2() ? products_f32_avx2(a, b, dim) : products_f32_portable(a, b, dim);
}

float sum_of_squared_differences(float const* a, float const* b, std::size_t dim) {
  return have_avx2() ? squares_avx2(a, b, dim) : squares_portable(a, b, dim);
}

// Passes the address of its own dim, which lives long enough for this one call.
float cosine_distance_raw(float const* a, float const* b, std::size_t dim) {
  return cosine_vector<&sum_of_products, &sum_of_products_f32>(a, b, &dim);
}

float euclidean_distance_raw(float const* a, float const* b, std::size_t dim) {
  return std::sqrt(sum_of_squared_differences(a, b, dim));
}

// For dim 4 this is 16 + 8 = 24 bytes, whether the header holds a positive or a negated sum.
std::size_t cosine_point_bytes(std::size_t dim) { return dim * sizeof(float) + sizeof(double); }

void make_cosine_point(float const* values, std::size_t dim, void* out) {
  double const na = sum_of_products(values, values, dim);
  double const header = -na;  // −0.0 for a zero vector: the sign bit is always set
  std::memcpy(out, &header, sizeof header);
  // Built in a vector of its own and copied, so `out` may have any alignment.
  std::vector<float> unit(dim);
  unit_vector(values, dim, na, unit.data());
  std::memcpy(static_cast<char*>(out) + sizeof header, unit.data(), dim * sizeof(float));
}

// Tests the sign bit and not `< 0`, since the −0.0 of a zero vector would fail that comparison.
bool is_unit_point(void const* point) { return std::signbit(stored_header(point)); }

SpaceDistance cosine_point_distance(SpaceVariant variant) {
  if (widest(variant)) return &cosine_unit_avx512;
  return best(variant) ? &cosine_unit_avx2 : &cosine_unit_point<&products_f32_portable>;
}
SpaceDistance cosine_sum_point_distance(SpaceVariant variant) {
  // The norms use the AVX2 form here as well, there being no 512-bit form of the double-precision
  // sum.
  if (widest(variant)) return &cosine_sum_point<&products_avx2, &products_f32_avx512>;
  return best(variant) ? &cosine_sum_point<&products_avx2, &products_f32_avx2>
                       : &cosine_sum_point<&products_portable, &products_f32_portable>;
}
SpaceDistance cosine_vector_distance(SpaceVariant variant) {
  if (widest(variant)) return &cosine_vector<&products_avx2, &products_f32_avx512>;
  return best(variant) ? &cosine_vector<&products_avx2, &products_f32_avx2>
                       : &cosine_vector<&products_portable, &products_f32_portable>;
}
SpaceDistance euclidean_vector_distance(SpaceVariant variant) {
  // The squared differences have no AVX-512 form, so only two choices exist.
  return best(variant) ? &euclidean_vector_avx2 : &euclidean_vector_portable;
}

}  // namespace orbel::core
