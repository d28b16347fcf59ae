#pragma once
// The bodies of the Filter tab: the edited display-filter conditions with
// Add, Apply and Clear, and one switch per edge type with None and All.
// The bodies edit the lent list and switches and raise the tab's requests;
// the tab applies them after its sections.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/kit/facade.hpp"
#include "render/view.hpp"
#include "store/edge_semantics.hpp"

namespace orbel::app::ui {

// The condition rows, a removal after them, the "Add condition" row with
// Apply and Clear at its right end, and the note on what filtering does.
void display_filter_section(std::vector<render::Predicate>& conditions, std::span<render::Field const> fields,
                            bool& apply_requested);

// Right to left at the end of `row`: "Apply", then "Clear" (which empties
// the list and applies at once).
void filter_apply_buttons(ImRect row, std::vector<render::Predicate>& conditions, bool& apply_requested);

// "by {field}" with None and All at its right end, the scrolled switch list,
// and the note on untyped edges.
void edge_types_section(store::EdgeTypeInfo const& role, std::vector<bool>& flags, bool& types_changed);

// One switch row per type; only the rows scrolled into view are drawn.
void edge_type_list(std::span<std::string const> names, std::span<std::uint64_t const> counts, std::vector<bool>& flags,
                    bool& types_changed);

// "None" and "All", right to left at the end of `row`.
void edge_type_bulk_buttons(ImRect row, std::vector<bool>& flags, bool& types_changed);

}  // namespace orbel::app::ui
