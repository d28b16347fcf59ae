#pragma once
// The inspector's "Explore" rows for the selected node: its neighbourhood
// within one or two hops, a degree-of-interest focus, the shortest path to a
// typed node ID, and personalised PageRank along or against edges. A click
// stores one operation in the section's deferred slot; nothing changes the
// state while the rows are drawn.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "analysis/run.hpp"
#include "app/lists/view_lists.hpp"
#include "app/state/records.hpp"
#include "app/ui/deferred_op.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app::ui {

inline constexpr std::uint32_t kInterestHops = 2;
inline constexpr std::uint32_t kInterestBudget = 300;

// The "ppr" run of a flow entry: seeds = the node's external ID (given whole,
// never split at commas) and direction = the entry's word, the result named
// "ppr_" followed by the word.
analysis::AnalysisRequest flow_run_request(store::Dataset const& dataset, std::uint32_t node,
                                           std::string_view direction);

// The operation a flow button stores: names the pending result to colour by
// and starts the run; nothing without a view or for a node beyond it.
void start_flow_run(AppState& state, std::uint32_t node, std::string_view direction);

// Row 1: "Out 1-hop", "In 1-hop", "Both 2-hop"; on an undirected dataset
// its one neighbourhood, "1-hop" and "2-hop".
void neighbourhood_row(std::uint32_t node, bool directed, DeferredOp& op);
// Row 2: degree-of-interest "Out", "In", "Both"; on an undirected dataset
// the one "Within 2 hops".
void interest_row(std::uint32_t node, bool directed, DeferredOp& op);
// Row 3: the typed node ID and "Find"; Enter counts only when the field let
// go of the keyboard in this frame.
void shortest_path_row(std::uint32_t node, std::string& target_text, DeferredOp& op);
// Row 4: one column per flow entry.
void flow_row(std::uint32_t node, std::span<lists::FlowChoice const> flows, DeferredOp& op);

// The four rows in order.
void explore_rows(std::uint32_t node, bool directed, std::string& target_text,
                  std::span<lists::FlowChoice const> flows, DeferredOp& op);

}  // namespace orbel::app::ui
