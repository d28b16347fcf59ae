// The dataset side of the views and queries: the arrays of an opened bundle,
// and the dataset overloads, which run the bundle's one-time structural check
// before the first traversal so that the kernels index the mapped arrays
// without per-element checks.

#include "analysis/graph_arrays.hpp"

#include <algorithm>

#include "analysis/graph_view.hpp"
#include "analysis/interest.hpp"
#include "analysis/link_candidates.hpp"
#include "analysis/neighbour_rows.hpp"
#include "analysis/neighbourhood.hpp"
#include "analysis/shortest_path.hpp"
#include "analysis/temporal_reach.hpp"
#include "core/try.hpp"
#include "store/ids.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {

// Gathers the spans without checking the structure, so code that traverses rows goes through
// checked_arrays instead. The type names point into the dataset's manifest and, like the arrays,
// must not be used after the dataset is gone.
GraphArrays graph_arrays(store::Dataset const& dataset) {
  GraphArrays g;
  g.node_count = dataset.node_count();
  g.edge_count = dataset.edge_count();
  g.directed = dataset.directed();
  g.src = dataset.src();
  g.dst = dataset.dst();
  g.out_rows = dataset.out_rows();
  g.in_rows = dataset.in_rows();
  g.sym = dataset.sym();
  g.etype = dataset.etype();
  g.weight = dataset.weight();
  g.t0 = dataset.t0();
  g.t1 = dataset.t1();
  auto const& roles = dataset.manifest().edge_semantics;
  // Without a type role the optional stays empty, which build_edge_mask answers with a validation
  // error once edge types are selected.
  if (roles.type) g.type_names = std::span<const std::string>(roles.type->names);
  if (roles.weight) {
    auto const kind = roles.weight->kind;
    // Parallel edges of weight 2 and 5 merge to 2 for a distance or cost, and to 7 for other
    // kinds. Without a weight role the default Sum stays.
    bool const min_rule = kind == store::WeightKind::Distance || kind == store::WeightKind::Cost;
    g.weight_merge = min_rule ? WeightMerge::Min : WeightMerge::Sum;
  }
  // A dataset with no time role is not marked approximate; one whose role has any semantics but
  // Event is.
  g.approximate_times = roles.time && roles.time->semantics != store::TimeSemantics::Event;
  return g;
}

namespace {

// Node a before node b by their IDs (integers by value, texts byte-wise).
NodeLess id_less(store::Dataset const& dataset) {
  // The closure holds a pointer to the dataset's ID column, so it must not outlive the dataset.
  // Two nodes with equal IDs compare as neither before the other.
  return [ids = &dataset.node_id_column()](std::uint32_t a, std::uint32_t b) {
    return store::compare_ids(store::external_id_at(*ids, a), store::external_id_at(*ids, b)) < 0;
  };
}

// The structural check, then the arrays.
core::Result<GraphArrays> checked_arrays(store::Dataset const& dataset) {
  // A failed check returns its error before any array is handed out, so no caller below starts a
  // traversal on a bundle that did not pass.
  if (auto ok = dataset.check_structure(); !ok) return std::unexpected(ok.error());
  return graph_arrays(dataset);
}

}  // namespace

core::Result<std::optional<BitSet>> build_edge_mask(EdgeSelector const& selection, store::Dataset const& dataset) {
  // The mask reads only role arrays, whose lengths the open already checked.
  return build_edge_mask(selection, graph_arrays(dataset));
}

core::Result<GraphView> build_full_view(store::Dataset const& dataset, EdgeSelector selection) {
  ORBEL_TRY(GraphArrays arrays, checked_arrays(dataset));
  ORBEL_TRY(GraphView view, build_full_view(arrays, std::move(selection)));
  // The overload for plain arrays leaves this pointer null. It is borrowed, so the dataset must
  // outlive the view.
  view.dataset = &dataset;
  return view;
}

core::Result<NeighbourRows> dataset_neighbour_rows(store::Dataset const& dataset, std::uint32_t node,
                                                   Direction direction) {
  ORBEL_TRY(GraphArrays arrays, checked_arrays(dataset));
  return dataset_neighbour_rows(arrays, node, direction);
}

