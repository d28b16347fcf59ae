// The shared numerics of the spectral analyses and the progress number form.

#include "analysis/spectral_numerics.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "analysis/exponent_text.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

TEST(SpectralNumerics, JacobiSolvesTheSecondDifferenceMatrix) {
  // Diagonal 2, off-diagonal −1: eigenvalues 2 − 2·cos(jπ/(k + 1)).
  std::size_t const k = 12;
  std::vector<double> diag(k, 2.0), off(k - 1, -1.0);
  auto t = tridiagonal_matrix(diag, off);
  // jacobi_eigen works in place on t, so the eigenvector check below needs this untouched copy.
  auto const original = t;
  auto q = DenseMatrix::identity(k);
  jacobi_eigen(t, q, 1e-30);
  std::vector<double> values(k);
  for (std::size_t i = 0; i < k; ++i) values[i] = t.at(i, i);
  std::vector<std::size_t> order(k);
  for (std::size_t i = 0; i < k; ++i) order[i] = i;
  // The diagonal comes out in no promised order, while the closed form rises with j, from about
  // 0.058 at j = 0, so the values are compared through an ascending order.
  sort_eigen_indices(order, values);
  for (std::size_t j = 0; j < k; ++j) {
    EXPECT_NEAR(values[order[j]], 2 - 2 * std::cos(double(j + 1) * std::numbers::pi / double(k + 1)), 1e-13);
  }
  // Each column of q is an eigenvector of the original matrix.
  for (std::size_t p = 0; p < k; ++p) {
    for (std::size_t r = 0; r < k; ++r) {
      double av = 0;
      for (std::size_t c = 0; c < k; ++c) av += original.at(r, c) * q.at(c, p);
      // Column p belongs to the unsorted values[p], so order must not be applied here.
      EXPECT_NEAR(av, values[p] * q.at(r, p), 1e-12);
    }
  }
}

TEST(SpectralNumerics, SortIsStableUnderTheTotalOrder) {
  std::vector<double> values{3, -0.0, 1, 0.0, 1, -1};
  std::vector<std::size_t> order{0, 1, 2, 3, 4, 5};
  sort_eigen_indices(order, values);
  // Index 1 (−0.0) comes before index 3 (0.0), and the two equal ones keep their input order, 2
  // then 4.
  EXPECT_EQ(order, (std::vector<std::size_t>{5, 1, 3, 2, 4, 0}));
}

TEST(SpectralNumerics, ChunkedSumsDoNotDependOnTheThreadCount) {
  std::vector<double> u(100'000), v(100'000);
  for (std::size_t i = 0; i < u.size(); ++i) {
    // Large terms of both signs make the rounding depend on the order of additions, so a grouping
    // that varied with the thread count could show up in the exact comparison.
    u[i] = std::sin(double(i)) * 1e10;
    v[i] = std::cos(double(i) * 0.37);
  }
  core::PrivatePool one(1), many(8);
  double const a = one.run([&] { return chunked_dot(u, v); });
  double const b = many.run([&] { return chunked_dot(u, v); });
  EXPECT_EQ(a, b);
  EXPECT_TRUE(std::signbit(chunked_dot({}, {})));  // an empty sum is −0.0
}

TEST(ExponentText, ShortExponents) {
  struct Case {
    double value;
    int decimals;
    char const* text;
  };
  // Exponents carry no plus sign or zero padding: −12345 with one decimal gives -1.2e4, where
  // printf would write -1.2e+04.
  Case const cases[] = {
      {4.15e-7, 3, "4.150e-7"}, {1.234e-9, 3, "1.234e-9"}, {2.35e9, 2, "2.35e9"}, {1e10, 0, "1e10"},
      {0.0, 3, "0.000e0"},      {-12345.0, 1, "-1.2e4"},   {1e100, 3, "1.000e100"},
  };
  for (auto const& c : cases) EXPECT_EQ(exponent_text(c.value, c.decimals), c.text) << c.value;
}

}  // namespace
}  // namespace orbel::analysis
