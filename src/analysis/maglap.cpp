// The magnetic Laplacian prototype. The view's arcs are counted per
// unordered pair by sorting, which gives each row's entries already in
// column order; the matrix is applied row by row without forming L_q. The
// lowest eigenpairs of L_q are the highest of c·I − L_q (c = 2·max degree +
// 1 makes the shift positive definite), found by Lanczos with full
// reorthogonalisation and a cyclic Jacobi solve of the small tridiagonal
// matrix. Inner products add fixed chunks in chunk order, so the vectors are
// identical for any thread count.

#include "analysis/maglap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/id_order.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/spectral_numerics.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kRowGrain = 1 << 10;
constexpr double kTwoPi = 6.283185307179586;

using Complex = std::complex<double>;

// Σ conj(u_i)·w_i in fixed chunks.
Complex inner(std::span<const Complex> u, std::span<const Complex> w) {
  return chunked_sum(std::min(u.size(), w.size()), Complex(-0.0, -0.0),
                     [&](std::size_t i) { return std::conj(u[i]) * w[i]; });
}

double norm(std::span<const Complex> w) { return std::sqrt(inner(w, w).real()); }

template <class F>
void for_each_entry(std::size_t n, F&& f) {
  core::parallel_for(0, n, kRowGrain * 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) f(i);
  });
}

void scale(std::span<Complex> w, double factor) {
  for_each_entry(w.size(), [&](std::size_t i) { w[i] *= factor; });
}

__extension__ using Wide = unsigned __int128;

std::uint64_t saturating(Wide v) {
  return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(v);
}

}  // namespace

std::vector<std::uint32_t> active_node_ids(GraphView const& view) {
  std::vector<std::uint32_t> out;
  for (std::uint64_t v = 0; v < view.arrays.node_count; ++v) {
    if (view_node_in_scope(view, static_cast<std::uint32_t>(v))) out.push_back(static_cast<std::uint32_t>(v));
  }
  return out;
}

std::vector<Arc> collect_arcs(GraphView const& view, std::span<const std::uint32_t> active,
                              std::span<const std::int32_t> local) {
  std::vector<Arc> arcs;
  for (auto u : active) {
    for (auto walk = view_out_neighbours(view, u); auto step = walk.next();) {
      if (local[step->node] >= 0) {
        arcs.emplace_back(static_cast<std::uint32_t>(local[u]), static_cast<std::uint32_t>(local[step->node]));
      }
    }
  }
  return arcs;
}

MagneticLaplacian build_magnetic_laplacian(std::uint64_t n, std::span<const Arc> arcs, double q) {
  // Key: (low, high) of the pair, and the lowest bit 1 for an arc high → low.
  std::vector<std::uint64_t> keys;
  keys.reserve(arcs.size());
  for (auto [u, v] : arcs) {
    if (u == v) continue;
    std::uint64_t const lo = std::min(u, v), hi = std::max(u, v);
    keys.push_back((((lo << 32) | hi) << 1) | (u > v ? 1u : 0u));
  }
  core::parallel_sort(keys.begin(), keys.end());

  MagneticLaplacian l;
  l.n = n;
  l.degree.assign(n, 0.0);
  l.offsets.assign(n + 1, 0);
  struct Pair {
    std::uint32_t lo, hi;
    double forward, backward;  // arcs lo → hi, hi → lo
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < keys.size();) {
    std::uint64_t const pair = keys[i] >> 1;
    Pair p{static_cast<std::uint32_t>(pair >> 32), static_cast<std::uint32_t>(pair & 0xffffffffu), 0, 0};
    for (; i < keys.size() && (keys[i] >> 1) == pair; ++i) (keys[i] & 1 ? p.backward : p.forward) += 1;
    pairs.push_back(p);
    ++l.offsets[p.lo + 1];
    ++l.offsets[p.hi + 1];
  }
  for (std::uint64_t i = 0; i < n; ++i) l.offsets[i + 1] += l.offsets[i];
  l.column.resize(l.offsets[n]);
  l.value.resize(l.offsets[n]);
  // Pairs come ordered by (lo, hi), so every row fills in ascending column
  // order: first the partners below it, then those above.
  std::vector<std::uint64_t> fill(l.offsets.begin(), l.offsets.end() - 1);
  // A phase k·2πq depends on q only modulo 1 for the integer k; q − round(q)
  // is exact, where 2π·q itself overflows or loses every digit of the
  // phase for a large q.
  double const theta = kTwoPi * (q - std::round(q));
  for (auto const& p : pairs) {
    double const s = (p.forward + p.backward) * 0.5;
    double const phi = (p.forward - p.backward) * theta;
    Complex const h(s * std::cos(phi), s * std::sin(phi));
    l.column[fill[p.lo]] = p.hi;
    l.value[fill[p.lo]++] = h;
    l.column[fill[p.hi]] = p.lo;
    l.value[fill[p.hi]++] = std::conj(h);
    l.degree[p.lo] += s;
    l.degree[p.hi] += s;
  }
  return l;
}

