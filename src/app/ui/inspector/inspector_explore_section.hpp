#pragma once
// The inspector's "Explore" body for a selected node: captions over the
// flow, neighbourhood, degree-of-interest and shortest-path rows, and the
// answer of the last shortest-path search while its source is selected.
#include <cstdint>
#include <optional>
#include <string>

#include "app/state/records.hpp"
#include "app/ui/deferred_op.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app::ui {

// The answer line for `node`: none when there is no answer or its source is
// another node.
std::optional<std::string> shortest_path_line(store::Dataset const& dataset, PathOverlay const* answer,
                                              std::uint32_t node);

// `target_text` is the state's and is edited in place; clicks store their
// operation in `op`.
void node_explore_section(bool enabled, store::Dataset const& dataset, std::uint32_t node, std::string& target_text,
                          PathOverlay const* answer, DeferredOp& op);

}  // namespace orbel::app::ui
