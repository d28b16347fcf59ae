#pragma once
// One row of a colour legend: swatch with the colour popup, label, count, bar.
#include <cstdint>
#include <string_view>

#include "app/kit/widgets.hpp"

namespace orbel::app {

enum class Editability : std::uint8_t { Palette = 0, Override = 1, Fixed = 2 };

struct LegendRowResult {
  Response response;
  SwatchPick pick;
};

// `colour` is opaque straight RGBA; `fraction` is clamped to 0..1 (NaN: empty bar).
LegendRowResult legend_row(std::string_view label, ImU32 colour, std::uint64_t count, float fraction,
                           std::uint64_t row_id, Editability editability);

}  // namespace orbel::app
