// Eigenvector centrality by one of two solvers that stop on the same
// residual test: restarted Lanczos with full reorthogonalisation (undirected
// datasets, when the memory budget admits its basis of at most 32 vectors),
// or power iteration on A + I (directed datasets and the fallback; the shift
// keeps bipartite graphs from oscillating). Every product is in pull form
// and every reduction adds fixed chunks in chunk order, so the scores are
// bit-identical for any thread count. After the solve, conditions under
// which the scores mislead are recorded as caveats.

#include "analysis/eigenvector.hpp"

#include <cmath>
#include <deque>
#include <limits>

#include <fmt/format.h>

#include "analysis/components.hpp"
#include "analysis/exponent_text.hpp"
#include "analysis/rank_helpers.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/result.hpp"
#include "analysis/spectral_numerics.hpp"
#include "analysis/tie_strengths.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 1 << 12;
constexpr std::size_t kMaxBasis = 32;
// How many row entries ahead the product asks for a neighbour's score.
constexpr std::uint64_t kAhead = 32;

using Weights = std::optional<std::vector<double>>;

struct Solve {
  std::vector<double> x;
  double lambda = 0;
  double residual = std::numeric_limits<double>::infinity();
  std::uint32_t products = 0;
  bool converged = false;
};

// y = A·x over pieces of about equal edge counts (hubs can hold a large
// share of the edges). Over a view without masks the rows are read directly;
// the terms and their order are those of adjacency_product, so the bits are
// the same.
void multiply(GraphView const& view, Weights const& weights, std::span<const double> x, std::span<double> y) {
  bool const undirected = !view.arrays.directed;
  auto const pieces = edge_balanced_pieces(view.arrays, true, undirected);
  bool const unmasked = !view.edge_mask && !view.node_mask;
  std::uint64_t const in_end = view.arrays.in_rows.nbr.size(), out_end = view.arrays.out_rows.nbr.size();
  core::parallel_for(0, pieces.size() - 1, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = pieces[first]; i < pieces[last]; ++i) {
      auto const a = static_cast<std::uint32_t>(i);
      if (!unmasked) {
        y[i] = adjacency_product(view, weights, x, a);
        continue;
      }
      double sum = 0;
      auto const& in = view.arrays.in_rows;
      auto const& out = view.arrays.out_rows;
      if (weights) {
        auto const& w = *weights;
        for (auto k = in.off[a]; k < in.off[a + 1]; ++k) sum += w[in.eid[k]] * x[in.nbr[k]];
        if (undirected) {
          for (auto k = out.off[a]; k < out.off[a + 1]; ++k) {
            if (out.nbr[k] != a) sum += w[out.eid[k]] * x[out.nbr[k]];
          }
        }
      } else {
        // 1 · x[u] is x[u]: the unweighted terms are the scores themselves.
        for (auto k = in.off[a]; k < in.off[a + 1]; ++k) {
          if (k + kAhead < in_end) __builtin_prefetch(&x[in.nbr[k + kAhead]]);
          sum += x[in.nbr[k]];
        }
        if (undirected) {
          for (auto k = out.off[a]; k < out.off[a + 1]; ++k) {
            if (k + kAhead < out_end) __builtin_prefetch(&x[out.nbr[k + kAhead]]);
            if (out.nbr[k] != a) sum += x[out.nbr[k]];
          }
        }
      }
      y[i] = sum;
    }
  });
}

template <class F>
void for_each_entry(std::size_t n, F&& f) {
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) f(i);
  });
}

// Divides by the L2 norm; skipped when the squared norm is not above 0.
void normalise(std::span<double> x) {
  double const sq = chunked_dot(x, x);
  if (!(sq > 0)) return;
  double const norm = std::sqrt(sq);
  for_each_entry(x.size(), [&](std::size_t i) { x[i] /= norm; });
}

// The entry of largest magnitude (the first on ties) made non-negative.
void apply_sign_rule(std::span<double> x) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
  }
  if (!x.empty() && x[best] < 0) for_each_entry(x.size(), [&](std::size_t i) { x[i] = -x[i]; });
}

std::string residual_message(std::uint32_t count, double r) {
  return fmt::format("iteration {}, residual {}", count, exponent_text(r, 3));
}

core::Result<Solve> power_iteration(GraphView const& view, Weights const& weights, std::vector<double> x,
                                    double threshold, std::uint32_t max_iterations, core::JobHandle const& job) {
  core::set_progress_stage(job.progress, "power iteration");
  Solve s;
  if (max_iterations == 0) {
    s.x = std::move(x);
    return s;
  }
  std::vector<double> y(x.size());
  while (true) {
    ORBEL_TRY_VOID(core::check_cancelled(job));
    multiply(view, weights, x, y);
    auto const rr = rayleigh_residual(y, x);
    s.lambda = rr.lambda;
    s.residual = rr.residual;
    ++s.products;
    core::set_progress_message(job.progress, residual_message(s.products, rr.residual));
    if (threshold > rr.residual) {
      s.converged = true;
      break;
    }
    for_each_entry(x.size(), [&](std::size_t i) { x[i] += y[i]; });
    normalise(x);
    if (s.products == max_iterations) break;
  }
  s.x = std::move(x);
  return s;
}

