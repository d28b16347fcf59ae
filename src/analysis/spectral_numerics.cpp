/*
 * Small dense helpers for a symmetric eigenproblem. A tridiagonal matrix is assembled from its two
 * diagonals, Jacobi rotations reduce it to its eigenvalues while collecting the eigenvectors, and
 * an index list is then ordered by eigenvalue.
 */
#include "analysis/spectral_numerics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/result.hpp"

namespace orbel::analysis {

double chunked_dot(std::span<const double> u, std::span<const double> v) {
  std::size_t const n = std::min(u.size(), v.size());
  return chunked_sum(n, [&](std::size_t i) { return u[i] * v[i]; });
}

DenseMatrix DenseMatrix::identity(std::size_t k) {
  auto m = zeros(k);
  for (std::size_t i = 0; i < k; ++i) m.at(i, i) = 1.0;
  return m;
}

DenseMatrix tridiagonal_matrix(std::span<const double> diagonal, std::span<const double> off_diagonal) {
  auto t = DenseMatrix::zeros(diagonal.size());
  for (std::size_t i = 0; i < t.k; ++i) {
    t.at(i, i) = diagonal[i];
    if (i + 1 < t.k && i < off_diagonal.size()) t.at(i, i + 1) = t.at(i + 1, i) = off_diagonal[i];
  }
  return t;
}

// `t` must be symmetric. Its diagonal ends as the eigenvalues, unsorted, and if `q` starts as the
// identity, column i belongs to t(i, i). The sweep limit also ends the loop when a NaN keeps `off`
// from ever passing the test.
void jacobi_eigen(DenseMatrix& t, DenseMatrix& q, double stop_below) {
  std::size_t const k = t.k;
  auto const sign = [](double x) {
    if (std::isnan(x)) return x;
    return x < 0 ? -1.0 : 1.0;
  };
  for (int sweep = 1; sweep <= 100; ++sweep) {
    double off = 0;
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = 0; j < k; ++j) {
        if (i != j) off += t.at(i, j) * t.at(i, j);
      }
    }
    if (off < stop_below) return;
    for (std::size_t p = 0; p + 1 < k; ++p) {
      for (std::size_t r = p + 1; r < k; ++r) {
        double const tpr = t.at(p, r);
        if (std::fabs(tpr) < 1e-300) continue;
        double const theta = (t.at(r, r) - t.at(p, p)) / (2 * tpr);
        // Takes the smaller root, a turn of at most 45 degrees. For rows (2, 1) and (1, 2), theta
        // is 0 and tan 1, which leaves 1 and 3 on the diagonal.
        double const tan = theta == 0 ? 1.0 : sign(theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        double const c = 1 / std::sqrt(tan * tan + 1);
        double const s = tan * c;
        auto rotate = [c, s](double& x, double& y) {
          double const nx = c * x - s * y, ny = s * x + c * y;
          x = nx;
          y = ny;
        };
        for (std::size_t row = 0; row < k; ++row) rotate(t.at(row, p), t.at(row, r));
        for (std::size_t col = 0; col < k; ++col) rotate(t.at(p, col), t.at(r, col));
        for (std::size_t row = 0; row < q.k; ++row) rotate(q.at(row, p), q.at(row, r));
      }
    }
  }
}

// Reorders only the indices, each of which must be below eigenvalues.size(); equal keys keep their
// order.
void sort_eigen_indices(std::vector<std::size_t>& indices, std::span<const double> eigenvalues) {
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key(eigenvalues[a]) < total_order_key(eigenvalues[b]);
  });
}

}  // namespace orbel::analysis
