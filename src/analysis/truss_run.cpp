// The "truss" run: truss numbers per dataset edge and node, the histogram
// table and the stats, on the view's symmetric projection.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/leiden_runs.hpp"
#include "analysis/triangle_runs.hpp"
#include "analysis/triangles.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kEdgeGrain = 1 << 14;
// Supports, truss numbers (4 bytes each), the peel's two flag bytes and
// room for its frontier lists.
constexpr std::uint64_t kBytesPerOrientedEdge = 14;

}  // namespace

// The oriented edge is the common unit: supports and truss numbers are arrays indexed by its
// position p. Dataset rows are mapped onto those positions only after the peel, so parallel and
// reversed rows of one pair share a single result.
core::Result<AnalysisResult> run_truss(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const& cell = ctx.job.progress;
  core::set_progress_stage(cell, "orient by degree");
  auto const csr = build_symmetric_csr(view);
  auto const graph = orient_by_degree(csr, view_node_filter(view));
  auto const m = graph.edge_count();
  // m is known only once the orientation exists, so the budget is asked here, before the per-edge
  // arrays are built; a million oriented edges ask for 14,000,000 bytes.
  ORBEL_TRY(auto const reservation, core::reserve_memory(ctx.budget, kBytesPerOrientedEdge * m, "k-truss supports"));

  core::set_progress_stage(cell, "triangle supports", m, "edges");
  auto supports = count_triangle_supports(graph);
  // Summed before the peel because truss_peel decrements the supports in place; afterwards the
  // triangle total could no longer be recovered from them.
  std::uint64_t support_sum = 0;
  for (auto s : supports) support_sum += s;
  core::set_progress_done(cell, m);

  core::set_progress_stage(cell, "peel (PKT)", m, "edges");
  ORBEL_TRY(auto const truss, truss_peel(csr, graph, supports, ctx.job.cancel.get()));
  core::set_progress_done(cell, m);

  auto const& arrays = view.arrays;
  // -1 stays in each row the loop skips, which keeps it apart from real truss numbers, as those
  // start at 2.
  std::vector<std::int64_t> edge_truss(arrays.edge_count, -1);
  // Each row writes only its own slot and the graph is only read, so the pieces need no lock.
  core::parallel_for(0, arrays.edge_count, kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) {
      auto const s = arrays.src[e], t = arrays.dst[e];
      if (s == t || !view_edge_visible(view, static_cast<std::uint32_t>(e))) continue;
      if (auto p = find_oriented_edge(graph, csr, s, t)) edge_truss[e] = truss[*p];
    }
  });
  std::vector<std::int64_t> node_truss(arrays.node_count, -1);
  std::uint32_t max_truss = 0;
  // A pair is stored once, in its lower-ranked end's row, so both ends must be raised here; a node
  // on edges of truss 2 and 4 ends at 4.
  for (std::uint64_t p = 0; p < m; ++p) {
    std::int64_t const k = truss[p];
    node_truss[graph.sources[p]] = std::max(node_truss[graph.sources[p]], k);
    node_truss[graph.targets[p]] = std::max(node_truss[graph.targets[p]], k);
    max_truss = std::max(max_truss, truss[p]);
  }
  // Without edges max_truss is 0 and this is a single zero slot, so at_k[max_truss] stays in
  // range.
  std::vector<std::uint64_t> at_k(std::size_t{max_truss} + 1, 0);
  for (auto k : truss) ++at_k[k];
  std::uint64_t const max_nodes = static_cast<std::uint64_t>(
      std::count(node_truss.begin(), node_truss.end(), std::int64_t{max_truss}));

  auto result = new_analysis_result("truss", "k-truss (degree-ordered supports, PKT parallel peeling)",
                                    "symmetric projection (distinct neighbours)");
  add_result_column(result, "truss", ColumnEntity::Edge, column_kind::Numeric{},
                    "truss number of the edge's undirected pair (-1: loop or outside the view)",
                    ColumnValues(std::move(edge_truss)));
  add_result_column(result, "node_truss", ColumnEntity::Node, column_kind::Numeric{},
                    "highest truss number among the node's edges (-1: no edges)", ColumnValues(std::move(node_truss)));
  result = with_stat(std::move(result), "max_truss", max_truss);
  result = with_stat(std::move(result), "max_truss_edges", static_cast<double>(m == 0 ? 0 : at_k[max_truss]));
  result = with_stat(std::move(result), "max_truss_nodes", static_cast<double>(m == 0 ? 0 : max_nodes));
  result = with_stat(std::move(result), "triangles", static_cast<double>(support_sum / 3));

  Table table{"trusses", {"k", "edges_at_k", "edges_in_k_truss"}, {}};
  if (max_truss >= 2) {
    // The extra last slot stays 0 so the running sum can read k + 1 at the top. A triangle with
    // one pendant edge has truss numbers 3, 3, 3, 2: at_k is {0, 0, 1, 3}, and the rows become (2,
    // 1, 4) and (3, 3, 3).
    std::vector<std::uint64_t> in_truss(at_k.size() + 1, 0);
    for (std::size_t k = at_k.size(); k-- > 0;) in_truss[k] = in_truss[k + 1] + at_k[k];
    for (std::uint32_t k = 2; k <= max_truss; ++k)
      table.rows.push_back({json::Value(std::uint64_t{k}), json::Value(at_k[k]), json::Value(in_truss[k])});
  }
  add_result_table(result, std::move(table));
  return result;
}

}  // namespace orbel::analysis
