#pragma once
// The rows of the "Similar and suggested" section: the launch buttons of the
// similar-node and suggested-link searches, the time-respecting reach
// buttons, the headings of the two result lists and one suggested link.
// Clicks store their operation in the section's deferred slot.
#include <cstdint>
#include <optional>

#include "analysis/link_candidates.hpp"
#include "analysis/similar_nodes.hpp"
#include "app/ui/deferred_op.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app::ui {

inline constexpr std::uint64_t kSimilarResultCount = 20;

// "Find similar" (enabled when the embedding is ready) and "Suggest links",
// with a spinner while a search runs.
void similar_query_row(AppState const& state, std::uint32_t node, bool embedding_ready, DeferredOp& op);
// "Reach out in time" and "Reach in in time"; a failing reach posts its
// message as an error notice.
void reach_row(std::uint32_t node, DeferredOp& op);
// The operation of the reach buttons.
void run_reach(AppState& state, std::uint32_t node, bool forward);

void similar_heading(analysis::SimilarResult const& result);
void suggested_heading();
// The candidate's ID as a link (a click sets `pick`) and its scores.
void suggested_link_row(store::Dataset const& dataset, analysis::LinkCandidate const& link,
                        std::optional<std::uint32_t>& pick);

}  // namespace orbel::app::ui
