/*
 * Builds layout graphs from a dataset's out-rows and in-rows, optionally restricted to chosen
 * nodes with local indices. The public builders meet in one routine that checks the selection, the
 * rows, the neighbours and the edge ids up front, because the row gathering afterwards runs in
 * parallel and indexes without checks. Reading both directions makes each kept edge appear in the
 * rows of both its ends. A separate path derives plain neighbour lists for a set of members from
 * the symmetric projection.
 */
#include "layout/graph_build.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::layout {

namespace {

// `nodes` maps local to dataset indices and `local_of` maps back, with -1 for a node left out.
// Choosing nodes 4 and 7 means local_of[4] = 0, local_of[7] = 1 and -1 elsewhere. Without
// `local_of`, dataset indices serve as local ones.
core::Status check_selection(std::uint64_t node_count, NodeSelection const& sel, std::size_t n) {
  if (sel.nodes) {
    for (std::uint32_t g : *sel.nodes) {
      if (g >= node_count) {
        return std::unexpected(
            core::CoreError::validation(fmt::format("layout graph: node {} outside {} nodes", g, node_count)));
      }
    }
  }
  if (sel.local_of) {
    if (sel.local_of->size() != node_count) {
      return std::unexpected(core::CoreError::validation(
          fmt::format("layout graph: {} local indices for {} nodes", sel.local_of->size(), node_count)));
    }
    for (std::int32_t l : *sel.local_of) {
      if (l < -1 || (l >= 0 && std::uint64_t(l) >= n)) {
        return std::unexpected(
            core::CoreError::validation(fmt::format("layout graph: local index {} outside {} nodes", l, n)));
      }
    }
  } else if (n > node_count) {
    return std::unexpected(core::CoreError::validation("layout graph: more chosen nodes than the dataset holds"));
  }
  return {};
}

// `nbr` and `eid` are read with the same index, so their lengths must agree, and the last offset
// must equal that length. A mismatch is a format error, as it lies in the stored data and not in
// the caller's selection.
core::Status check_rows(store::CompressedRows const& rows, std::uint64_t node_count) {
  if (rows.off.size() != node_count + 1 || rows.nbr.size() != rows.eid.size() ||
      (!rows.off.empty() && rows.off.back() != rows.nbr.size())) {
    return std::unexpected(core::CoreError::format("layout graph: adjacency rows do not match the node count"));
  }
  return {};
}

// Visits the out-row then the in-row of dataset node g: f(neighbour, edge id).
template <class F>
void visit_rows(store::CompressedRows const& out, store::CompressedRows const& in, std::uint32_t g, F&& f) {
  for (auto const* rows : {&out, &in}) {
    for (auto k = rows->off[g]; k < rows->off[g + 1]; ++k) f(rows->nbr[k], rows->eid[k]);
  }
}

core::Result<LayoutGraph> build(store::CompressedRows const& out, store::CompressedRows const& in,
                                std::uint64_t node_count, NodeSelection const& sel,
                                std::optional<std::span<double const>> weights, bool weighted) {
  std::size_t const n = sel.nodes ? sel.nodes->size() : node_count;
  ORBEL_TRY_VOID(check_selection(node_count, sel, n));
  ORBEL_TRY_VOID(check_rows(out, node_count));
  ORBEL_TRY_VOID(check_rows(in, node_count));
  // Neighbours index `local_of` and edge ids index `weights` during the gather, so both are
  // range-checked here, where an error can still be returned.
  for (auto const* rows : {&out, &in}) {
    for (std::uint32_t v : rows->nbr) {
      if (v >= node_count) return std::unexpected(core::CoreError::format("layout graph: neighbour outside the nodes"));
    }
    if (weights) {
      for (std::uint32_t e : rows->eid) {
        if (e >= weights->size()) {
          return std::unexpected(core::CoreError::validation(
              fmt::format("layout graph: edge {} has no weight ({} weights)", e, weights->size())));
        }
      }
    }
  }
  // Emits raw entries for graph_from_rows to sort and merge. With a→b of weight 2 and b→a of
  // weight 3, row a and row b each receive both weights, and both merge to 5, which keeps the
  // graph symmetric.
  auto gather = [&](std::size_t i, NeighbourList& list) {
    auto const g = sel.nodes ? (*sel.nodes)[i] : static_cast<std::uint32_t>(i);
    visit_rows(out, in, g, [&](std::uint32_t h, std::uint32_t e) {
      // Rows of a layout graph hold no self entry, so loops are dropped.
      if (h == g) return;
      float w = 1.0f;
      if (weighted && weights) {
        double const x = (*weights)[e];
        if (!(x > 0.0 && x < HUGE_VAL)) return;  // zero, negative, infinite and NaN weights remove the edge
        w = static_cast<float>(x);
      }
      std::int64_t const local = sel.local_of ? (*sel.local_of)[h] : std::int64_t(h);
      // The neighbour is outside the selection, so the edge is left out.
      if (local < 0) return;
      list.push_back({static_cast<std::uint32_t>(local), w});
    });
  };
  return graph_from_rows(n, gather, std::vector<float>(n, 1.0f), weighted);
}

}  // namespace

