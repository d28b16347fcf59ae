#pragma once
// The clickable 24-point rows of the short pick lists: a selected or hovered
// fill, a left part from 6 points in, a right part hugging the right inset.
// Rows only draw and report clicks; the caller decides what a click selects.
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/kit/facade.hpp"
#include "app/kit/row_layout.hpp"
#include "render/style.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app::ui {

// A classification method: its name (#EDEDED when `active`, else #9E9E9E) and
// the scale editor's right part, placed from the right inset.
Response scale_method_row(bool selected, std::string_view name, bool active,
                          std::function<void(RightToLeft&)> const& right_part);
// A palette's lower-case name in a 56 x 14 box, then its ramp 8 points high
// (stepped when `stepped` and more than one class).
Response palette_row(bool selected, render::Palette palette, bool active, bool stepped, int classes);
// A node's external identifier and "degree {}".
Response node_degree_row(bool selected, store::Dataset const& dataset, std::uint32_t row, std::uint64_t degree);
// A recent dataset: icon, name and the caller's text cut with "…" (the whole
// text as tooltip when cut).
Response recent_dataset_row(bool selected, std::string_view name, std::string_view right_text);

}  // namespace orbel::app::ui
