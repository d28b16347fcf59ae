#pragma once
// The bottom panel's content: the node table (all nodes, or the matches of
// the last search) and, for datasets with a timeline, the timeline tab.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/edge_semantics.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

inline constexpr float kNodeTableRowHeight = 22.0f;

// "edges active per 59 s", "… per 1.50 hours", "… per 1 days (Event times)":
// the unit always takes the plural s.
std::string timeline_subtitle(std::int64_t bin_width_us, std::optional<store::TimeSemantics> semantics);

// Whether the open view has a timeline (a dataset with edge times).
bool has_timeline(AppState const& state);

// The table tab's title and subtitle: "Search results" with
// "{} matches in {}" ("1 match in {}"; "{}+ matches" when a search stopped
// at its cap), or "Nodes" with "{} rows", after "no node matches “{}”" when
// a search for `unmatched` has ended without a hit.
struct TableTitle {
  std::string_view title;
  std::string subtitle;
};
TableTitle table_title(std::size_t node_count, std::vector<std::uint32_t> const& hits,
                       std::vector<std::string> const& fields, bool capped = false,
                       std::optional<std::string_view> unmatched = std::nullopt);

// Draws the bottom panel into the current window: the tab header, then the
// node table in a scroll area of which only the visible rows are read. A
// picked row selects its node and flies to it; "Clear search" empties the
// matches. Without a dataset nothing is drawn.
void bottom_panel_host(AppState& state);

}  // namespace orbel::app::ui
