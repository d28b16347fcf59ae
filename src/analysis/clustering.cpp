// Clustering reads the view's projection once: degrees and coefficients are
// per-node parallel passes writing their own slots, triangles come from the
// degree-ordered kernel, and the view-wide sums run in id order so the
// statistics do not depend on the thread count.

#include "analysis/clustering.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <tbb/parallel_reduce.h>

#include "analysis/distance_runs.hpp"
#include "analysis/leiden_runs.hpp"
#include "analysis/params.hpp"
#include "analysis/triangles.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// Measures how often the neighbours of a node are linked to each other, per node and for the whole
// view. run_clustering builds one symmetric adjacency, then fills degrees and triangle counts,
// which both the coefficients and the view-wide totals draw on. The weighted form also needs the
// largest tie weight in view before its pass can start, and finds its triangles again by merging
// rows, because it needs the weights of all three sides. Nodes outside the view get a NaN
// coefficient, which the averaging step skips.
constexpr std::size_t kNodeGrain = 4096;

// The projection's weights, read once per piece; null without a weight role.
float const* entry_weights(SymmetricCsr const& csr) { return csr.w ? csr.w->data() : nullptr; }

// A missing or NaN weight falls back to the entry's `mult`, so an unweighted tie still takes part
// in the weighted coefficient.
double entry_weight(float const* weights, SymmetricCsr const& csr, std::uint64_t p) {
  if (weights) {
    float const w = weights[p];
    if (!std::isnan(w)) return static_cast<double>(w);
  }
  return static_cast<double>(csr.mult[p]);
}

}  // namespace

// Without a mask the row length is the answer; with one, neighbours outside the view must be left
// out, so a row of 5 with 2 masked gives 3. The coefficients divide by pairs of this degree, so it
// has to cover the same nodes as the triangle counts.
std::uint64_t simple_degree(GraphView const& view, SymmetricCsr const& csr, std::uint32_t v) {
  if (!view_node_in_scope(view, v)) return 0;
  if (!view.node_mask) return symmetric_degree(csr, v);
  std::uint64_t d = 0;
  for (std::uint32_t u : symmetric_row(csr, v)) d += view_node_in_scope(view, u) ? 1 : 0;
  return d;
}

double local_clustering(GraphView const& view, std::span<const std::uint64_t> degree,
                        std::span<const std::uint64_t> triangles, std::uint32_t v) {
  if (!view_node_in_scope(view, v)) return std::numeric_limits<double>::quiet_NaN();
  auto const d = degree[v];
  // Below two neighbours there is no pair, and d * (d - 1) would be a zero divisor.
  if (d < 2) return 0.0;
  // Triangles over the d(d − 1)/2 possible pairs: 4 neighbours and 3 triangles give 6/12 = 0.5.
  return 2.0 * static_cast<double>(triangles[v]) / static_cast<double>(d * (d - 1));
}

// Takes the largest weight over ties with both ends in view. The search starts from 0.0, so a view
// without ties returns 0, which onnela_clustering tests before dividing by it. A maximum does not
// depend on how the range is split among threads.
double max_tie_strength(GraphView const& view, SymmetricCsr const& csr) {
  auto const n = csr.node_count();
  core::init_global_pool();
  core::CarriedReads const reads;
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, n, kNodeGrain), 0.0,
      [&](tbb::blocked_range<std::size_t> const& r, double best) {
        return reads.run([&] {
        float const* const weights = entry_weights(csr);
        for (std::size_t v = r.begin(); v < r.end(); ++v) {
          if (!view_node_in_scope(view, static_cast<std::uint32_t>(v))) continue;
          for (std::uint64_t p = csr.off[v]; p < csr.off[v + 1]; ++p) {
            if (!view_node_in_scope(view, csr.nbr[p])) continue;
            // fmax ignores a NaN operand, so NaN never becomes the maximum.
            best = std::fmax(best, entry_weight(weights, csr, p));
          }
        }
        return best;
        });
      },
      [](double a, double b) { return std::fmax(a, b); });
}

