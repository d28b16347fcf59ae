#pragma once
// The search box and the shortest-path request. ID hits are found at once on
// the UI thread; hits in the text properties and the path arrive later from
// the "search" and "shortest path" jobs, which the poller folds back.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "viewmodel/property_search.hpp"

namespace orbel::app {

class AppState;
namespace msg {
struct ShortestPathFound;
}

using viewmodel::kPropertySearchMinBytes;
using viewmodel::kSearchIdHitLimit;

// Runs the search for the workspace's `search_edit`, trimmed of Unicode
// White_Space: the ID prefix hits first; a query that is a whole ID and the
// first hit selects that node and flies to it, anything else (two bytes and
// more) starts the property search over the text columns, the label field's
// column first. An agent's search leaves out `withheld_fields` (the
// dataset's fields its profile withholds) and is recorded as made from the
// fields it compares; the user's compares every text field.
void run_search(AppState& state, std::span<std::string const> withheld_fields = {});

// Selects the node and centres the camera on it, zooming in to a floor that
// keeps a node readable but never zooming out. A node beyond the dataset is
// ignored.
void select_and_fly(AppState& state, std::uint32_t node);

// Starts the "shortest path" job from the node index `from` to the node whose
// whole ID is `target`; an unknown ID pushes the error notice
// "node `{}` not found" and starts nothing.
void request_shortest_path(AppState& state, std::uint32_t from, std::string_view target);

// Shows a shortest-path answer: a found path becomes the focus, and every
// answer replaces the path overlay.
void apply_shortest_path(AppState& state, msg::ShortestPathFound& p);

// Searches the path from `from` to `to` (node indices) on the calling thread,
// within the job's visit budget, and shows it before returning, so a caller
// that answers with the changed view (an agent's edit) sees the focus at once.
// No path, or a search over the budget, changes nothing and is the error.
std::expected<void, std::string> show_shortest_path_now(AppState& state, std::uint32_t from, std::uint32_t to);

}  // namespace orbel::app
