/*
 * Draws a collapsible section in one pass: it resolves the open state, lets a header click flip
 * and store it, paints the header and the optional switch, then runs the body or shows the
 * summary. Two ids are in play: the section's id is the global key of the stored state, and the
 * header's item id is derived from it within the current window. The builder methods return the
 * section itself, so calls can be chained before it is shown.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/section.hpp"

#include "app/kit/facade.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/kit/row_layout.hpp"
#include "app/ui/ui_ids.hpp"

namespace orbel::app::ui {

namespace {
constexpr float kHeaderHeight = 30.0f;
// Stored states are 0 or 1, so this value can only mean that nothing was stored.
constexpr int kUnset = -1;
}  // namespace

Section& Section::with_key(std::string_view key) {
  id = section_id(key);
  return *this;
}
Section& Section::with_key(std::string_view key, std::string_view second) {
  id = section_id(key, second);
  return *this;
}
Section& Section::set_default_open(bool open) {
  default_open = open;
  return *this;
}
Section& Section::without_separator() {
  separator = false;
  return *this;
}
Section& Section::with_switch(bool& flag) {
  switch_flag = &flag;
  return *this;
}
Section& Section::with_summary(std::string text) {
  summary = std::move(text);
  return *this;
}

// The title serves as the key until `with_key` replaces it, so sections with equal titles share
// their open state unless given keys.
Section new_section(std::string_view title) {
  Section s;
  s.title = std::string(title);
  s.id = section_id(title);
  return s;
}

std::optional<bool> stored_section_open(ImGuiID id) {
  int const v = kit_memory().GetInt(id, kUnset);
  if (v == kUnset) return std::nullopt;
  return v != 0;
}

bool show_section_with(Section const& section, SectionBody body, void* context) {
  bool open = stored_section_open(section.id).value_or(section.default_open);

  float const width = ImGui::GetContentRegionAvail().x;
  // The header's item id comes from the window's id stack (item ids are per
  // window); only the stored state's key is global.
  Response const header =
      allocate(ImVec2(width, kHeaderHeight), Sense::Click, ImGui::GetCurrentWindow()->GetID(static_cast<int>(section.id)));
  // The switch drawn after the header gets the pointer when over it.
  ImGui::SetItemAllowOverlap();
  // Flipping the local copy as well makes the body appear or vanish in the same frame as the
  // click.
  if (header.clicked) {
    open = !open;
    kit_memory().SetInt(section.id, open ? 1 : 0);
  }
  // Read before the switch is drawn, so a flip reaches the title's look, the body's alpha and its
  // `enabled` argument one frame later.
  bool const enabled = section.switch_flag == nullptr || *section.switch_flag;

  Painter const painter = Painter::current();
  ImRect const h = header.rect;
  float const cy = h.GetCenter().y;
  // A header scrolled out of view paints nothing (a long list of closed
  // sections costs its layout only).
  bool const shown = painter.visible(h);
  if (shown) {
    paint_icon(painter, ImRect(h.Min.x, cy - 5.0f, h.Min.x + 10.0f, cy + 5.0f),
               open ? IconKind::ChevronDown : IconKind::ChevronRight, theme::kHint);
    FontFamily const family = enabled ? FontFamily::Medium : FontFamily::Proportional;
    float const title_h = measure_text(section.title, 12.0f, family).y;
    painter.text(ImVec2(h.Min.x + 16.0f, cy - title_h * 0.5f), section.title, 12.0f,
                 enabled ? theme::kText : theme::kDim, family);
  }

  bool switched = false;
  // Runs even when the header is scrolled out of view. The pushed section id keeps the switches of
  // different sections apart.
  if (section.switch_flag != nullptr) {
    draw_at(ImVec2(h.Max.x - 24.0f, cy - 7.0f), [&] {
      ImGui::PushID(static_cast<int>(section.id));
      switched = kit_toggle_switch(*section.switch_flag).changed;
      ImGui::PopID();
    });
  }

  if (open) {
    ImGuiStyle const& style = ImGui::GetStyle();
    ImGui::Indent(2.0f);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 6.0f));
    // Multiplies the alpha already in force, so a disabled section inside a dimmed area is dimmed
    // further.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, style.Alpha * (enabled ? 1.0f : theme::kDisabledAlpha));
    ImGui::PushID(static_cast<int>(section.id));
    body(context, enabled);
    ImGui::PopID();
    ImGui::PopStyleVar(2);
    // The frame's bottom margin: the group reaches 10 points below the body.
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Has to happen before EndGroup, which takes the group's size from this field.
    w->DC.CursorMaxPos.y += 10.0f;
    ImGui::EndGroup();
    ImGui::Unindent(2.0f);
  } else if (section.summary && shown) {
    // The 32 points are the switch's 24 plus a gap of 8.
    float const right = h.Max.x - (section.switch_flag != nullptr ? 32.0f : 0.0f);
    ImVec2 const size = measure_text(*section.summary, 11.0f);
    painter.text(ImVec2(right - size.x, cy - size.y * 0.5f), *section.summary, 11.0f, theme::kHint);
  }

  if (section.separator) paint_margin_hairline(ImGui::GetCursorScreenPos().y);
  return switched;
}

}  // namespace orbel::app::ui
