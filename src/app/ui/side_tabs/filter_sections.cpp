/*
 * Draws the filter conditions and the edge type switches in immediate mode, writing edits straight
 * into the caller's vectors. The two request flags are only ever raised here, so the caller has to
 * reset them after acting on them. Both sections measure a row at the cursor without consuming it,
 * place its buttons from the right end, and then let the left part start on the same row. Rows are
 * drawn from the current data first, and a condition marked for removal is erased only once they
 * are all drawn.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/filter_sections.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/ui/side_tabs/filter_rows.hpp"
#include "app/kit/row_layout.hpp"
#include "app/ui/side_tabs/side_rows.hpp"
#include "app/kit/text_looks.hpp"

namespace orbel::app::ui {
namespace {

// The clipper step, the allocated row and the list height all use this value, so the three stay in
// agreement when it changes.
constexpr float kTypeRow = 24.0f;
constexpr float kTypeListMax = 260.0f;
constexpr float kSwitchWidth = 24.0f;
constexpr float kSwitchGap = 8.0f;

// A row of `height` across the available width, for controls placed into
// it from the right; the caller draws its left part first.
ImRect current_row(float height) {
  // Only reads the cursor and never advances it, so the next item still starts at this row's left
  // end. It has to be called before that item is drawn.
  ImVec2 const start = ImGui::GetCursorScreenPos();
  return ImRect(start, start + ImVec2(ImGui::GetContentRegionAvail().x, height));
}

}  // namespace

void filter_apply_buttons(ImRect row, std::vector<render::Predicate>& conditions, bool& apply_requested) {
  RightToLeft places(row, 4.0f);
  KitButton const apply{"Apply", false, false, ButtonStyle::Primary, std::nullopt};
  KitButton const clear{"Clear", false, false, ButtonStyle::Secondary, std::nullopt};
  ImRect const a = places.place(kit_button_width(apply), 24.0f);
  if (draw_at(a.Min, [&] { return kit_button(apply); }).clicked) apply_requested = true;
  ImRect const c = places.place(kit_button_width(clear), 24.0f);
  if (draw_at(c.Min, [&] { return kit_button(clear); }).clicked) {
    // Clearing raises the request as well, so the emptied list takes effect without a further
    // press of Apply.
    conditions.clear();
    apply_requested = true;
  }
}

void display_filter_section(std::vector<render::Predicate>& conditions, std::span<render::Field const> fields,
                            bool& apply_requested) {
  if (conditions.empty())
    small_grey_label_wrapped("No conditions. Add one to show only the nodes that pass all of them.");
  // condition_row reports a removal through this index instead of erasing, because erasing inside
  // the loop would shift the later conditions while they are being drawn. One index is kept, so at
  // most one condition goes per frame.
  std::optional<std::size_t> remove_index;
  for (std::size_t i = 0; i < conditions.size(); ++i) condition_row(conditions[i], fields, i, remove_index);
  // The bounds check keeps erase away from an iterator past the end.
  if (remove_index && *remove_index < conditions.size())
    conditions.erase(conditions.begin() + static_cast<std::ptrdiff_t>(*remove_index));

  ImRect const row = current_row(24.0f);
  // Apply and Clear are placed into the row's right end without taking room
  // in the flow; "Add condition" then starts the same row at its left.
  filter_apply_buttons(row, conditions, apply_requested);
  add_condition_row(conditions, fields);
  small_grey_label_wrapped(
      "Node-induced: edges show when both endpoints pass. Comparisons with null are unknown and hidden. Analyses "
      "and layout are unaffected.");
}

// Places "All" first, so it takes the right end and "None" sits to its left. Either click
// overwrites every flag and raises types_changed, even when the flags already had that value.
void edge_type_bulk_buttons(ImRect row, std::vector<bool>& flags, bool& types_changed) {
  RightToLeft places(row, 4.0f);
  KitButton const all{"All", true, false, ButtonStyle::Quiet, std::nullopt};
  KitButton const none{"None", true, false, ButtonStyle::Quiet, std::nullopt};
  ImRect const a = places.place(kit_button_width(all), 20.0f);
  if (draw_at(a.Min, [&] { return kit_button(all); }).clicked) {
    std::fill(flags.begin(), flags.end(), true);
    types_changed = true;
  }
  ImRect const n = places.place(kit_button_width(none), 20.0f);
  if (draw_at(n.Min, [&] { return kit_button(none); }).clicked) {
    std::fill(flags.begin(), flags.end(), false);
    types_changed = true;
  }
}

void edge_type_list(std::span<std::string const> names, std::span<std::uint64_t const> counts, std::vector<bool>& flags,
                    bool& types_changed) {
  // Names and flags may differ in length, so rows exist only where both have an entry.
  std::size_t const n = std::min(names.size(), flags.size());
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(n), kTypeRow);
  while (clipper.Step()) {
    for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
      auto const i = static_cast<std::size_t>(k);
      // Every row uses the same id strings, so the pushed row number is what tells their controls
      // apart.
      ImGui::PushID(k);
      Response const row = allocate(ImVec2(ImGui::GetContentRegionAvail().x, kTypeRow), Sense::Click, "##type-row");
      // The switch is drawn on top of this clickable row. Without the overlap permission the row
      // would keep the hover and the click to itself.
      ImGui::SetItemAllowOverlap();
      float const cy = row.rect.GetCenter().y;
      // The elements of std::vector<bool> are packed bits with no bool address, so the switch
      // works on a held copy, and the real flag is changed below.
      bool& flag = held_copy("type-switch", static_cast<bool>(flags[i]));
      Response const sw = draw_at(ImVec2(row.rect.Min.x, cy - 7.0f), [&] { return kit_toggle_switch(flag); });
      // A click on the switch or anywhere else on the row flips the type. The hover test leaves
      // the switch's own area to the switch, so the row does not answer for it.
      bool const flipped = sw.clicked || (row.clicked && !sw.hovered);
      if (flipped) {
        flags[i] = !flags[i];
        types_changed = true;
      }
      // A type without a count entry is shown with 0 rather than read past the span.
      std::uint64_t const count = i < counts.size() ? counts[i] : 0;
      std::string const text = fmt::format("{}  ({})", names[i], format_grouped_u64(count));
      float const left = row.rect.Min.x + kSwitchWidth + kSwitchGap;
      // The text starts 32 points in and leaves 36 free at the right: a row 300 wide gives it 232.
      // The floor of 10 keeps the width positive in a very narrow panel.
      float const width = std::max(10.0f, row.rect.Max.x - left - 36.0f);
      Painter const painter = Painter::current();
      float const h = measure_text(text, 12.0f).y;
      painter.text_ellipsis(ImVec2(left, cy - h * 0.5f), left + width, text, 12.0f,
                            row.hovered || sw.hovered ? theme::kText : theme::kDim);
      ImGui::PopID();
    }
  }
}

void edge_types_section(store::EdgeTypeInfo const& role, std::vector<bool>& flags, bool& types_changed) {
  // Types added at the end start switched on and existing flags keep their values, while a shorter
  // list drops the flags at its end. types_changed is not raised by this.
  if (flags.size() != role.names.size()) flags.resize(role.names.size(), true);
  ImRect const header = current_row(20.0f);
  edge_type_bulk_buttons(header, flags, types_changed);
  begin_min_row(20.0f);
  edge_type_header(role.field);
  // Grows with the list up to the cap, then scrolls: 5 types give 5 * 24 + 2 = 122, while 11 would
  // give 266 and are held at 260.
  float const height = std::min(kTypeListMax, static_cast<float>(role.names.size()) * kTypeRow + 2.0f);
  if (ImGui::BeginChild("edge_types", ImVec2(0.0f, height), false)) {
    edge_type_list(role.names, role.counts, flags, types_changed);
  }
  // ImGui requires EndChild after every BeginChild, also when that returned false, so it stays
  // outside the if.
  ImGui::EndChild();
  if (role.nulls > 0)
    small_grey_label_wrapped(
        fmt::format("{} edges have no type; they are hidden while any type is off.", format_grouped_u64(role.nulls)));
}

}  // namespace orbel::app::ui
