// Continuous power-law fitting in the style of Clauset, Shalizi and Newman:
// alpha by maximum likelihood for each candidate xmin, xmin by the smallest
// KS distance. The log-normal and the cutoff law are fitted to the same tail
// by a small Nelder-Mead search (two parameters, no derivatives needed), and
// compared with the power law by Vuong's normalised log-likelihood ratio
// (non-nested) and by the nested likelihood ratio.

#include "analysis/tail_fit.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "store/props.hpp"

namespace orbel::analysis {
namespace {

// Picks the start of a power-law tail, fits two rival laws to the same tail and words the
// comparison. fit_tail drives it all: candidate starts are scanned in parallel pieces and folded
// into one choice, then the simplex search minimises each rival's negative log-likelihood, and the
// fitted parameters feed the ratio tests and the verdict. Points must be ascending by value,
// because a tail is a suffix found by binary search, and positive, because their logarithms are
// taken. Sums weight each distinct value by its count.
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The total order gives NaN a place too, a positive one above infinity, so sorting stays well
// defined when a likelihood is NaN.
bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }

// The first point at or above g starts the tail: for values 1, 2, 5, 9 and g = 5 it holds 5 and 9.
// The result is a view into points, not a copy.
std::span<const DistributionPoint> tail_from(std::span<const DistributionPoint> points, double g) {
  auto it = std::lower_bound(points.begin(), points.end(), g,
                             [](DistributionPoint const& p, double x) { return p.value < x; });
  return points.subspan(static_cast<std::size_t>(it - points.begin()));
}

}  // namespace

XminScan scan_power_law_xmin(std::span<const DistributionPoint> points, std::span<const double> candidates,
                             XminScan state) {
  for (double g : candidates) {
    if (points.empty()) continue;
    auto tail = tail_from(points, g);
    double n = 0;
    for (auto const& p : tail) n += static_cast<double>(p.count);
    // A tail needs two distinct values and 50 observations, counted with multiplicity, to be
    // considered.
    if (tail.size() < 2 || n < 50) continue;
    double e = 0;
    for (auto const& p : tail) e += static_cast<double>(p.count) * std::log(p.value / g);
    // With 100 observations whose log ratios sum to 50, alpha is 1 + 100/50 = 3. The floor keeps
    // the divisor above zero.
    double const alpha = 1 + n / std::max(e, 1e-300);
    double d = 0;
    double before = 0;
    for (auto const& p : tail) {
      double const after = before + static_cast<double>(p.count);
      double const f = 1 - std::pow(p.value / g, 1 - alpha);
      // The empirical distribution jumps at each value, so the gap to the fitted one is taken on
      // both sides of the jump. If 40 of 100 observations equal g, then f is 0 there and the gaps
      // are 0 and 0.4.
      for (double term : {std::abs(before / n - f), std::abs(after / n - f)}) {
        if (!std::isnan(term) && term > d) d = term;
      }
      before = after;
    }
    // The comparison is strict, so on equal distances the earlier candidate stays.
    if (!state.found || total_less(d, state.ks)) state = {true, g, alpha, d};
  }
  return state;
}

// Ties go to the left, as in the scan itself, so the caller must pass the earlier piece as left.
XminScan combine_xmin_scans(XminScan left, XminScan right) {
  if (!right.found) return left;
  if (!left.found || total_less(right.ks, left.ks)) return right;
  return left;
}

std::optional<XminChoice> choose_xmin(std::span<const DistributionPoint> points, std::span<const double> candidates) {
  std::size_t const pieces = std::clamp<std::size_t>(candidates.size(), 1, 4 * core::thread_count());
  std::vector<XminScan> states(pieces);
  core::parallel_pieces(candidates.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    states[p] = scan_power_law_xmin(points, candidates.subspan(lo, hi - lo), {});
  });
  XminScan best;
  // Folded by piece index and not by order of completion, so thread timing cannot decide a tie.
  for (auto const& s : states) best = combine_xmin_scans(best, s);
  if (!best.found) return std::nullopt;
  return XminChoice{best.xmin, best.alpha, best.ks};
}

