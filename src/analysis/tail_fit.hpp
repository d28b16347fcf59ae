#pragma once
// Power-law tail fits of a distribution: a continuous maximum-likelihood
// power law above an xmin chosen by the smallest Kolmogorov-Smirnov
// distance, compared by likelihood ratios with a log-normal and with a power
// law with exponential cutoff fitted to the same tail.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/degree.hpp"

namespace orbel::analysis {

// ---- xmin scan ----------------------------------------------------------------

struct XminScan {
  bool found = false;
  double xmin = 0;
  double alpha = 0;
  double ks = 0;
};

// Folds the candidates, in order, into `state`. A candidate qualifies when
// its tail (points >= it) has at least 2 points and 50 observations; it
// replaces the best only with a strictly smaller distance (total order), so
// ties keep the earlier candidate.
XminScan scan_power_law_xmin(std::span<const DistributionPoint> points, std::span<const double> candidates,
                             XminScan state);
// The left state unless the right one has a best with a strictly smaller
// distance (or the left has none).
XminScan combine_xmin_scans(XminScan left, XminScan right);

struct XminChoice {
  double xmin = 0;
  double alpha = 0;
  double ks = 0;
};
// The scan as a parallel fold over the candidates, combined in candidate
// order: the same choice for any thread count.
std::optional<XminChoice> choose_xmin(std::span<const DistributionPoint> points, std::span<const double> candidates);

// b candidates spread evenly over the ranks of the k distinct values (the
// value at index floor(i * (k / b))), or every value when b >= k.
std::vector<double> spread_xmin_candidates(std::span<const DistributionPoint> points, std::uint64_t b);

// ---- Likelihoods and numerics ---------------------------------------------------

// Complementary error function (Numerical Recipes' Chebyshev fit, about
// 1.2e-7 relative error).
double erfc_approx(double z);

// The tail above xmin over which the two-parameter likelihoods are summed.
struct TailContext {
  double xmin = 0;
  std::span<const DistributionPoint> tail;
};

// Negative log-likelihood of p(x) ~ x^-alpha e^(-lambda x), x >= xmin, at
// [alpha, ln lambda]; +inf when the normaliser (Simpson's rule on 4001
// points in ln x) is not finite; 0 for an empty tail.
double cutoff_power_law_nll(TailContext const& ctx, std::array<double, 2> params);
// The log normaliser of the cutoff law at (alpha, lambda).
double cutoff_log_normaliser(double xmin, double alpha, double lambda);

// Negative log-likelihood of the log-normal truncated below xmin at
// [mu, ln sigma]; 0 for an empty tail.
double lognormal_nll(TailContext const& ctx, std::array<double, 2> params);

// Nelder-Mead in two dimensions from the given simplex (reflection 1,
// expansion 2, contraction 1/2, shrink 1/2), at most 600 iterations; returns
// the best vertex.
std::array<double, 2> nelder_mead_2d(std::function<double(std::array<double, 2>)> const& f,
                                     std::array<std::array<double, 2>, 3> simplex);

// ---- The fit ------------------------------------------------------------------

struct TailFit {
  std::uint64_t n = 0;
  double xmin = 0;
  std::uint64_t tail_n = 0;
  double alpha = 0;
  double ks = 0;
  double lognormal_mu = 0;
  double lognormal_sigma = 0;
  double cutoff_alpha = 0;
  double cutoff_lambda = 0;
  double pl_vs_lognormal_R = 0;
  double pl_vs_lognormal_p = 0;
  double cutoff_vs_pl_LR = 0;
  double cutoff_vs_pl_p = 0;
  std::string verdict;
};

// None with fewer than three distinct values or when no candidate qualifies.
std::optional<TailFit> fit_tail(std::span<const DistributionPoint> points, std::uint64_t candidate_count);

// The one-line verdict of a fit (all fields but the verdict are read).
std::string tail_verdict(TailFit const& fit);

}  // namespace orbel::analysis
