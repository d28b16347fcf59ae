/*
 * Checks the fitting of power-law tails to value histograms, from the numeric kernels up to the
 * wording of the verdict. Samples are drawn from Uniform with fixed seeds and pass through
 * histogram(), which supplies the sorted distinct points that the fit and the scan for the tail
 * start work on. Fits are judged by how closely they recover the known parameters, and the kernels
 * against direct sums or the standard library. The scan must give the same answer on one thread,
 * on four and in a plain sequential pass.
 */
#include "analysis/tail_fit.hpp"

#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

using Points = std::vector<DistributionPoint>;

// Uniform doubles in (0, 1) from SplitMix64, so samples are the same everywhere.
struct Uniform {
  // The whole state is this one number, so equal seeds give equal sequences.
  std::uint64_t s;
  double operator()() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // The shift leaves 53 bits, and the divisor is 2^53. Adding 0.5 keeps the result above 0, so
    // logarithms and negative powers of it stay finite.
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
};

// The map merges equal values into a count and yields them in ascending order.
Points histogram(std::vector<double> values) {
  std::map<double, std::uint64_t> m;
  for (double v : values) ++m[v];
  Points p;
  for (auto [v, c] : m) p.push_back({v, c});
  return p;
}

Points power_law_sample(double alpha, double xmin, std::size_t n, std::uint64_t seed, bool integer = false) {
  Uniform u{seed};
  std::vector<double> v;
  for (std::size_t i = 0; i < n; ++i) {
    double x = xmin * std::pow(u(), -1 / (alpha - 1));
    v.push_back(integer ? std::floor(x) : x);
  }
  return histogram(v);
}

TEST(TailFit, RecoversKnownExponentsOfSyntheticPowerLaws) {
  struct Case {
    double alpha, xmin;
    std::uint64_t seed;
  };
  for (auto c : {Case{2.5, 1, 1}, Case{2.1, 3, 2}, Case{3.2, 10, 3}}) {
    SCOPED_TRACE(c.alpha);
    auto points = power_law_sample(c.alpha, c.xmin, 20000, c.seed);
    auto fit = fit_tail(points, 200);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->n, 20000u);
    EXPECT_NEAR(fit->alpha, c.alpha, 0.1);
    EXPECT_LT(fit->ks, 0.03);
    // A power law cut off higher up is still the same power law, so the chosen start may lie above
    // the true one; the bound only limits how far.
    EXPECT_LT(fit->xmin, c.xmin * 3);
    EXPECT_GT(fit->tail_n, 2000u);
    EXPECT_EQ(fit->verdict, tail_verdict(*fit));
  }
}

TEST(TailFit, TellsLogNormalAndCutoffTailsFromPowerLaws) {
  // Log-normal with sigma 0.5: curved in log-log, so the power law loses.
  Uniform u{7};
  std::vector<double> ln;
  for (int i = 0; i < 20000; ++i) {
    // The Box-Muller transform makes a standard normal value from two uniform ones; the next line
    // scales it to log-mean 3 and log-deviation 0.5.
    double z = std::sqrt(-2 * std::log(u())) * std::cos(6.283185307179586 * u());
    ln.push_back(std::exp(3 + 0.5 * z));
  }
  auto fit = fit_tail(histogram(ln), 200);
  ASSERT_TRUE(fit.has_value());
  // A negative R favours the log-normal, and a small p says the sign is meaningful.
  EXPECT_LT(fit->pl_vs_lognormal_R, 0);
  EXPECT_LT(fit->pl_vs_lognormal_p, 0.1);
  EXPECT_NEAR(fit->lognormal_sigma, 0.5, 0.15);
  EXPECT_TRUE(fit->verdict.starts_with("log-normal fits the tail better than a power law; "));

  // Exponential tail: the cutoff helps.
  Uniform e{8};
  std::vector<double> ex;
  // An exponential with mean 20, shifted to start at 1.
  for (int i = 0; i < 20000; ++i) ex.push_back(1 - 20 * std::log(e()));
  auto cut = fit_tail(histogram(ex), 200);
  ASSERT_TRUE(cut.has_value());
  EXPECT_GT(cut->cutoff_vs_pl_LR, 10);
  EXPECT_LT(cut->cutoff_vs_pl_p, 0.1);
  // Searched for anywhere in the text because the first clause, on the log-normal, is not fixed by
  // this test.
  EXPECT_NE(cut->verdict.find("; an exponential cutoff improves the power law ("), std::string::npos);
}