// w minus its projections on every basis vector, twice; returns w · w after.
// Each pass gathers the coefficients chunk by chunk and adds them in chunk
// order. The basis is the large read here, so the sweeps are fused: a
// chunk's first subtraction is followed at once by its dot products for the
// second pass, and its second subtraction by its share of w · w, while the
// chunk is still in cache (three sweeps over the basis instead of four, and
// none over w alone). The operations on each entry and the order of every
// sum are those of the unfused passes.
//
// Every sum here is a chain of dependent additions, so a loop that finishes
// one chain before starting the next waits on the adder's latency at each
// term. Within a chunk the work therefore goes in blocks of kBlock entries:
// a block's subtraction keeps kBlock running differences (one per entry,
// each adding its basis terms in basis order), and its dot products advance
// four basis vectors' running sums together over the block's entries in
// entry order. Each sum still takes the same terms in the same order, so
// the bits are those of one chain at a time, and the block of every basis
// vector is read from cache by the dot products that follow its
// subtraction.
double reorthogonalise(std::vector<double>& w, std::deque<std::vector<double>> const& basis) {
  constexpr std::size_t kBlock = 256;
  std::size_t const n = w.size(), k = basis.size(), chunks = reduction_chunks(n);
  std::vector<double> partial(chunks * k), square(chunks);
  std::vector<double> coefficient(k);
  std::vector<double const*> rows(k);
  for (std::size_t j = 0; j < k; ++j) rows[j] = basis[j].data();
  auto bounds = [&](std::size_t c) { return std::pair{c * kReductionChunk, std::min(n, (c + 1) * kReductionChunk)}; };
  // sums[j] += w[i] · basis[j][i] for i in [lo, hi), in increasing i.
  auto dots_block = [&](std::size_t lo, std::size_t hi, double* sums) {
    double const* wp = w.data();
    std::size_t j = 0;
    for (; j + 4 <= k; j += 4) {
      double s0 = sums[j], s1 = sums[j + 1], s2 = sums[j + 2], s3 = sums[j + 3];
      double const *b0 = rows[j], *b1 = rows[j + 1], *b2 = rows[j + 2], *b3 = rows[j + 3];
      for (std::size_t i = lo; i < hi; ++i) {
        double const wi = wp[i];
        s0 += wi * b0[i];
        s1 += wi * b1[i];
        s2 += wi * b2[i];
        s3 += wi * b3[i];
      }
      sums[j] = s0;
      sums[j + 1] = s1;
      sums[j + 2] = s2;
      sums[j + 3] = s3;
    }
    for (; j < k; ++j) {
      double s = sums[j];
      double const* b = rows[j];
      for (std::size_t i = lo; i < hi; ++i) s += wp[i] * b[i];
      sums[j] = s;
    }
  };
  // w[i] -= Σ_j coefficient[j] · basis[j][i], the sum from +0 in basis order.
  auto subtract_block = [&](std::size_t lo, std::size_t hi) {
    double sub[kBlock] = {};
    std::size_t const len = hi - lo;
    for (std::size_t j = 0; j < k; ++j) {
      double const cj = coefficient[j];
      double const* b = rows[j] + lo;
      for (std::size_t t = 0; t < len; ++t) sub[t] += cj * b[t];
    }
    for (std::size_t t = 0; t < len; ++t) w[lo + t] -= sub[t];
  };
  auto dots = [&](std::size_t c, bool subtract_first) {
    auto const [begin, end] = bounds(c);
    double* sums = partial.data() + c * k;
    std::fill(sums, sums + k, -0.0);
    for (std::size_t lo = begin; lo < end; lo += kBlock) {
      std::size_t const hi = std::min(end, lo + kBlock);
      if (subtract_first) subtract_block(lo, hi);
      dots_block(lo, hi, sums);
    }
  };
  auto gather = [&] {
    for (std::size_t j = 0; j < k; ++j) {
      double sum = -0.0;
      for (std::size_t c = 0; c < chunks; ++c) sum += partial[c * k + j];
      coefficient[j] = sum;
    }
  };
  auto each_chunk = [&](auto&& f) {
    core::parallel_for(0, chunks, 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t c = lo; c < hi; ++c) f(c);
    });
  };
  each_chunk([&](std::size_t c) { dots(c, false); });
  gather();
  each_chunk([&](std::size_t c) { dots(c, true); });
  gather();
  each_chunk([&](std::size_t c) {
    auto const [begin, end] = bounds(c);
    double sum = -0.0;
    for (std::size_t lo = begin; lo < end; lo += kBlock) {
      std::size_t const hi = std::min(end, lo + kBlock);
      subtract_block(lo, hi);
      for (std::size_t i = lo; i < hi; ++i) sum += w[i] * w[i];
    }
    square[c] = sum;
  });
  double total = -0.0;
  for (auto part : square) total += part;
  return total;
}