// A directed page is cut straight from the row. An undirected one needs the node's whole list
// first, because which entries fall on a page is known only after sorting by ID; each page
// therefore costs a fetch and sort of all the node's entries.
core::Result<NeighbourPage> neighbour_page(store::Dataset const& dataset, std::uint32_t node, Direction direction,
                                           std::uint64_t offset, std::uint64_t limit) {
  ORBEL_TRY(GraphArrays arrays, checked_arrays(dataset));
  if (arrays.directed) return neighbour_page(arrays, node, direction, offset, limit);
  // Undirected, an edge sits in the out-row or the in-row of a node by the
  // file's column order only: the one list goes by the neighbours' IDs
  // (parallel edges by edge row), whatever the file's order.
  ORBEL_TRY(NeighbourPage whole, neighbour_page(arrays, node, Direction::Both, 0, ~std::uint64_t{0}));
  auto const before = id_less(dataset);
  std::ranges::stable_sort(whole.entries, [&](NeighbourEntry const& a, NeighbourEntry const& b) {
    return a.neighbour != b.neighbour ? before(a.neighbour, b.neighbour) : a.edge < b.edge;
  });
  NeighbourPage page;
  // The total is that of the whole list, not of the page, and it is set even when the offset lies
  // past the end and the page stays empty.
  page.total = whole.total;
  page.offset = offset;
  if (offset < whole.entries.size()) {
    auto const first = whole.entries.begin() + static_cast<std::ptrdiff_t>(offset);
    // The limit is cut to what remains before the signed cast, so a huge limit cannot run past the
    // end. With 10 entries, offset 8 and limit 5, the page holds entries 8 and 9.
    page.entries.assign(first, first + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(limit, whole.entries.size() - offset)));
  }
  return page;
}

core::Result<Neighbourhood> reach_within_hops(store::Dataset const& dataset, std::span<const std::uint32_t> seeds,
                                              Direction direction, std::uint32_t max_hops, std::uint64_t node_cap,
                                              std::uint64_t edge_cap) {
  ORBEL_TRY(GraphArrays arrays, checked_arrays(dataset));
  return reach_within_hops(arrays, seeds, direction, max_hops, node_cap, edge_cap);
}

core::Result<PathOutcome> shortest_path_bidirectional(store::Dataset const& dataset, std::uint32_t source,
                                                      std::uint32_t target, std::uint64_t budget) {
  ORBEL_TRY(GraphArrays arrays, checked_arrays(dataset));
  if (arrays.directed) return shortest_path_bidirectional(arrays, source, target, budget);
  // Undirected, the search also gets the ID comparison, so that its choices can go by node ID
  // rather than by the file's numbering.
  return shortest_path_bidirectional(arrays, source, target, budget, id_less(dataset));
}

core::Result<LinkCandidates> two_hop_candidates(store::Dataset const& dataset, std::uint32_t node, std::uint64_t k,
                                                std::uint64_t work_budget) {
  ORBEL_TRY(GraphArrays arrays, checked_arrays(dataset));
  // The ID ranks are passed for directed datasets too; no branch on direction is made here.
  return two_hop_candidates(arrays, node, k, work_budget, store::undirected_id_ranks(dataset));
}

core::Result<InterestNeighbourhood> most_interesting_nearby(
    store::Dataset const& dataset, std::span<const std::uint32_t> seeds, Direction direction,
    std::uint32_t max_hops, std::uint64_t pick, std::span<const std::uint32_t> expanded,
    std::uint64_t per_expanded, std::function<double(std::uint32_t)> const& interest,
    std::function<bool(std::uint32_t)> const& bonus, DoiWeights weights, std::uint64_t node_cap,
    std::uint64_t edge_cap) {
  ORBEL_TRY(GraphArrays arrays, checked_arrays(dataset));
  return most_interesting_nearby(arrays, seeds, direction, max_hops, pick, expanded, per_expanded, interest, bonus,
                                 weights, node_cap, edge_cap, store::undirected_id_ranks(dataset));
}

// Undirected, ID order is applied twice: to the edges, through the comparison given to the
// traversal, and to the reached nodes, by the sort afterwards. Directed results are returned as
// the traversal lists them.
core::Result<TemporalReach> temporal_reach(store::Dataset const& dataset, std::span<const std::uint32_t> seeds,
                                           std::int64_t bound, bool forward) {
  ORBEL_TRY(GraphArrays arrays, checked_arrays(dataset));
  if (arrays.directed) return temporal_reach(arrays, seeds, bound, forward);
  auto const before = id_less(dataset);
  // Takes the two ends as edge_ends_shown gives them rather than straight from src and dst, so the
  // comparison below does not rest on the stored column order alone.
  auto const ends = [&](std::uint32_t e) { return store::edge_ends_shown(dataset, arrays.src[e], arrays.dst[e]); };
  ORBEL_TRY(TemporalReach reach, temporal_reach(arrays, seeds, bound, forward, [&](std::uint32_t a, std::uint32_t b) {
              auto const [a0, a1] = ends(a);
              auto const [b0, b1] = ends(b);
              if (a0 != b0) return before(a0, b0);
              if (a1 != b1) return before(a1, b1);
              // Parallel edges with the same ends fall back to the edge row, so two different
              // edges never tie.
              return a < b;
            }));
  // Nodes reached at one time by node ID.
  std::ranges::stable_sort(reach.reached, [&](ReachedNode const& a, ReachedNode const& b) {
    // Forward lists the earliest time first, backward the latest: times 9 and 5 come out as 5, 9
    // forward and 9, 5 backward. Within one time, nodes ascend by ID in both directions.
    if (a.time != b.time) return forward ? a.time < b.time : a.time > b.time;
    return before(a.node, b.node);
  });
  return reach;
}

}  // namespace orbel::analysis
