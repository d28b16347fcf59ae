#pragma once
// The "Version comparison" window's body: how the open dataset differs from
// the earlier version that "compare <bundle>" loaded. Counts of nodes and
// endpoint pairs, the edge colours the canvas uses meanwhile, the nodes whose
// in-degree rose and fell most (a click flies to one), the stored Leiden
// communities side by side, the statistics both versions hold, and "Stop
// comparing".
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis/temporal_helpers.hpp"
#include "analysis/version_diff.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app {
class AppState;
}

namespace orbel::app::questions {

void version_comparison_panel(AppState& state);

// The two swatches of the canvas's edge colours and the removed-edges note.
void diff_edge_legend();

// At most the first 15 rows; returns the node whose ID was clicked. With
// `undirected` the movers' counts are degrees and say so.
std::optional<std::uint32_t> diff_rank_grid(std::string const& title, std::span<analysis::NodeChange const> rows,
                                            store::Dataset const& dataset, bool undirected = false);

void contingency_grid(analysis::CommunityComparison const& table);

void version_stats_grid(std::span<analysis::StatComparison const> rows);

}  // namespace orbel::app::questions