core::Result<Solve> restarted_lanczos(GraphView const& view, Weights const& weights, std::vector<double> x,
                                      double threshold, std::uint32_t max_iterations, std::size_t m,
                                      core::JobHandle const& job) {
  core::set_progress_stage(job.progress, "restarted Lanczos");
  ORBEL_TRY_VOID(core::check_cancelled(job));
  std::size_t const n = x.size();
  Solve s;
  std::uint64_t total = 0;
  std::vector<double> y(n);
  while (true) {
    multiply(view, weights, x, y);
    auto const rr = rayleigh_residual(y, x);
    s.lambda = rr.lambda;
    s.residual = rr.residual;
    std::uint64_t c = total + 1;
    s.products = static_cast<std::uint32_t>(std::min<std::uint64_t>(c, std::numeric_limits<std::uint32_t>::max()));
    core::set_progress_message(job.progress, residual_message(s.products, rr.residual));
    if (threshold > rr.residual) {
      s.converged = true;
      break;
    }
    if (c >= max_iterations) break;

    std::deque<std::vector<double>> basis;
    basis.push_back(x);
    std::vector<double> alpha, beta;
    total += m;
    std::vector<double> w = y;
    for (std::size_t j = 1;; ++j) {
      double const a = chunked_dot(w, basis[j - 1]);
      alpha.push_back(a);
      double const b = std::sqrt(reorthogonalise(w, basis));
      if (j == m) break;
      if (std::max(std::fabs(a), 1.0) * 1e-12 >= b || c >= max_iterations) {
        total = c;
        break;
      }
      beta.push_back(b);
      for_each_entry(n, [&](std::size_t i) { w[i] /= b; });
      basis.push_back(w);
      multiply(view, weights, basis.back(), w);
      ORBEL_TRY_VOID(core::check_cancelled(job));
      ++c;
    }

    auto t = tridiagonal_matrix(alpha, beta);
    auto q = DenseMatrix::identity(t.k);
    jacobi_eigen(t, q, 1e-30);
    // The largest Ritz value; on ties the later index.
    std::size_t p = 0;
    for (std::size_t i = 1; i < t.k; ++i) {
      if (total_order_key(t.at(i, i)) >= total_order_key(t.at(p, p))) p = i;
    }
    std::size_t const used = std::min(t.k, basis.size());
    for_each_entry(n, [&](std::size_t i) {
      double sum = 0;
      for (std::size_t j = 0; j < used; ++j) sum += q.at(j, p) * basis[j][i];
      x[i] = sum;
    });
    normalise(x);
    apply_sign_rule(x);
    ORBEL_TRY_VOID(core::check_cancelled(job));
  }
  s.x = std::move(x);
  return s;
}

// Two-colouring by breadth-first search over visible edges, direction ignored.
bool view_is_bipartite(GraphView const& view) {
  std::size_t const n = view.arrays.node_count;
  std::vector<std::uint8_t> colour(n, 2);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t start = 0; start < n; ++start) {
    if (!view_node_in_scope(view, start) || colour[start] != 2) continue;
    colour[start] = 0;
    queue.push_back(start);
    while (!queue.empty()) {
      auto const w = queue.front();
      queue.pop_front();
      for (auto walk : {view_out_neighbours(view, w), view_in_neighbours(view, w)}) {
        while (auto step = walk.next()) {
          auto const u = step->node;
          if (colour[u] == 2) {
            colour[u] = static_cast<std::uint8_t>(1 - colour[w]);
            queue.push_back(u);
          } else if (colour[u] == colour[w]) {
            return false;
          }
        }
      }
    }
  }
  return true;
}

std::uint64_t visible_edge_count(GraphView const& view) {
  if (!view.edge_mask && !view.node_mask) return view.arrays.edge_count;
  return static_cast<std::uint64_t>(chunked_sum(view.arrays.edge_count, [&](std::size_t e) {
    return view_edge_visible(view, static_cast<std::uint32_t>(e)) ? 1.0 : 0.0;
  }));
}

}  // namespace

