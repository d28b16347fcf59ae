#pragma once
// Pieces of the canvas legend card: its header row (collapse button,
// information button with the colouring's explanation, title) and the rows
// of a categorical colouring, whose swatches recolour a category through a
// "category-color" command. UI thread only.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/facade.hpp"
#include "render/style.hpp"
#include "script/command.hpp"

namespace orbel::app::ui {

// The kit-memory key of the legend card's expanded flag (absent: expanded).
ImGuiID legend_open_key();
bool legend_expanded();

struct LegendHeaderInputs {
  bool has_mapping = false;
  std::string_view source_label;
  std::span<std::string const> description_lines;
  std::uint64_t population = 0;
  std::uint64_t null_count = 0;
  std::string_view overview_rule;
};

// The information button's hover text: the description lines, the
// population line, "overview: {rule}" when there is a rule, and the density
// line, joined by line breaks.
std::string legend_info_text(LegendHeaderInputs const& in);

// Right to left in the 24-point `row`: the collapse button, the information
// button, then the title over what is left.
void legend_header(ImRect row, LegendHeaderInputs const& in);
// "Marks" without a mapping, else the source label as given (a field label,
// never re-cased), in the medium family at 12 points cut with "…"; its hover
// text is the label.
void legend_title(ImRect region, bool has_mapping, std::string_view source_label);

struct LegendCategory {
  std::string name;
  render::Rgb colour{};  // 0..1
  std::uint64_t count = 0;
};

// The height of the category rows' scroll region: 0.32 of the screen's
// height, within 110..260 points.
float legend_rows_height(float screen_height);

// The rows of a categorical colouring, only those in view of the current
// (scroll) window drawn. `codes[i]` is the i-th category's code, if any;
// `overrides` are the style's category colours. A picked colour appends
// "category-color {name} #rrggbb", "Use the palette colour" the command
// without a colour.
void legend_category_rows(std::span<LegendCategory const> categories, std::span<std::optional<std::uint32_t> const> codes,
                          std::map<std::string, render::Rgb> const& overrides, std::uint64_t max_count,
                          std::uint64_t total, std::vector<script::ScriptCommand>& actions);

}  // namespace orbel::app::ui
