#pragma once
// The controls that move nodes into and out of marks: the "Mark…" menu of
// the inspector (for the inspected node) and of the node-set card (for the
// current target), and the members row of a mark's editor. Each click
// appends one view command to the frame's list; its owner applies the list
// after drawing. UI thread only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/style.hpp"
#include "script/command.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::marks {

// The menu button "Mark…" for `node` of the open dataset (its external ID
// read from the ID column), or for the current target when none.
void mark_menu(AppState const& state, std::optional<std::uint32_t> node, std::vector<script::ScriptCommand>& commands);
// The same over the view's marks and the node's ID text.
void mark_menu(std::span<render::Mark const> marks, std::optional<std::string> const& node_id,
               std::vector<script::ScriptCommand>& commands);

// The menu's body: "New mark", then "Add to “{}”" or, for a mark holding the
// node, "Remove from “{}”". True when an item was clicked.
bool mark_menu_items(std::span<render::Mark const> marks, std::optional<std::string_view> node_id,
                     std::vector<script::ScriptCommand>& commands);

// "Add selection", "Remove selection" (both only with a target) and "Select
// members", which passes every member ID, missing ones included.
void mark_members_row(bool has_target, std::string_view name, std::span<std::string const> members,
                      std::vector<script::ScriptCommand>& commands);

}  // namespace orbel::app::marks
