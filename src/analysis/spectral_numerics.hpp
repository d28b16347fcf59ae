#pragma once
// Numerics shared by the spectral analyses (eigenvector centrality, the
// magnetic Laplacian): reductions in fixed chunks, so that sums do not depend
// on the number of threads, and a cyclic Jacobi eigensolver for the small
// dense tridiagonal matrices their Lanczos methods produce.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/pool.hpp"

namespace orbel::analysis {

// Entries per reduction chunk. Chunk sums are formed in parallel and added in
// chunk order, starting from −0.0.
inline constexpr std::size_t kReductionChunk = 16'384;

inline std::size_t reduction_chunks(std::size_t n) { return (n + kReductionChunk - 1) / kReductionChunk; }

// Σ term(i) over [0, n) in fixed chunks: identical for any thread count. T is
// double or any type with += whose "zero" the caller gives (−0.0 based).
template <class T, class F>
T chunked_sum(std::size_t n, T zero, F&& term) {
  std::size_t const chunks = reduction_chunks(n);
  std::vector<T> partial(chunks, zero);
  core::parallel_for(0, chunks, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t c = lo; c < hi; ++c) {
      T sum = zero;
      std::size_t const end = std::min(n, (c + 1) * kReductionChunk);
      for (std::size_t i = c * kReductionChunk; i < end; ++i) sum += term(i);
      partial[c] = sum;
    }
  });
  T total = zero;
  for (auto const& p : partial) total += p;
  return total;
}

template <class F>
double chunked_sum(std::size_t n, F&& term) {
  return chunked_sum(n, -0.0, std::forward<F>(term));
}

// u · v over the shorter length.
double chunked_dot(std::span<const double> u, std::span<const double> v);

// A k × k matrix of doubles in row-major order.
struct DenseMatrix {
  std::size_t k = 0;
  std::vector<double> a;

  static DenseMatrix zeros(std::size_t k) { return {k, std::vector<double>(k * k, 0.0)}; }
  static DenseMatrix identity(std::size_t k);
  double& at(std::size_t r, std::size_t c) { return a[r * k + c]; }
  double at(std::size_t r, std::size_t c) const { return a[r * k + c]; }
};

// The symmetric tridiagonal matrix with `diagonal` (k values) and
// `off_diagonal` (its first k − 1 values are used).
DenseMatrix tridiagonal_matrix(std::span<const double> diagonal, std::span<const double> off_diagonal);

// Cyclic Jacobi rotations on the symmetric matrix t, accumulated into q (same
// size; identity to get t's eigenvectors): at most 100 sweeps, stopping when
// the sum of the squared off-diagonal entries is below `stop_below`. Pairs
// with |t[p][q]| < 1e-300 are skipped. Afterwards t's diagonal holds the
// eigenvalues and q's columns the eigenvectors.
void jacobi_eigen(DenseMatrix& t, DenseMatrix& q, double stop_below);

// Reorders `indices` ascending by eigenvalues[index] under the IEEE total
// order; a stable sort, so equal values keep their order.
void sort_eigen_indices(std::vector<std::size_t>& indices, std::span<const double> eigenvalues);

}  // namespace orbel::analysis
