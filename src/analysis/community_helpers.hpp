#pragma once
// Routines that community detection shares: label renumbering, the numbering
// of communities by decreasing size, the orderings of the Infomap search and
// of the partition figures, the rows of Infomap's "modules" table, and the
// lock-free union-find behind the connected split of Leiden's partitions.
//
// Labels are one u32 per node; kNoCommunity (4294967295) marks a node without
// a community (outside the view) and is never renumbered.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/symmetric.hpp"
#include "core/json/value.hpp"

namespace orbel::analysis {

inline constexpr std::uint32_t kNoCommunity = 4294967295u;

struct RenumberedLabels {
  std::vector<std::uint32_t> labels;
  std::uint32_t count = 0;  // labels run 0 .. count-1
};

// 0, 1, ... in order of first appearance; kNoCommunity stays.
RenumberedLabels renumber_labels(std::span<const std::uint32_t> labels);
// The same over 64-bit labels (every value is a community; none is unassigned).
RenumberedLabels renumber_labels_u64(std::span<const std::uint64_t> labels);

struct SizedLabels {
  std::vector<std::uint32_t> labels;
  std::vector<std::uint64_t> sizes;  // indexed by new label, non-increasing
};

// Labels that carry nodes, numbered by decreasing node count, equal counts by
// the smaller old label; kNoCommunity positions are not counted and stay.
SizedLabels number_by_decreasing_size(std::span<const std::uint32_t> labels);

// Community numbers by size descending, equal sizes by the smaller number
// (a total order, so the result is unique). `sizes` is indexed by number.
// Serves Leiden's numbering and Louvain's (which also numbers empty ones).
void sort_communities_by_size_desc(std::span<std::uint32_t> communities, std::span<const std::uint64_t> sizes);

// Ascending IEEE-754 total order: negative NaNs, −∞, ..., −0, +0, ..., +∞,
// positive NaNs.
void sort_f64_total_order(std::span<double> values);

// Module numbers by flow descending (total order), equal flows by the smaller
// number. `flows` is indexed by module number.
void sort_modules_by_flow_desc(std::span<std::uint32_t> modules, std::span<const double> flows);

// A link of the Infomap module graph: the neighbouring module and its weight.
struct ModuleLink {
  std::uint32_t module = 0;
  double weight = 0;
  bool operator==(ModuleLink const&) const = default;
};
// By module ascending (stable, so equal modules keep their order).
void sort_entries_by_key(std::span<ModuleLink> links);

// Rows [module, nodes labelled with it, flow (null when not finite)] for the
// first min(limit, flows.size()) modules, numbered from `first`.
std::vector<std::vector<json::Value>> infomap_module_rows(std::span<const double> flows, std::uint32_t first,
                                                          std::size_t limit, std::span<const std::uint32_t> labels);

// ---- Union-find -----------------------------------------------------------------
// A forest of parent indices, each entry read and written atomically. Links
// only ever point from a larger index to a smaller one, so the root of a set
// is its smallest node whatever order threads unite in.

// The root of x; halves the path on the way (a failed swap is harmless:
// another thread moved the entry to an ancestor already).
std::uint32_t union_find_root(std::span<std::uint32_t> forest, std::uint32_t x);
// Joins the sets of a and b: the larger root goes under the smaller.
void union_find_unite(std::span<std::uint32_t> forest, std::uint32_t a, std::uint32_t b);
// The root of every node in [begin, end), in index order, in parallel. Call
// only once every union has finished.
std::vector<std::uint32_t> find_roots_path_halving(std::span<std::uint32_t> forest, std::size_t begin,
                                                   std::size_t end);

// A forest in which every node carrying a community is united with each
// neighbour of its row carrying the same one (kNoCommunity nodes stay alone).
std::vector<std::uint32_t> same_label_forest(CommunityGraph const& graph, std::span<const std::uint32_t> labels);

// Every community of `labels` cut into its connected pieces in `graph`,
// numbered by first appearance in node order (so by their smallest node).
// Nodes without a community stay kNoCommunity.
std::vector<std::uint32_t> split_disconnected_communities(CommunityGraph const& graph,
                                                          std::span<const std::uint32_t> labels);

}  // namespace orbel::analysis
