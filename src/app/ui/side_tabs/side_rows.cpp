/*
 * Draws the rows that the side panel repeats for analyses, jobs, edge types and statistics tiles.
 * Analysis and job rows share one scheme: begin_min_row fixes the line's height, a 12-point status
 * mark follows, then a label whose Response goes back to the caller. Job labels first pass through
 * fit_with_ellipsis, which measures the text to cut it. Nothing is kept between calls, so the
 * status shown comes entirely from the arguments.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/side_rows.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>

#include "analysis/registry.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/kit/text_looks.hpp"
#include "core/grapheme.hpp"
#include "core/utf8.hpp"

namespace orbel::app::ui {

namespace {
constexpr ImU32 kFailedMark = IM_COL32(0xff, 0x8f, 0x80, 0xff);
}  // namespace

// The Dummy has no width and SameLine adds no spacing, so the next item starts at the row's left
// edge while the line already has its minimum height.
void begin_min_row(float height) {
  ImGui::Dummy(ImVec2(0.0f, height));
  ImGui::SameLine(0.0f, 0.0f);
}

// The record holds the name, title and description as views and must not outlive the text behind
// them; only `unmet` is owned.
AnalysisRowInput analysis_row_input(analysis::Analysis const& analysis, bool running, bool has_result,
                                    std::optional<std::string> unmet) {
  return {analysis.name(), analysis.title(), analysis.description(), running, has_result, std::move(unmet)};
}

Response analysis_row(AnalysisRowInput const& row) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, ImGui::GetStyle().ItemSpacing.y));
  begin_min_row(24.0f);
  if (row.running) {
    kit_spinner(12.0f);
  } else if (row.has_result) {
    icon_widget(IconKind::Check, theme::kText, 12.0f);
  } else {
    // Takes the same space as a mark, so titles line up whatever the status.
    ImGui::Dummy(ImVec2(12.0f, 12.0f));
  }
  ImGui::SameLine();
  // A stored result wins over an unmet requirement: such a row keeps the full text colour, and
  // only its hover text gives the reason.
  ImU32 const colour = row.has_result ? theme::kText : row.unmet ? theme::kHint : theme::kDim;
  Response const title = label({std::string(row.title), 12.0f, FontFamily::Proportional, colour});
  std::string const hover = row.unmet ? fmt::format("{}: {} ({})", row.name, row.description, *row.unmet)
                                      : fmt::format("{}: {}", row.name, row.description);
  on_hover_text(title, hover);
  ImGui::PopStyleVar();
  return title;
}

std::string fit_with_ellipsis(std::string_view text, float width, float size) {
  if (measure_text(text, size).x <= width) return std::string(text);
  std::string_view constexpr kEllipsis = "\u2026";
  // May be negative when `width` is narrower than the ellipsis. No prefix fits then and the
  // ellipsis alone is returned, wider than asked.
  float const room = width - measure_text(kEllipsis, size).x;
  // Whole characters (grapheme clusters) only, as many as fit before the
  // ellipsis.
  std::size_t cut = 0;
  // Each prefix is measured whole from the start. With room for 92 and prefixes of 40, 85 and 95,
  // the cut stays at 85.
  for (std::size_t const end : core::cut_points(text)) {
    if (measure_text(text.substr(0, end), size).x > room) break;
    cut = end;
  }
  return std::string(text.substr(0, cut)) + std::string(kEllipsis);
}

Response job_row(std::string_view text, std::uint8_t state, float width) {
  begin_min_row(24.0f);
  if (state == kJobFailed || state == kJobCancelled) {
    icon_widget(IconKind::Close, kFailedMark, 12.0f);
  } else if (state == kJobFinished) {
    icon_widget(IconKind::Check, theme::kDim, 12.0f);
  } else {
    // Any state other than the three final ones spins, so a new final state needs its own branch
    // above.
    kit_spinner(12.0f);
  }
  ImGui::SameLine();
  ImU32 const colour = state < kJobFinished ? theme::kText : theme::kDim;
  // Takes off the mark and the gap after it. With the default FLT_MAX the subtraction is lost in
  // rounding, so the label is not cut.
  float const room = width - 12.0f - ImGui::GetStyle().ItemSpacing.x;
  return label({fit_with_ellipsis(core::capitalize_first(text), room, 12.0f), 12.0f, FontFamily::Proportional,
                colour});
}

Response edge_type_header(std::string_view by) { return small_grey_label(fmt::format("by {}", by)); }

void stat_tile_row(std::span<std::pair<std::string, std::string> const> tiles, float width, float spacing) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, ImGui::GetStyle().ItemSpacing.y));
  ImU32 const fill = straight_from_premultiplied(9, 9, 9, 9);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // All tiles use the same ID string; the pushed index keeps their IDs apart.
    ImGui::PushID(static_cast<int>(i));
    Response const tile = allocate(ImVec2(width, 46.0f), Sense::Hover, "##stat-tile");
    ImGui::PopID();
    Painter const painter = Painter::current();
    painter.rect_filled(tile.rect, 3.0f, fill);
    painter.text(tile.rect.Min + ImVec2(8.0f, 8.0f), tiles[i].first, 11.0f, theme::kHint);
    float const value_h = measure_text(tiles[i].second, 13.0f).y;
    // Placed up from the bottom edge: a value 13 high starts at 46 - 8 - 13 = 25 below the tile's
    // top.
    painter.text(ImVec2(tile.rect.Min.x + 8.0f, tile.rect.Max.y - 8.0f - value_h), tiles[i].second, 13.0f,
                 theme::kText);
  }
  ImGui::PopStyleVar();
}

}  // namespace orbel::app::ui
