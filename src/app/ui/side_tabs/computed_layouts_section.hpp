#pragma once
// The list of the layouts stored in the open bundle: one row per slot with
// its algorithm, time and state (shown, loading), and a click that asks for
// another slot to be shown.
#include <optional>
#include <span>
#include <string>

#include "app/kit/facade.hpp"
#include "store/layout/meta.hpp"

namespace orbel::app::ui {

// The time of a run as the row's right end shows it: "{:.1f} s".
std::string layout_time_text(double wall_seconds);

// Paints the time at the right end of `row`.
void layout_time_label(ImRect row, store::LayoutMeta const& meta);

// A click on a row that is not the active one writes its slot name into
// `load_request`.
void computed_layouts_section(std::span<store::LayoutMeta const> layouts, std::optional<std::string> const& active,
                              std::optional<std::string> const& loading, std::optional<std::string>& load_request);

}  // namespace orbel::app::ui