Complex magnetic_shifted_row(MagneticLaplacian const& l, double c, std::span<const Complex> v, std::uint64_t i) {
  Complex sum = (c - l.degree[i]) * v[i];
  for (std::uint64_t k = l.offsets[i]; k < l.offsets[i + 1]; ++k) sum += l.value[k] * v[l.column[k]];
  return sum;
}

ComplexVector random_complex_start(core::Xoshiro256& generator, std::uint64_t n) {
  ComplexVector v(n);
  for (auto& e : v) {
    double const re = generator.unit() - 0.5;
    double const im = generator.unit() - 0.5;
    e = Complex(re, im);
  }
  scale(v, 1.0 / norm(v));
  return v;
}

core::Result<std::vector<Eigenpair>> complex_lanczos_lowest(MagneticLaplacian const& l, std::uint64_t k,
                                                            std::uint64_t steps, std::uint64_t seed,
                                                            core::CancelFlag const* cancel) {
  std::uint64_t const n = l.n;
  double max_degree = 0;
  for (double d : l.degree) {
    if (d > max_degree) max_degree = d;
  }
  double const c = n == 0 ? 1.0 : 2 * max_degree + 1;
  core::Xoshiro256 generator(seed);
  std::vector<ComplexVector> basis;
  basis.push_back(random_complex_start(generator, n));
  std::vector<double> alpha, beta;
  std::uint64_t const s = std::min(n, steps);
  ComplexVector w(n);
  for (std::uint64_t t = 0; t < s; ++t) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    auto const& v = basis[t];
    core::parallel_for(0, n, kRowGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) w[i] = magnetic_shifted_row(l, c, v, i);
    });
    alpha.push_back(inner(v, w).real());
    for (int pass = 0; pass < 2; ++pass) {
      for (auto const& u : basis) {
        Complex const a = inner(u, w);
        for_each_entry(n, [&](std::size_t i) { w[i] -= a * u[i]; });
      }
    }
    double const b = norm(w);
    if (b < 1e-10 || t + 1 == s) break;
    beta.push_back(b);
    scale(w, 1.0 / b);
    basis.push_back(w);
  }

  std::size_t const found = alpha.size();
  std::vector<Eigenpair> out;
  if (found == 0) return out;
  auto tri = tridiagonal_matrix(alpha, beta);
  auto q = DenseMatrix::identity(found);
  jacobi_eigen(tri, q, 1e-22);
  std::vector<double> lambda(found);
  for (std::size_t i = 0; i < found; ++i) lambda[i] = c - tri.at(i, i);
  std::vector<std::size_t> order(found);
  for (std::size_t i = 0; i < found; ++i) order[i] = i;
  sort_eigen_indices(order, lambda);
  std::size_t const take = static_cast<std::size_t>(std::min<std::uint64_t>(k, found));
  for (std::size_t r = 0; r < take; ++r) {
    std::size_t const p = order[r];
    Eigenpair pair{lambda[p], ComplexVector(n)};
    for_each_entry(n, [&](std::size_t i) {
      Complex sum(0, 0);
      for (std::size_t j = 0; j < found; ++j) sum += q.at(j, p) * basis[j][i];
      pair.vector[i] = sum;
    });
    out.push_back(std::move(pair));
  }
  return out;
}

std::uint64_t maglap_reservation_bytes(std::uint64_t n, std::uint64_t k, std::uint64_t steps,
                                       std::uint64_t dataset_nodes) {
  Wide const s = std::min(n, steps);
  Wide const pairs = std::min<Wide>(k, s);
  return saturating((s + pairs + 1) * n * 16 + 2 * s * s * 8 + pairs * dataset_nodes * 24);
}

