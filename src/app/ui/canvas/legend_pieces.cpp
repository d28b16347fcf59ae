/*
 * Provides the legend card's header row and its category rows. Whether the card is expanded is the
 * one thing kept between frames, in kit_memory() under legend_open_key(); the header's button
 * flips it and legend_expanded() reads it. The header is laid out from the right, so the title
 * gets whatever width the buttons leave. Category rows are drawn only where they scroll into view,
 * and swatch picks on them are appended as commands, not applied.
 */
#include "app/ui/canvas/legend_pieces.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <fmt/format.h>

#include "app/kit/icons.hpp"
#include "app/kit/legend_row.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/side_tabs/colour_controls.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/kit/row_layout.hpp"
#include "app/ui/ui_ids.hpp"
#include "core/utf8.hpp"
#include "render/palette.hpp"

namespace orbel::app::ui {

ImGuiID legend_open_key() { return global_id({"legend-open"}); }

// The default of 1 leaves the card expanded until the button first stores a value.
bool legend_expanded() { return kit_memory().GetInt(legend_open_key(), 1) != 0; }

// Each description line brings its own line break, so the population line starts on a new line or,
// without any description, comes first. The overview rule is added only when there is one.
std::string legend_info_text(LegendHeaderInputs const& in) {
  std::string out;
  for (auto const& line : in.description_lines) {
    out += line;
    out += '\n';
  }
  out += fmt::format("population: all {} nodes; null or undefined: {} (grey)", format_grouped_u64(in.population),
                     format_grouped_u64(in.null_count));
  if (!in.overview_rule.empty()) {
    out += "\noverview: ";
    out += in.overview_rule;
  }
  out += "\noverview density: brighter = more nodes per area, relative to the view";
  return out;
}

void legend_title(ImRect region, bool has_mapping, std::string_view source_label) {
  // The label is shown as the field label gives it: a property is never
  // re-cased, so "größe" and "Größe" stay two titles.
  std::string const title = has_mapping ? std::string(source_label) : std::string("Marks");
  // Measured on a capital and a descender, not on the title, so the text sits at the same height
  // whatever the title's letters are.
  float const line = measure_text("Ag", 12.0f, FontFamily::Medium).y;
  ImRect const text_rect(region.Min.x, region.GetCenter().y - line / 2, region.Max.x, region.GetCenter().y + line / 2);
  paint_cut_text(Painter::current(), text_rect.Min, region.GetWidth(), title, 12.0f, theme::kText, FontFamily::Medium);
  Response const hover = interact(text_rect, Sense::Hover, kit_id("legend-title"));
  // The painted title may be cut to the region, so hovering gives the whole label. Without a
  // mapping the title reads "Marks", but the hover text is still the source label.
  on_hover_text(hover, source_label);
}

void legend_header(ImRect row, LegendHeaderInputs const& in) {
  CursorScope const keep;
  // Each place() call takes the next free piece from the right, so the order of the calls is the
  // order on screen: collapse outermost, then info, then the title.
  RightToLeft rtl(row, 2.0f);
  // Read before the button is drawn, so icon, tooltip and the value stored on a click all follow
  // from the same state; the new icon shows on the next frame.
  bool const expanded = legend_expanded();
  ImRect const collapse = rtl.place(22.0f, 22.0f);
  ImGui::SetCursorScreenPos(ImVec2(collapse.Min.x, row.GetCenter().y - 11.0f));
  Response const c = icon_button(expanded ? IconKind::ChevronDown : IconKind::ChevronUp, false,
                                 expanded ? "Collapse" : "Expand");
  if (c.clicked) kit_memory().SetInt(legend_open_key(), expanded ? 0 : 1);
  ImRect const info = rtl.place(22.0f, 22.0f);
  ImGui::SetCursorScreenPos(ImVec2(info.Min.x, row.GetCenter().y - 11.0f));
  icon_button(IconKind::Info, false, legend_info_text(in));
  // In a row too narrow for the buttons the title gets a width of zero, not a negative one.
  float const title_right = std::max(row.Min.x, rtl.next_right() - 2.0f);
  legend_title(ImRect(row.Min.x, row.Min.y, title_right, row.Max.y), in.has_mapping, in.source_label);
}

// About a third of the height within fixed limits: 200 gives 110, 600 gives 192 and 1000 gives
// 260.
float legend_rows_height(float screen_height) { return std::clamp(0.32f * screen_height, 110.0f, 260.0f); }

void legend_category_rows(std::span<LegendCategory const> categories,
                          std::span<std::optional<std::uint32_t> const> codes,
                          std::map<std::string, render::Rgb> const& overrides, std::uint64_t max_count,
                          std::uint64_t total, std::vector<script::ScriptCommand>& actions) {
  // A count of 0 would make the bar and percentage divisions undefined, so both divisors are at
  // least 1 whatever the caller passes.
  std::uint64_t const most = max_count == 0 ? 1 : max_count;
  std::uint64_t const sum = total == 0 ? 1 : total;
  // Rows without a code still need ids of their own, apart from the codes'.
  constexpr std::uint64_t kUncoded = std::uint64_t{1} << 40;
  ImGuiListClipper clipper;
  // The clipper works out the visible range from this fixed step, so every row must be exactly
  // this high; the caller sizes the scrolling area with the same formula.
  clipper.Begin(static_cast<int>(categories.size()), 22.0f + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      auto const& c = categories[static_cast<std::size_t>(i)];
      // `codes` may be shorter than `categories`; the rows beyond its end count as uncoded.
      std::optional<std::uint32_t> const code =
          static_cast<std::size_t>(i) < codes.size() ? codes[static_cast<std::size_t>(i)] : std::nullopt;
      // The missing code is tested first, so an uncoded row is fixed even if an override exists
      // under its name.
      Editability const editability =
          !code ? Editability::Fixed : overrides.contains(c.name) ? Editability::Override : Editability::Palette;
      ImU32 const colour = render::pack_color_rgba8({c.colour[0], c.colour[1], c.colour[2], 1.0f});
      // Codes have 32 bits and so stay below the offset: code 3 gives id 3, while an uncoded row
      // at index 3 gives 2^40 + 3.
      std::uint64_t const row_id = code ? *code : kUncoded + static_cast<std::uint64_t>(i);
      auto const row = legend_row(c.name, colour, c.count,
                                  static_cast<float>(static_cast<double>(c.count) / static_cast<double>(most)),
                                  row_id, editability);
      // The window test keeps the text away while another window covers the row. The percentage is
      // of the total, unlike the bar, which is relative to the largest count: with counts of 50
      // and 150 the first row's bar is a third full and its text says 25.0%.
      if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(row.response.rect.Min, row.response.rect.Max))
        swatch_hover_text(Response{.rect = row.response.rect, .hovered = true},
                      fmt::format("{}: {} ({:.1f}%)", c.name, format_count(c.count, "node", "nodes"),
                                  static_cast<double>(c.count) * 100.0 / static_cast<double>(sum)));
      // The command names the category by its name, the key `overrides` is looked up with, and not
      // by its code.
      if (row.pick.kind == SwatchPick::Kind::Picked)
        actions.emplace_back(script::CategoryColorCommand{c.name, colour_text(row.pick.colour)});
      else if (row.pick.kind == SwatchPick::Kind::Reset)
        actions.emplace_back(script::CategoryColorCommand{c.name, std::nullopt});
    }
  }
  clipper.End();
}

}  // namespace orbel::app::ui
