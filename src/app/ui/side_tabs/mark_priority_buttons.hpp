#pragma once
// The controls of one mark's editor that change the drawing order and delete
// the mark. They append view commands; the marks section applies the list
// after drawing, so a reorder or a deletion is undone like the same script
// line. UI thread only.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/facade.hpp"
#include "script/command.hpp"

namespace orbel::app::ui {

enum class MarkMove : unsigned char { Up, Down };

// The ChevronUp icon button with the tooltip "Higher priority (drawn over the
// marks below)"; dimmed and unclickable unless `enabled`.
Response mark_raise_button(bool enabled);
// The ChevronDown icon button with the tooltip "Lower priority".
Response mark_lower_button(bool enabled);

// The mark at `index` swapped with its neighbour in the asked direction, as a
// "mark-order" with the whole list; nothing when it has no such neighbour.
std::optional<script::MarkOrderCommand> moved_mark_order(std::span<std::string const> names, std::size_t index,
                                                         MarkMove move);

// "Delete" (compact, quiet); a click appends "mark-remove" with `name`.
Response mark_delete_button(std::string_view name, std::vector<script::ScriptCommand>& commands);

}  // namespace orbel::app::ui
