#pragma once
// Two rows built from the text looks: the title row (a "medium" title with an
// optional grey subtitle cut with "…") and the key/value row (a grey key and a
// right-aligned value cut with "…", the whole value as tooltip when cut).
#include <optional>
#include <string_view>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

// The row's rectangle (full available width by `height`).
ImRect label_value_row(std::string_view title, std::optional<std::string_view> subtitle, float height);
Response key_value_row(std::string_view key, std::string_view value);

// Paints `text` on one line inside [pos.x, pos.x + width]; a text that does not
// fit is cut with "…". Returns whether it was cut.
bool paint_cut_text(Painter const& painter, ImVec2 pos, float width, std::string_view text, float size,
                    ImU32 colour, FontFamily family = FontFamily::Proportional);

}  // namespace orbel::app::ui