std::vector<double> spread_xmin_candidates(std::span<const DistributionPoint> points, std::uint64_t b) {
  std::size_t const k = points.size();
  std::vector<double> out;
  if (b < k) {
    // Picks evenly by position, not by value: 10 points and b = 4 give a step of 2.5 and the
    // indices 0, 2, 5, 7. With b = 0 the loop does not run and the list is empty, which
    // choose_xmin answers with nullopt.
    double const step = static_cast<double>(k) / static_cast<double>(b);
    for (std::uint64_t i = 0; i < b; ++i) {
      // i * step < k in exact arithmetic; the guard keeps a rounding up in range.
      auto idx = static_cast<std::size_t>(std::floor(static_cast<double>(i) * step));
      out.push_back(points[std::min(idx, k - 1)].value);
    }
  } else {
    for (auto const& p : points) out.push_back(p.value);
  }
  return out;
}

double erfc_approx(double z) {
  double const t = 1 / (1 + 0.5 * std::abs(z));
  double const y =
      t * std::exp(-z * z - 1.26551223 +
                   t * (1.00002368 +
                        t * (0.37409196 +
                             t * (0.09678418 +
                                  t * (-0.18628806 +
                                       t * (0.27886807 +
                                            t * (-1.13520398 +
                                                 t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
  // The polynomial is evaluated for |z|; negative arguments use erfc(−z) = 2 − erfc(z).
  return z >= 0 ? y : 2 - y;
}

// The log of the integral of x^−alpha · e^(−lambda·x) from xmin upwards. Substituting u = ln x
// adds a factor e^u, hence the 1 − alpha in phi. The range ends at xmin + 50/lambda, where the
// exponential has fallen by a further e^−50.
double cutoff_log_normaliser(double xmin, double alpha, double lambda) {
  double const u0 = std::log(xmin);
  double const a = std::log(xmin + 50 / lambda);
  // Keeps the interval from having zero width when 50/lambda is lost in rounding beside xmin.
  double const b = u0 + 1e-6;
  double const u1 = std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b));
  // Simpson's rule, with weights 1, 4, 2, …, 4, 1, needs an even number of steps.
  constexpr int kSteps = 4000;
  double const h = (u1 - u0) / kSteps;
  auto phi = [&](int k) {
    double const u = u0 + k * h;
    return (1 - alpha) * u - lambda * std::exp(u);
  };
  // The largest exponent is taken out of the sum and added back at the end. The largest scaled
  // term is then 1, so the sum neither overflows nor vanishes for steep laws.
  double m = -kInf;
  for (int k = 0; k <= kSteps; ++k) {
    double const v = phi(k);
    if (!std::isnan(v) && v > m) m = v;
  }
  double s = 0;
  for (int k = 0; k <= kSteps; ++k) {
    double const w = (k == 0 || k == kSteps) ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0);
    s += w * std::exp(phi(k) - m);
  }
  return m + std::log(h * s / 3);
}

double cutoff_power_law_nll(TailContext const& ctx, std::array<double, 2> params) {
  double const alpha = params[0];
  // The search runs over ln lambda, so lambda is positive wherever the simplex steps;
  // lognormal_nll treats sigma the same way.
  double const lambda = std::exp(params[1]);
  double const log_z = cutoff_log_normaliser(ctx.xmin, alpha, lambda);
  // Infinity ranks such parameters behind every finite point, which turns the search away from
  // them.
  if (!std::isfinite(log_z)) return kInf;
  if (ctx.tail.empty()) return 0;
  double sum = 0;
  for (auto const& p : ctx.tail) {
    sum += static_cast<double>(p.count) * (-alpha * std::log(p.value) - lambda * p.value - log_z);
  }
  return -sum;
}

namespace {
// ln of the log-normal tail mass above xmin, floored so the log stays finite.
double lognormal_log_tail_mass(double xmin, double mu, double sigma) {
  double const z = (std::log(xmin) - mu) / sigma / kSqrt2;
  return std::log(std::max(0.5 * erfc_approx(z), 1e-300));
}
// Subtracting the log of the tail mass rescales the density to integrate to 1 above xmin, so that
// it can be compared with a power law defined on that tail only.
double lognormal_log_density(double x, double mu, double sigma, double log_mass) {
  double const r = (std::log(x) - mu) / sigma;
  return -0.5 * r * r - std::log(x * sigma * kSqrt2Pi) - log_mass;
}
}  // namespace

double lognormal_nll(TailContext const& ctx, std::array<double, 2> params) {
  if (ctx.tail.empty()) return 0;
  double const mu = params[0];
  double const sigma = std::exp(params[1]);
  double const g = lognormal_log_tail_mass(ctx.xmin, mu, sigma);
  double sum = 0;
  for (auto const& p : ctx.tail) sum += static_cast<double>(p.count) * lognormal_log_density(p.value, mu, sigma, g);
  return -sum;
}

// Minimises f. A vertex and its entry in value are replaced together, so the values of kept
// vertices are not computed again.
std::array<double, 2> nelder_mead_2d(std::function<double(std::array<double, 2>)> const& f,
                                     std::array<std::array<double, 2>, 3> simplex) {
  using Point = std::array<double, 2>;
  std::array<double, 3> value{f(simplex[0]), f(simplex[1]), f(simplex[2])};
  auto lerp = [](Point a, Point b, double ta, double tb) { return Point{ta * a[0] + tb * b[0], ta * a[1] + tb * b[1]}; };
  std::array<int, 3> order{0, 1, 2};
  for (int iter = 0; iter < 600; ++iter) {
    order = {0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return total_less(value[a], value[b]); });
    int const ib = order[0], im = order[1], iw = order[2];
    double const fb = value[ib], fm = value[im], fw = value[iw];
    // The tolerance scales with the best value: at 999 the search stops once worst and best differ
    // by less than 1e-7.
    if ((std::abs(fb) + 1) * 1e-10 > std::abs(fw - fb)) break;
    Point const c = lerp(simplex[ib], simplex[im], 0.5, 0.5);
    // All trial points lie on the line from the worst vertex through the midpoint c. With the
    // worst at 0 and c at 1, reflection gives 2, expansion 3 and contraction 0.5.
    Point const xr = lerp(c, simplex[iw], 2, -1);
    double const fr = f(xr);
    if (fr < fb) {
      Point const xe = lerp(c, simplex[iw], 3, -2);
      double const fe = f(xe);
      if (fe < fr) simplex[iw] = xe, value[iw] = fe;
      else simplex[iw] = xr, value[iw] = fr;
    } else if (fr < fm) {
      simplex[iw] = xr, value[iw] = fr;
    } else {
      Point const xc = lerp(c, simplex[iw], 0.5, 0.5);
      double const fc = f(xc);
      if (fc < fw) {
        simplex[iw] = xc, value[iw] = fc;
      } else {
        // No trial helped, so the other two vertices move halfway to the best one, which stays;
        // the best value found is not lost.
        simplex[im] = lerp(simplex[im], simplex[ib], 0.5, 0.5);
        value[im] = f(simplex[im]);
        simplex[iw] = lerp(simplex[iw], simplex[ib], 0.5, 0.5);
        value[iw] = f(simplex[iw]);
      }
    }
    // The replacements may have changed the ranking, and order[0] must name the best vertex if the
    // iteration limit ends the loop.
    order = {0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return total_less(value[a], value[b]); });
  }
  return simplex[order[0]];
}

std::optional<TailFit> fit_tail(std::span<const DistributionPoint> points, std::uint64_t candidate_count) {
  if (points.size() < 3) return std::nullopt;
  auto candidates = spread_xmin_candidates(points, candidate_count);
  auto choice = choose_xmin(points, candidates);
  if (!choice) return std::nullopt;
  TailFit fit;
  for (auto const& p : points) fit.n += p.count;
  fit.xmin = choice->xmin;
  fit.alpha = choice->alpha;
  fit.ks = choice->ks;
  // Not empty: a found choice had at least two values and 50 observations in this same tail, so
  // dividing by tn is sound.
  auto const tail = tail_from(points, fit.xmin);
  for (auto const& p : tail) fit.tail_n += p.count;
  double const tn = static_cast<double>(fit.tail_n);
  TailContext const ctx{fit.xmin, tail};

  // The mean and the spread of ln x in the tail are only a starting point, as the fitted law is
  // cut off at xmin. The floor of 0.1 keeps the log of the spread finite.
  double mu0 = 0, var = 0;
  for (auto const& p : tail) mu0 += static_cast<double>(p.count) * std::log(p.value);
  mu0 /= tn;
  for (auto const& p : tail) {
    double const d = std::log(p.value) - mu0;
    var += static_cast<double>(p.count) * d * d;
  }
  var /= tn;
  double const s0 = std::log(std::max(std::sqrt(var), 0.1));
  // The start plus one step along each axis: three points on one line would confine the search to
  // that line.
  auto ln = nelder_mead_2d([&](std::array<double, 2> q) { return lognormal_nll(ctx, q); },
                           {{{mu0, s0}, {mu0 + 0.5, s0}, {mu0, s0 + 0.3}}});
  fit.lognormal_mu = ln[0];
  fit.lognormal_sigma = std::exp(ln[1]);

  double const xmax = tail.empty() ? fit.xmin : tail.back().value;
  // Starts near the plain power law: with lambda = 0.1/xmax, the cutoff factor is still e^−0.1,
  // about 0.90, at the largest value.
  double const a0 = fit.alpha, l0 = std::log(0.1 / xmax);
  auto cut = nelder_mead_2d([&](std::array<double, 2> q) { return cutoff_power_law_nll(ctx, q); },
                            {{{a0, l0}, {a0 + 0.2, l0}, {a0, l0 + 1}}});
  fit.cutoff_alpha = cut[0];
  fit.cutoff_lambda = std::exp(cut[1]);

  auto log_pl = [&](double x) { return std::log(fit.alpha - 1) - std::log(fit.xmin) - fit.alpha * std::log(x / fit.xmin); };
  double const log_mass = lognormal_log_tail_mass(fit.xmin, fit.lognormal_mu, fit.lognormal_sigma);
  std::vector<double> ratios;
  ratios.reserve(tail.size());
  double big_r = 0;
  for (auto const& p : tail) {
    // Positive where the power law gives the value the higher density, so a positive total favours
    // it.
    double const r = log_pl(p.value) - lognormal_log_density(p.value, fit.lognormal_mu, fit.lognormal_sigma, log_mass);
    ratios.push_back(r);
    big_r += static_cast<double>(p.count) * r;
  }
  double const mean = big_r / tn;
  double v = 0;
  for (std::size_t i = 0; i < tail.size(); ++i) v += static_cast<double>(tail[i].count) * (ratios[i] - mean) * (ratios[i] - mean);
  v /= tn;
  fit.pl_vs_lognormal_R = big_r;
  // With R = 12, 100 observations and variance 0.36, the normalised ratio is 12 / (10 · 0.6) = 2
  // and p is about 0.046. Zero variance gives p = 1, so no preference.
  fit.pl_vs_lognormal_p = v <= 0 ? 1.0 : erfc_approx(std::abs(big_r) / (std::sqrt(tn) * std::sqrt(v) * kSqrt2));

  double const log_z = cutoff_log_normaliser(fit.xmin, fit.cutoff_alpha, fit.cutoff_lambda);
  double lr = 0;
  for (auto const& p : tail) {
    double const l_cut = -fit.cutoff_alpha * std::log(p.value) - fit.cutoff_lambda * p.value - log_z;
    lr += static_cast<double>(p.count) * (l_cut - log_pl(p.value));
  }
  // max(NaN, 0) keeps 0: a likelihood that cannot be formed is no evidence.
  fit.cutoff_vs_pl_LR = lr > 0 ? lr : 0.0;
  // Twice the ratio is compared with a chi-squared law of one degree of freedom, whose upper tail
  // is erfc(√LR): 0 gives about 1, and 2 gives about 0.046.
  fit.cutoff_vs_pl_p = erfc_approx(std::sqrt(fit.cutoff_vs_pl_LR));
  fit.verdict = tail_verdict(fit);
  return fit;
}

std::string tail_verdict(TailFit const& fit) {
  std::string_view first = "power law and log-normal cannot be told apart";
  // A NaN p fails both comparisons and leaves the undecided wording in place.
  if (fit.pl_vs_lognormal_p < 0.1 && fit.pl_vs_lognormal_R < 0) first = "log-normal fits the tail better than a power law";
  else if (fit.pl_vs_lognormal_p < 0.1 && fit.pl_vs_lognormal_R > 0) first = "a power law fits the tail better than a log-normal";
  std::string_view const second =
      fit.cutoff_vs_pl_p < 0.1 ? "an exponential cutoff improves the power law" : "no evidence of a cutoff";
  double const share = fit.n > 0 ? 100.0 * static_cast<double>(fit.tail_n) / static_cast<double>(fit.n) : 0.0;
  return fmt::format("{}; {} (tail x \u2265 {} holds {:.1f}% of the data, \u03b1 = {:.2f}).", first, second,
                     store::float_cell_text(fit.xmin), share, fit.alpha);
}

}  // namespace orbel::analysis