double adjacency_product(GraphView const& view, Weights const& weights, std::span<const double> x, std::uint32_t a) {
  double sum = 0;
  for (auto walk = view_in_neighbours(view, a); auto step = walk.next();) sum += edge_weight(weights, step->edge) * x[step->node];
  if (!view.arrays.directed) {
    for (auto walk = view_out_neighbours(view, a); auto step = walk.next();) {
      if (step->node != a) sum += edge_weight(weights, step->edge) * x[step->node];
    }
  }
  return sum;
}

RayleighResidual rayleigh_residual(std::span<const double> y, std::span<const double> x) {
  double const lambda = chunked_dot(y, x);
  double const r = chunked_sum(std::min(x.size(), y.size()), [&](std::size_t i) { return std::fabs(y[i] - lambda * x[i]); });
  return {r / (std::fabs(lambda) + 1), lambda};
}

core::Result<AnalysisResult> run_eigenvector(RunContext const& ctx) {
  auto const& view = ctx.view;
  std::size_t const big_n = view.arrays.node_count;
  ORBEL_TRY(auto weights, load_tie_strengths(view, param_bool(ctx.params, "weighted")));
  if (weights) ORBEL_TRY_VOID(check_tie_strengths(view, *weights));
  std::uint64_t const n = view_node_count(view);
  double const tolerance = param_f64(ctx.params, "tolerance");
  auto const max_iterations = param_iteration_cap(ctx.params, "max_iterations");
  bool const directed = view.arrays.directed;

  auto x = active_node_indicator(view);
  normalise(x);
  std::uint64_t const n1 = std::max<std::uint64_t>(n, 1);
  double const threshold = tolerance * static_cast<double>(n1);
  std::size_t const m = static_cast<std::size_t>(std::min<std::uint64_t>(n1, kMaxBasis));

  Solve solve;
  bool lanczos = false;
  {
    core::MemoryReservation basis;
    if (!directed) {
      if (auto r = core::reserve_memory(ctx.budget, (m + 3) * big_n * sizeof(double), "Lanczos basis")) {
        basis = std::move(*r);
        lanczos = true;
      }
    }
    if (lanczos) {
      ORBEL_TRY(solve, restarted_lanczos(view, weights, std::move(x), threshold, max_iterations, m, ctx.job));
    } else {
      ORBEL_TRY(solve, power_iteration(view, weights, std::move(x), threshold, max_iterations, ctx.job));
    }
    apply_sign_rule(solve.x);
  }

  json::Value::Array caveats;
  ORBEL_TRY(auto components, weak_components(view, ctx.job.cancel.get()));
  std::uint64_t with_edges = 0;
  for (auto size : components.sizes) with_edges += size >= 2;
  if (with_edges > 1) {
    caveats.emplace_back(fmt::format(
        "disconnected ({} components with edges): only the component with the largest eigenvalue gets nonzero scores",
        with_edges));
  }
  if (directed) caveats.emplace_back("directed: nodes not reached from a strongly connected core get zero");
  if (n > 0 && std::fabs(solve.lambda) < 1e-9) {
    caveats.emplace_back("largest eigenvalue is 0 (no cycles): the scores are not meaningful");
  }
  if (view_is_bipartite(view) && visible_edge_count(view) > 0) {
    caveats.emplace_back("bipartite: −λ is also an eigenvalue; the positive one is reported");
  }
  if (!solve.converged) caveats.emplace_back(fmt::format("did not converge in {} matrix products", solve.products));

  auto& scores = solve.x;
  for_each_entry(big_n, [&](std::size_t v) {
    if (!view_node_in_scope(view, static_cast<std::uint32_t>(v))) scores[v] = std::numeric_limits<double>::quiet_NaN();
  });
  auto result = new_analysis_result(
      "eigenvector", lanczos ? "restarted Lanczos (L2-normalised, non-negative)" : "power iteration on A + I (L2-normalised)",
      directed ? "directed: in-edges (a node is central when central nodes point to it)" : "undirected");
  add_result_column(result, "eigenvector", ColumnEntity::Node, column_kind::Numeric{},
                    "eigenvector centrality (unit L2 norm over the nodes in view)", ColumnValues(std::move(scores)));
  result = with_stat(std::move(result), "eigenvalue", solve.lambda);
  result = with_stat(std::move(result), "matrix_products", static_cast<double>(solve.products));
  if (solve.converged) {
    result.meta.status = result_status::Completed{};
  } else {
    result.meta.status = result_status::NotConverged{solve.residual, solve.products};
  }
  json::Value summary;
  json_object_insert(summary, "caveats", json::Value(std::move(caveats)));
  json_object_insert(summary, "weights",
                     json::Value(std::string_view(weights ? "weight role (tie strength)" : "edge multiplicity")));
  result.meta.summary = std::move(summary);
  return result;
}

}  // namespace orbel::analysis
