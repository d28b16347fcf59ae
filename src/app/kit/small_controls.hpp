#pragma once
// Small controls other panels place: the tour card's buttons, File ▸ Open
// recent, a meta-node row's remove button, the neighbour pager's "Next", the
// node set's "Clear", the import window's two scroll regions and the
// inspector's empty state. Each draws at the layout cursor of the current
// window and reports what the user did through the slot it is given; the
// host acts after the piece returns. UI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

class DeferredOp;

// The primary button ("Start" on the first step, "Finish" on the last,
// "Next" otherwise; hover text "Return ↵") and, after the first step, a quiet
// "Back" 4 points to its left; the pair ends at the region's right edge.
void tour_card_buttons(std::size_t step, bool last_step, bool& advance_requested, bool& back_requested);

// The "Open recent" submenu entry, disabled without recent bundles; while it
// is open, `items` draws the entries.
void open_recent_menu_button(bool has_recent, std::function<void()> const& items);

// The Close icon, never active, "Remove this meta-node"; a click stores a
// copy of `name` in `remove_request`, replacing one stored this frame.
Response meta_node_remove_button(std::string_view name, std::optional<std::string>& remove_request);

// The offset one page on: offset + 25 while that is below `total`, else
// the offset unchanged.
std::uint64_t next_page_offset(std::uint64_t offset, std::uint64_t total);
// A compact quiet "Next" with a right chevron, enabled while offset + 25 <
// total; a click moves `offset` one page on.
Response neighbour_next_button(std::uint64_t& offset, std::uint64_t total);

// A compact quiet "Clear"; a click stores `clear_node_set` in `op`.
Response node_set_clear_button(DeferredOp& op);

// The import window's scroll regions: "elsample" for the edge list's first
// rows (no size limit) and one named by the caller for a table's columns.
// Both scroll both ways; a height of 0 takes the rest of the window.
void edge_list_sample_scroll(std::function<void()> const& rows, float height = 0.0f);
void table_columns_scroll(std::string_view name, std::function<void()> const& columns, float height = 0.0f);

// The Pointer icon at 22 points, "Nothing selected" and two grey lines, each
// centred in the current window's width.
void inspector_empty_state();

}  // namespace orbel::app::ui
