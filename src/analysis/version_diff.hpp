#pragma once
// The comparison of two revisions of one dataset, nodes matched by external
// ID: nodes and distinct endpoint pairs added and removed, which edges of the
// newer revision join a pair that existed before, the nodes whose
// standardised in-degree (degree, when either revision is undirected) rose
// and fell most, the stored "leiden" communities
// of both side by side, and the statistics that stored results of the same
// name hold in both. Reads only; the result refers to neither revision.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/bitset.hpp"
#include "analysis/temporal_helpers.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

struct StatComparison {
  std::string stat;  // "{result}/{statistic}"
  double older = 0;
  double newer = 0;
  bool operator==(StatComparison const&) const = default;
};

struct CommunityComparison {
  std::vector<std::uint32_t> older_top;  // at most 10 labels, largest first
  std::vector<std::uint32_t> newer_top;
  // (older_top + 1) rows × (newer_top + 1) columns, row by row; the last row
  // and column gather every other label. Counts matched nodes.
  std::vector<std::uint64_t> contingency;
  double community_nmi = 1.0;
};

inline constexpr std::size_t kDiffMovers = 25;

struct VersionDiff {
  BitSet kept_edges;              // per newer edge row: its endpoint pair existed before
  // Nodes whose in-degree (degree) changed: at most 25 whose z rose, largest
  // dz first, and at most 25 whose z fell, most negative first.
  std::vector<NodeChange> rising;
  std::vector<NodeChange> falling;
  std::vector<StatComparison> stats;
  std::optional<CommunityComparison> communities;
  std::pair<std::uint64_t, std::uint64_t> nodes;       // (older, newer)
  std::uint64_t nodes_added = 0;
  std::uint64_t nodes_removed = 0;
  // Distinct endpoint pairs (older, newer): ordered, or unordered when
  // `undirected`.
  std::pair<std::uint64_t, std::uint64_t> edge_pairs;
  std::uint64_t pairs_added = 0;
  std::uint64_t pairs_removed = 0;
  // Either revision is undirected: pairs are unordered and the movers'
  // `in_before` / `in_now` and z-scores are degrees.
  bool undirected = false;
};

// Per node: (in-degree − mean) / max(population sd, 1e-12), with `undirected`
// the degree (both rows) in place of the in-degree; empty without nodes.
std::vector<double> in_degree_z(store::Dataset const& revision, bool undirected = false);

// Cancelled when the flag is seen set after the node map or after the kept
// edges; nothing else fails.
core::Result<VersionDiff> diff_versions(store::Dataset const& older, store::Dataset const& newer,
                                        core::CancelFlag const* cancel);

}  // namespace orbel::analysis