// Parallel edges still collapse into one entry here, but the merged sum is not stored, so the
// entry weighs 1.
core::Result<LayoutGraph> build_unweighted_graph(store::CompressedRows const& out, store::CompressedRows const& in,
                                                 std::uint64_t node_count, NodeSelection const& selection) {
  return build(out, in, node_count, selection, std::nullopt, false);
}

// Without `edge_weights` each edge counts 1, so three parallel edges between two nodes merge into
// one entry of weight 3.
core::Result<LayoutGraph> build_weighted_graph(store::CompressedRows const& out, store::CompressedRows const& in,
                                               std::uint64_t node_count, NodeSelection const& selection,
                                               std::optional<std::span<double const>> edge_weights) {
  return build(out, in, node_count, selection, edge_weights, true);
}

// The structure check precedes any use of the rows, and its error is passed on.
core::Result<LayoutGraph> build_unweighted_graph(store::Dataset const& dataset, NodeSelection const& selection) {
  ORBEL_TRY_VOID(dataset.check_structure());
  return build_unweighted_graph(dataset.out_rows(), dataset.in_rows(), dataset.node_count(), selection);
}

core::Result<LayoutGraph> build_weighted_graph(store::Dataset const& dataset, NodeSelection const& selection,
                                               std::optional<std::span<double const>> edge_weights) {
  ORBEL_TRY_VOID(dataset.check_structure());
  return build_weighted_graph(dataset.out_rows(), dataset.in_rows(), dataset.node_count(), selection, edge_weights);
}

// A member's position in `members` is its local index, found by binary search, hence the strictly
// ascending order. For members 2, 5, 9, neighbour 5 becomes local 1 and neighbour 4 is skipped.
// The entries keep the projection's row order and are not sorted or merged here.
core::Result<std::vector<NeighbourList>> member_neighbour_lists(store::SymmetricProjection const& sym,
                                                                std::uint64_t node_count,
                                                                std::span<std::uint32_t const> members) {
  if (sym.off.size() != node_count + 1) {
    return std::unexpected(core::CoreError::format("layout graph: projection rows do not match the node count"));
  }
  for (std::size_t a = 0; a < members.size(); ++a) {
    if (members[a] >= node_count || (a > 0 && members[a] <= members[a - 1])) {
      return std::unexpected(
          core::CoreError::validation("layout graph: members must be ascending dataset nodes"));
    }
  }
  std::vector<NeighbourList> lists(members.size());
  for (std::size_t a = 0; a < members.size(); ++a) {
    std::uint32_t const v = members[a];
    // The second bound stops the scan at the end of `nbr`, since only the number of offsets was
    // checked, not their values.
    for (auto k = sym.off[v]; k < sym.off[v + 1] && k < sym.nbr.size(); ++k) {
      auto it = std::lower_bound(members.begin(), members.end(), sym.nbr[k]);
      if (it != members.end() && *it == sym.nbr[k]) {
        lists[a].push_back({static_cast<std::uint32_t>(it - members.begin()), 1.0f});
      }
    }
    // Asks to release the spare capacity left by growth, which adds up with one list per member.
    lists[a].shrink_to_fit();
  }
  return lists;
}

core::Result<std::vector<NeighbourList>> member_neighbour_lists(store::Dataset const& dataset,
                                                                std::span<std::uint32_t const> members) {
  ORBEL_TRY_VOID(dataset.check_structure());
  return member_neighbour_lists(dataset.sym(), dataset.node_count(), members);
}

}  // namespace orbel::layout
