/*
 * Lists the layouts passed in as clickable rows, painting each row by hand over one allocated
 * strip. The active and loading slots are matched by name, and a click leaves the slot name in the
 * request for the caller to act on. The list and both slots are only read.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/computed_layouts_section.hpp"

#include <fmt/format.h>

#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/kit/row_layout.hpp"
#include "app/kit/text_looks.hpp"
#include "store/layout/params.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kRowHeight = 24.0f;
constexpr float kInset = 6.0f;
constexpr float kMark = 12.0f;
constexpr float kGap = 8.0f;

}  // namespace

std::string layout_time_text(double wall_seconds) { return fmt::format("{:.1f} s", wall_seconds); }

void layout_time_label(ImRect row, store::LayoutMeta const& meta) {
  std::string const text = layout_time_text(meta.wall_seconds);
  ImVec2 const size = measure_text(text, 11.0f);
  // Right-aligned: with the row ending at 300 and a text 30 wide, it starts at 300 - 6 - 30 = 264.
  ImVec2 const at(row.Max.x - kInset - size.x, row.GetCenter().y - size.y * 0.5f);
  draw_at(at, [&] { return small_grey_label(text); });
}

void computed_layouts_section(std::span<store::LayoutMeta const> layouts, std::optional<std::string> const& active_slot,
                              std::optional<std::string> const& loading_slot,
                              std::optional<std::string>& load_request) {
  if (layouts.empty()) {
    small_grey_label_wrapped("None yet: compute one below.");
    return;
  }
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    store::LayoutMeta const& meta = layouts[i];
    // An empty optional equals no name, so without an active or loading slot no row is marked.
    bool const active = active_slot == meta.slot;
    bool const loading = loading_slot == meta.slot;
    // Each row uses the same widget name, so the index keeps their identifiers apart.
    ImGui::PushID(static_cast<int>(i));
    Response const row = allocate(ImVec2(ImGui::GetContentRegionAvail().x, kRowHeight), Sense::Click, "##layout-row");
    Painter const painter = Painter::current();
    // The active fill wins over the hover fill, so hovering the active row does not change its
    // background.
    if (active) {
      painter.rect_filled(row.rect, 3.0f, white_at(20));
    } else if (row.hovered) {
      painter.rect_filled(row.rect, 3.0f, white_at(13));
    }
    float const cy = row.rect.GetCenter().y;
    ImVec2 const mark(row.rect.Min.x + kInset, cy - kMark * 0.5f);
    if (loading) {
      draw_at(mark, [] { return kit_spinner(kMark); });
    } else {
      paint_icon(painter, ImRect(mark, mark + ImVec2(kMark, kMark)), active ? IconKind::Check : IconKind::Graph,
                 active ? theme::kText : theme::kHint);
    }
    std::string_view const name = store::algorithm_display_name(meta.algorithm_id);
    float const text_h = measure_text(name, 12.0f).y;
    painter.text(ImVec2(mark.x + kMark + kGap, cy - text_h * 0.5f), name, 12.0f, active ? theme::kText : theme::kDim);
    layout_time_label(row.rect, meta);
    on_hover_text(row, fmt::format("{}\n{}\nbackend: {}", meta.algorithm, meta.status, meta.backend));
    // The active row ignores clicks, while a loading row still raises its request.
    if (row.clicked && !active) load_request = meta.slot;
    ImGui::PopID();
  }
}

}  // namespace orbel::app::ui
