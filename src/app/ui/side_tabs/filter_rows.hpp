#pragma once
// The rows of the display filter: one editable condition per row and the
// "Add condition" button under them. The rows edit the section's working
// list in place; applying it and acting on a removal request is the
// section's.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "render/view.hpp"

namespace orbel::app::ui {

// Field drop-down (its width from the operator as the row started), operator
// drop-down, value field for the comparing operators, and a remove button
// that writes `index` into `remove_request`. The drop-downs are the row's
// own through `index`.
void condition_row(render::Predicate& condition, std::span<render::Field const> fields, std::size_t index,
                   std::optional<std::size_t>& remove_request);

// The field drop-down's width for an available width and an operator.
float condition_field_width(float available, render::PredicateOp op);

// "Add condition": appends out-degree ≥ 1, or the first of `fields` ≥ 1
// where out-degree is not among them (degree, on an undirected dataset).
// True when clicked.
bool add_condition_row(std::vector<render::Predicate>& conditions, std::span<render::Field const> fields = {});

}  // namespace orbel::app::ui
