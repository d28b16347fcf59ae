#pragma once
// Node sets, the display filter and the style job: the node set is built by
// steps, each combining the nodes a source names with the set so far; the
// filter and style jobs recompute the display masks and the style columns
// after a view change.
#include <cstdint>
#include <expected>
#include <string>

#include "analysis/bitset.hpp"
#include "app/state/records.hpp"
#include "script/command.hpp"

namespace orbel::app {

class AppState;

// The nodes a source names, one bit per node of the open dataset; an error
// text when the source cannot be evaluated.
std::expected<analysis::BitSet, std::string> node_mask_from_source(AppState const& state,
                                                                   script::SetSource const& source);

// Replace gives `mask`; Add, Sub and Intersect combine it with `current`,
// where no current set counts as empty (so Sub and Intersect give an empty
// set of `nodes` bits).
analysis::BitSet combine_node_masks(NodeSetStep::Op op, analysis::BitSet const* current, analysis::BitSet mask,
                                    std::uint64_t nodes);

// Applies one step to the node set; on an error nothing changes.
std::expected<void, std::string> apply_node_set_step(AppState& state, NodeSetStep::Op op,
                                                     script::SetSource source);

// Drops the node set and its steps.
void clear_node_set(AppState& state);

// Applies the edited predicates and edge view: drops the display filter at
// once when nothing filters, else starts the "filter" job.
void start_filter_job(AppState& state);

// Starts the "style" job for the current style (and, for a view-dependent
// colour mapping, the visible rectangle); nothing without a scene.
void start_style_job(AppState& state);

}  // namespace orbel::app
