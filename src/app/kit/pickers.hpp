#pragma once
// Three pickers shared by the panels: a drop-down over keyed choices, a
// drop-down over column names and the column of palette rows. Each draws in
// the current window and reports whether it changed the bound value.
#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>

#include "app/ui/display_text.hpp"
#include "render/style.hpp"

namespace orbel::app::ui {

// The drop-down lists of these pickers are never taller than this (points);
// longer lists scroll.
inline constexpr float kPickerPopupMaxHeight = 360.0f;

// The palettes offered, in this order; Categorical is not.
inline constexpr std::array<render::Palette, 8> kPickerPalettes{
    render::Palette::Ember, render::Palette::Ice,   render::Palette::Ash,     render::Palette::Viridis,
    render::Palette::Plasma, render::Palette::Magma, render::Palette::Inferno, render::Palette::Stellar};

// A drop-down as wide as the space available, showing the label of the choice
// whose key equals `current` ("?" when none does). Clicking a choice stores a
// copy of its key and reports a change.
bool keyed_choice_combo(std::string_view id, std::span<KeyedChoice const> choices, ChoiceKey& current);

// A drop-down of texts shown by their labels (`labels[i]` names `keys[i]`),
// closed on `current_label`; a pick stores the key. Reports a change.
bool labelled_text_combo(std::string_view id, std::span<std::string const> keys, std::span<std::string const> labels,
                         std::string_view current_label, std::string& current);

namespace detail {
bool column_choice_combo(std::string_view id, std::size_t count,
                         std::function<std::string_view(std::size_t)> const& name_at, std::string& current,
                         bool allow_none);
}  // namespace detail

// A column option is a name text or a record with a `name` text.
template <class Column>
concept ColumnOption = std::convertible_to<Column const&, std::string_view> || requires(Column const& c) {
  { std::string_view(c.name) };
};

// A drop-down showing `current`, or "—" when it is empty. The list holds,
// with `allow_none`, first "—" for the empty name, then every column's name
// in order. Reports whether `current` now differs from before.
template <std::ranges::random_access_range Columns>
  requires ColumnOption<std::ranges::range_value_t<Columns>>
bool column_choice_combo(std::string_view id, Columns const& columns, std::string& current, bool allow_none) {
  auto const name_at = [&](std::size_t i) -> std::string_view {
    auto const& column = std::ranges::begin(columns)[static_cast<std::ptrdiff_t>(i)];
    if constexpr (std::convertible_to<decltype(column), std::string_view>) {
      return std::string_view(column);
    } else {
      return std::string_view(column.name);
    }
  };
  return detail::column_choice_combo(id, static_cast<std::size_t>(std::ranges::size(columns)), name_at, current,
                                     allow_none);
}

// One palette row per offered palette, the current one selected and active,
// each ramp drawn classed (`classed` and more than one of `classes`) or as a
// gradient. Clicking another palette stores it and reports a change; clicking
// the current one changes nothing.
bool palette_picker_row(render::Palette& current, bool classed, int classes);

}  // namespace orbel::app::ui