core::Result<AnalysisResult> run_maglap(RunContext const& ctx) {
  auto const& view = ctx.view;
  std::uint64_t const big_n = view.arrays.node_count;
  // Local positions in node-ID order: the start vector and every sum then
  // run in an order the file does not set, directed data included.
  auto const active = [&] {
    auto ids = active_node_ids(view);
    auto const rank = node_id_order(view).rank;
    std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
    return ids;
  }();
  std::uint64_t const n = active.size();
  if (n > kMaglapMaxNodes) {
    return std::unexpected(core::CoreError::validation(fmt::format(
        "the magnetic Laplacian prototype takes up to 100 000 nodes; this view has {} (scope it)", n)));
  }
  std::vector<std::int32_t> local(big_n, -1);
  for (std::size_t i = 0; i < active.size(); ++i) local[active[i]] = static_cast<std::int32_t>(i);
  auto const arcs = collect_arcs(view, active, local);

  core::set_progress_stage(ctx.job.progress, "magnetic Laplacian");
  auto const laplacian = build_magnetic_laplacian(n, arcs, param_f64(ctx.params, "q"));
  std::uint64_t const steps = param_u64(ctx.params, "steps").value_or(0);
  core::set_progress_stage(ctx.job.progress, "Lanczos", steps, "steps");
  std::uint64_t const asked_k = param_u64(ctx.params, "eigenvectors").value_or(0);
  std::uint64_t const k = std::max<std::uint64_t>(asked_k, 1);
  std::uint64_t const seed = param_u64(ctx.params, "seed").value_or(0);
  // A large `steps` would otherwise fill memory with basis vectors.
  ORBEL_TRY(auto reservation, core::reserve_memory(ctx.budget, maglap_reservation_bytes(n, k, steps, big_n),
                                                   "magnetic Laplacian basis"));
  ORBEL_TRY(auto pairs, complex_lanczos_lowest(laplacian, k, steps, seed, ctx.job.cancel.get()));

  // Coordinates that are no numbers are never stored as a completed result.
  for (auto const& pair : pairs) {
    bool const finite = std::isfinite(pair.lambda) && std::all_of(pair.vector.begin(), pair.vector.end(), [](Complex z) {
                          return std::isfinite(z.real()) && std::isfinite(z.imag());
                        });
    if (!finite)
      return std::unexpected(core::CoreError::validation(
          "the magnetic Laplacian's eigenpairs are not finite numbers on this view (its degrees overflow a double)"));
  }
  auto result = new_analysis_result("maglap", "Lanczos (full reorthogonalisation) on c·I − L_q",
                                    "magnetic Laplacian of the symmetrised graph with direction phases");
  double const nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::vector<double> re(big_n, nan), im(big_n, nan), phase(big_n, nan);
    auto const& vec = pairs[i].vector;
    for_each_entry(active.size(), [&](std::size_t j) {
      re[active[j]] = vec[j].real();
      im[active[j]] = vec[j].imag();
      phase[active[j]] = std::atan2(vec[j].imag(), vec[j].real());
    });
    add_result_column(result, fmt::format("re{}", i), ColumnEntity::Node, column_kind::Numeric{},
                      "real part of the eigenvector", ColumnValues(std::move(re)));
    add_result_column(result, fmt::format("im{}", i), ColumnEntity::Node, column_kind::Numeric{},
                      "imaginary part of the eigenvector", ColumnValues(std::move(im)));
    add_result_column(result, fmt::format("phase{}", i), ColumnEntity::Node, column_kind::Numeric{},
                      "phase of the eigenvector entry (radians): advances along edge direction",
                      ColumnValues(std::move(phase)));
    result = with_stat(std::move(result), fmt::format("eigenvalue{}", i), pairs[i].lambda);
  }
  result = with_stat(std::move(result), "nodes", static_cast<double>(n));
  result = with_stat(std::move(result), "arcs", static_cast<double>(arcs.size()));
  // Lanczos takes at most one step per node; a count the user chose that
  // is cut to it is said (the default is cut on any view this small).
  if (steps > n && steps != kMaglapDefaultSteps)
    add_summary_note(result.meta.summary,
                     fmt::format("`steps={}` is more than the {} nodes in view: Lanczos took {} steps", steps, n, n));
  // Lanczos finds at most as many eigenpairs as it takes steps.
  if (pairs.size() < k)
    add_summary_note(result.meta.summary,
                     fmt::format("`eigenvectors={}` asks for more eigenpairs than {} Lanczos steps found: ran with {}",
                                 asked_k, steps, pairs.size()));
  return result;
}

}  // namespace orbel::analysis
