#pragma once
// The focus queries: a node's neighbourhood within some hops, the most
// interesting nodes near it (degree of interest, with expansion), and the
// nodes it reaches, or that reach it, by time-respecting paths. Each runs at
// once on the UI thread under caps that bound its result, and replaces the
// workspace's focus; a failure leaves the previous focus as it was.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "app/state/records.hpp"
#include "viewmodel/focus_bounds.hpp"

namespace orbel::app {

class AppState;

using viewmodel::kFocusNodeCap;
using viewmodel::kNeighbourhoodEdgeCap;
inline constexpr std::uint64_t kDoiPerExpanded = viewmodel::kInterestPerExpanded;
inline constexpr std::uint64_t kDoiNodeCap = viewmodel::kInterestNodeCap;
inline constexpr std::uint64_t kDoiEdgeCap = viewmodel::kInterestEdgeCap;
inline constexpr std::uint32_t kReachBands = 8;

// "Out", "In" or "Both".
std::string_view focus_dir_word(FocusDir dir);

// Without a dataset these do nothing; a node beyond the dataset or a failing
// query gives its error text.
std::expected<void, std::string> focus_neighbourhood(AppState& state, std::uint32_t node, FocusDir dir,
                                                     std::uint32_t hops);
std::expected<void, std::string> focus_doi(AppState& state, std::uint32_t node, FocusDir dir, std::uint32_t hops,
                                           std::uint32_t budget, std::span<std::uint32_t const> expanded);

// Repeats the degree-of-interest focus with `node` appended to its expanded
// nodes (twice when expanded twice). Errors: "no dataset is open",
// "expand needs a DOI focus (`doi`)".
std::expected<void, std::string> expand_doi_focus(AppState& state, std::uint32_t node);

// Errors: "no dataset is open", "this dataset declares no time role", and
// those of the query.
std::expected<void, std::string> focus_reachability(AppState& state, std::uint32_t node, bool forward);

}  // namespace orbel::app