TEST(TailFit, TooFewValuesOrCandidatesGiveNoFit) {
  EXPECT_FALSE(fit_tail(Points{{1, 500}, {2, 500}}, 200).has_value());          // two distinct values
  EXPECT_FALSE(fit_tail(Points{{1, 10}, {2, 10}, {3, 10}, {4, 10}}, 200).has_value());  // < 50 observations
  auto points = power_law_sample(2.5, 1, 2000, 4);
  // The same sample is fitted with 5 candidates below, so the missing candidates are what prevents
  // a fit here.
  EXPECT_FALSE(fit_tail(points, 0).has_value());
  EXPECT_TRUE(fit_tail(points, 5).has_value());
}

TEST(TailFit, XminScanTailsTiesAndThreadCounts) {
  Points p{{1, 30}, {2, 30}, {3, 30}};
  // At 2 the tail is {2, 3} (60 observations); at 2.5 it is {3} alone; at 1.5 again {2, 3}.
  auto at2 = scan_power_law_xmin(p, std::vector<double>{2}, {});
  ASSERT_TRUE(at2.found);
  EXPECT_EQ(at2.xmin, 2);
  // The estimate is 1 + n / sum(ln(x / xmin)). The 30 points at 2 add ln 1 = 0 and the 30 at 3 add
  // ln 1.5 each.
  EXPECT_DOUBLE_EQ(at2.alpha, 1 + 60 / (30 * std::log(1.5)));
  // Starting at 2.5 leaves one distinct value and starting at 4 leaves none, so neither candidate
  // is usable.
  EXPECT_FALSE(scan_power_law_xmin(p, std::vector<double>{2.5, 4}, {}).found);
  EXPECT_FALSE(scan_power_law_xmin(Points{}, std::vector<double>{1}, {}).found);

  // The last number is the distance being minimised, so c wins with 0.05. The default scan has
  // found nothing and loses to either side.
  XminScan a{true, 1, 2, 0.1}, b{true, 2, 3, 0.1}, c{true, 3, 3, 0.05}, none;
  EXPECT_EQ(combine_xmin_scans(a, b).xmin, 1);  // ties keep the earlier
  EXPECT_EQ(combine_xmin_scans(a, c).xmin, 3);
  EXPECT_EQ(combine_xmin_scans(none, b).xmin, 2);
  EXPECT_EQ(combine_xmin_scans(a, none).xmin, 1);

  auto sample = power_law_sample(2.2, 1, 5000, 5, true);
  auto candidates = spread_xmin_candidates(sample, 1000);
  auto one = core::PrivatePool(1).run([&] { return choose_xmin(sample, candidates); });
  auto many = core::PrivatePool(4).run([&] { return choose_xmin(sample, candidates); });
  ASSERT_TRUE(one && many);
  // Exact equality is intended: splitting the candidates among threads must not change the choice,
  // even between ties.
  EXPECT_EQ(one->xmin, many->xmin);
  EXPECT_EQ(one->ks, many->ks);
  auto sequential = scan_power_law_xmin(sample, candidates, {});
  EXPECT_EQ(one->xmin, sequential.xmin);
}

TEST(TailFit, CandidatesSpreadOverRanks) {
  Points p;
  for (int v = 1; v <= 10; ++v) p.push_back({static_cast<double>(v * 10), 1});
  // Rank i is i * 10 / 4 rounded down, so 2.5 becomes 2 and 7.5 becomes 7. Asking for more
  // candidates than there are points returns each point once.
  EXPECT_EQ(spread_xmin_candidates(p, 4), (std::vector<double>{10, 30, 60, 80}));  // ranks 0, 2, 5, 7
  EXPECT_TRUE(spread_xmin_candidates(p, 0).empty());
  EXPECT_EQ(spread_xmin_candidates(p, 10).size(), 10u);
  EXPECT_EQ(spread_xmin_candidates(p, 99).size(), 10u);
}

