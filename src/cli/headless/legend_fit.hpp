#pragma once
// Swatch rows narrowed to the room a legend panel has: a name too wide for
// it is cut after the last grapheme cluster that leaves room for "…" and
// the category's count, however many characters the rows' own cut kept.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "render/legend_rows.hpp"

namespace orbel::cli::headless {

// The width a swatch label is drawn at, in the panel's pixels.
using LabelWidth = std::function<float(std::string_view label)>;

// The rows with every swatch label at most `max_width` wide where a cut can
// make it so (at least one cluster of the name stays); a cut label keeps
// the whole one in `whole`. Other rows are kept as they are.
std::vector<render::LegendRow> fit_swatch_labels(std::span<render::LegendRow const> rows, LabelWidth const& width,
                                                 float max_width);

}  // namespace orbel::cli::headless
