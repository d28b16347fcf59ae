#pragma once
// The grid bodies of the statistics and comparison views: one community's
// statistics, the similar-node list, and the version comparison's counts,
// rising nodes, earlier × now community table and changed statistics. Each
// body is first built as rows of cell texts (what the tests read) and then
// drawn into the caller's grid: the caller owns the table (its identifier
// and column count); every row of cells starts a new table row.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/similar_nodes.hpp"
#include "analysis/temporal_helpers.hpp"
#include "analysis/version_diff.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app::ui {

enum class CellLook : std::uint8_t { Label, Grey, Link };

struct GridCell {
  std::string text;
  CellLook look = CellLook::Label;
  std::uint32_t node = 0;  // Link only: the node a click names
  bool operator==(GridCell const&) const = default;
};
using GridRow = std::vector<GridCell>;

struct GroupStatistics {
  std::uint64_t members = 0;
  std::uint64_t internal_edges = 0;
  std::uint64_t edges_out = 0;
  std::uint64_t edges_in = 0;
  double density = 0;
  double graph_density = 0;
  double conductance = 0;
  std::optional<std::pair<double, double>> stability;        // (this community, all communities)
  std::optional<std::pair<std::int64_t, std::int64_t>> active;  // microseconds since 1970-01-01 UTC
  bool directed = true;  // undirected: edges_out counts every boundary edge, edges_in is unused
};

struct VersionCounts {
  std::uint64_t nodes_earlier = 0, nodes_now = 0, nodes_added = 0, nodes_removed = 0;
  std::uint64_t pairs_earlier = 0, pairs_now = 0, pairs_added = 0, pairs_removed = 0;
};
VersionCounts version_counts(analysis::VersionDiff const& diff);

inline constexpr std::size_t kRisingRowLimit = 15;

// The cell rows of each body; node links carry their node index and the
// dataset's external ID text.
std::vector<GridRow> group_statistics_cells(GroupStatistics const& stats);
std::vector<GridRow> similar_node_cells(store::Dataset const& dataset, std::span<analysis::SimilarHit const> hits);
std::vector<GridRow> version_count_cells(VersionCounts const& counts);
// With `undirected` the counts are degrees ("degree a → b"), else in-degrees.
std::vector<GridRow> rising_node_cells(store::Dataset const& dataset, std::span<analysis::NodeChange const> nodes,
                                       bool undirected = false);
// Rows: one per `older_top` label, then "rest"; columns: one per `newer_top`
// label, then "rest". Missing counts (a short matrix) are written as "0".
std::vector<GridRow> contingency_cells(analysis::CommunityComparison const& table);
std::vector<GridRow> statistic_change_cells(std::span<analysis::StatComparison const> stats);

// Draws rows into the current table (one table row each; outside a table,
// one line each). A clicked link sets `clicked` to its node.
void draw_grid_rows(std::span<GridRow const> rows, std::optional<std::uint32_t>* clicked = nullptr);

void group_statistics_rows(GroupStatistics const& stats);
void similar_node_rows(store::Dataset const& dataset, std::span<analysis::SimilarHit const> hits,
                       std::optional<std::uint32_t>& clicked);
void version_count_grid(VersionCounts const& counts);
void rising_node_rows(store::Dataset const& dataset, std::span<analysis::NodeChange const> nodes,
                      std::optional<std::uint32_t>& clicked, bool undirected = false);
void contingency_table(analysis::CommunityComparison const& table);
void statistic_change_rows(std::span<analysis::StatComparison const> stats);

}  // namespace orbel::app::ui