// Sums, over the triangles at v, the cube root of the product of the three weights, each divided
// by h. With h = 8, weights 8, 8 and 1 give the cube root of 0.125, which is 0.5; if v has just
// these two neighbours the result is 2 × 0.5 / 2 = 0.5. `degree` must hold in-view degrees, as
// simple_degree counts them.
double onnela_clustering(GraphView const& view, SymmetricCsr const& csr, std::span<const std::uint64_t> degree,
                         double h, std::uint32_t v) {
  if (!view_node_in_scope(view, v)) return std::numeric_limits<double>::quiet_NaN();
  auto const d = degree[v];
  if (d < 2 || symmetric_degree(csr, v) == 0) return 0.0;
  auto const vlo = csr.off[v], vhi = csr.off[v + 1];
  float const* const weights = entry_weights(csr);
  double sum = 0;
  for (std::uint64_t pj = vlo; pj < vhi; ++pj) {
    std::uint32_t const j = csr.nbr[pj];
    if (!view_node_in_scope(view, j)) continue;
    // Merge v's row with j's row; each triangle once, for the pair j < e.
    std::uint64_t pe = vlo, qe = csr.off[j];
    std::uint64_t const jhi = csr.off[j + 1];
    // Relies on both rows being sorted by node number: the smaller side can advance because its
    // node cannot turn up later in the other row.
    while (pe < vhi && qe < jhi) {
      std::uint32_t const a = csr.nbr[pe], b = csr.nbr[qe];
      if (a < b) {
        ++pe;
      } else if (b < a) {
        ++qe;
      } else {
        // A match closes a triangle whose sides are the entries pj (v to j), pe (v to a) and qe (j
        // to a).
        if (j < a && view_node_in_scope(view, a) && h > 0) {
          double const value = (entry_weight(weights, csr, pj) / h) * (entry_weight(weights, csr, pe) / h) *
                               (entry_weight(weights, csr, qe) / h);
          sum += std::cbrt(value);
        }
        ++pe;
        ++qe;
      }
    }
  }
  return 2.0 * sum / static_cast<double>(d * (d - 1));
}

core::Result<AnalysisResult> run_clustering(RunContext const& ctx) {
  auto const& view = ctx.view;
  bool const weighted = param_bool(ctx.params, "weighted");
  ORBEL_TRY_VOID(check_community_weights(view, weighted));
  core::set_progress_stage(ctx.job.progress, "triangles");
  auto const csr = build_symmetric_csr(view);
  auto const n = view.arrays.node_count;

  std::vector<std::uint64_t> degree(n, 0);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) degree[v] = simple_degree(view, csr, static_cast<std::uint32_t>(v));
  });
  auto triangles = node_triangle_counts(csr, view_node_filter(view));

  std::vector<double> coefficient(n, 0.0);
  // Must be final before the pass below, since every weighted coefficient is scaled by it.
  double const h = weighted ? max_tie_strength(view, csr) : 0.0;
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      auto const node = static_cast<std::uint32_t>(v);
      coefficient[v] = weighted ? onnela_clustering(view, csr, degree, h, node)
                                : local_clustering(view, degree, triangles, node);
    }
  });

  std::uint64_t in_view = 0;
  for (std::uint64_t v = 0; v < n; ++v) in_view += view_node_in_scope(view, static_cast<std::uint32_t>(v)) ? 1 : 0;
  double average = std::numeric_limits<double>::quiet_NaN();
  if (in_view > 0) {
    // Adding to -0.0 leaves the first term exactly as it is, even a negative zero, which 0.0 would
    // turn positive.
    double sum = -0.0;
    for (double c : coefficient)
      if (!std::isnan(c)) sum += c;
    // Divides by all nodes in view, so those with fewer than two neighbours pull the average down
    // with their 0.
    average = sum / static_cast<double>(in_view);
  }
  std::uint64_t triangle_sum = 0, wedges = 0;
  for (std::uint64_t v = 0; v < n; ++v) {
    triangle_sum += triangles[v];
    // A node of degree d is the centre of d(d − 1)/2 wedges; the test for 0 keeps the unsigned d -
    // 1 from wrapping.
    wedges += degree[v] * (degree[v] == 0 ? 0 : degree[v] - 1) / 2;
  }
  // Each triangle was counted once at each of its three corners.
  auto const triangle_count = static_cast<double>(triangle_sum / 3);
  // A triangle with one extra node hanging off it has degrees 3, 2, 2 and 1, so 3 + 1 + 1 = 5
  // wedges and a transitivity of 3/5 = 0.6.
  double const transitivity = wedges > 0 ? 3.0 * triangle_count / static_cast<double>(wedges) : 0.0;

  auto result = new_analysis_result("clustering",
                                    weighted ? "Onnela weighted clustering (sorted-row intersection)"
                                             : "triangle counts by degree-ordered intersection",
                                    "undirected simple projection (loops and parallel edges ignored)");
  add_result_column(result, "clustering", ColumnEntity::Node, column_kind::Numeric{},
                    weighted ? "weighted local clustering coefficient (0 below two neighbours)"
                             : "share of the node's neighbour pairs that are linked (0 below two neighbours)",
                    ColumnValues(std::move(coefficient)));
  // The counts are moved away here, so the sums over them have to be done by now.
  add_result_column(result, "triangles", ColumnEntity::Node, column_kind::Numeric{}, "triangles through the node",
                    ColumnValues(std::move(triangles)));
  result = with_stat(std::move(result), "average_clustering", average);
  result = with_stat(std::move(result), "transitivity", transitivity);
  result = with_stat(std::move(result), "triangles", triangle_count);
  return result;
}

}  // namespace orbel::analysis