TEST(TailFit, NumericKernels) {
  for (double z : {-3.0, -1.0, -0.2, 0.0, 0.3, 1.0, 2.5, 5.0}) {
    // The allowance is relative, plus a tiny absolute part that takes over at z = 5, where erfc is
    // only about 1.5e-12.
    EXPECT_NEAR(erfc_approx(z), std::erfc(z), 1.2e-7 * std::erfc(z) + 1e-15) << z;
  }
  auto best = nelder_mead_2d([](std::array<double, 2> q) { return (q[0] - 1) * (q[0] - 1) + 3 * (q[1] + 2) * (q[1] + 2); },
                             {{{0, 0}, {0.5, 0}, {0, 0.3}}});
  EXPECT_NEAR(best[0], 1, 1e-4);
  EXPECT_NEAR(best[1], -2, 1e-4);

  // Normaliser of x^-2 e^(-x/100) above 1, against a fine midpoint sum.
  double ref = 0, h = 1e-3;
  // Stopping at 3000 loses almost nothing, as the exponential factor has fallen to e^-30 there.
  for (double x = 1 + h / 2; x < 3000; x += h) ref += h * std::pow(x, -2) * std::exp(-x / 100);
  EXPECT_NEAR(cutoff_log_normaliser(1, 2, 0.01), std::log(ref), 1e-4);
  Points tail{{2, 3}, {5, 1}};
  // Each point adds its count times -2 ln x - x / 100 - ln(ref), and the sign is flipped at the
  // end. The function takes the rate as a logarithm, hence log(0.01) below.
  double const expected = -(3 * (-2 * std::log(2) - 0.02 - std::log(ref)) + (-2 * std::log(5) - 0.05 - std::log(ref)));
  EXPECT_NEAR(cutoff_power_law_nll({1, tail}, {2, std::log(0.01)}), expected, 1e-3);
  EXPECT_EQ(cutoff_power_law_nll({1, {}}, {2, std::log(0.01)}), 0);
  // Infinity ranks as worse than any finite value, whereas NaN could not be ordered by a
  // minimiser.
  EXPECT_EQ(cutoff_power_law_nll({1, tail}, {2, std::nan("")}), std::numeric_limits<double>::infinity());

  // Truncated log-normal against the exact erfc.
  double const mu = 0.5, sigma = 0.8, xmin = 1.5;
  // The probability of lying above xmin. Dividing the density by it makes the truncated
  // distribution integrate to 1.
  double mass = 0.5 * std::erfc((std::log(xmin) - mu) / (sigma * std::sqrt(2.0)));
  double ll = 0;
  for (auto [x, c] : tail) {
    double r = (std::log(x) - mu) / sigma;
    ll += static_cast<double>(c) * (-0.5 * r * r - std::log(x * sigma * std::sqrt(2 * M_PI)) - std::log(mass));
  }
  EXPECT_NEAR(lognormal_nll({xmin, tail}, {mu, std::log(sigma)}), -ll, 1e-5);
  EXPECT_EQ(lognormal_nll({xmin, {}}, {mu, 0}), 0);
}

TEST(TailFit, VerdictWording) {
  TailFit f;
  f.n = 800;
  f.tail_n = 100;
  f.xmin = 12.0;
  f.alpha = 2.456;
  f.pl_vs_lognormal_p = 0.05;
  f.pl_vs_lognormal_R = 0;  // p below 0.1 but R exactly 0
  f.cutoff_vs_pl_p = 0.5;
  // The share is tail_n / n = 100 / 800, and 12.0 is printed without decimals.
  EXPECT_EQ(tail_verdict(f),
            "power law and log-normal cannot be told apart; no evidence of a cutoff (tail x \u2265 12 holds 12.5% of "
            "the data, \u03b1 = 2.46).");
  f.pl_vs_lognormal_R = 3;
  f.cutoff_vs_pl_p = 0.01;
  f.xmin = 2.5;
  EXPECT_EQ(tail_verdict(f),
            "a power law fits the tail better than a log-normal; an exponential cutoff improves the power law (tail "
            "x \u2265 2.5 holds 12.5% of the data, \u03b1 = 2.46).");
  f.xmin = 1e20;  // shortest digits, never exponent form
  EXPECT_NE(tail_verdict(f).find("x \u2265 100000000000000000000 holds"), std::string::npos);
  // R is still 3, but a NaN p is not below the threshold, so neither model is preferred.
  f.pl_vs_lognormal_p = std::nan("");
  EXPECT_TRUE(tail_verdict(f).starts_with("power law and log-normal cannot be told apart"));
}

}  // namespace
}  // namespace orbel::analysis
