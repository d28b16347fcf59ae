/*
 * Builds a few ready-made controls from the kit's buttons, labels and icons, each drawn and
 * evaluated in one call. Clicks leave as a flag, an optional string, a moved offset or an
 * operation stored in a DeferredOp, so the application state is not changed here while drawing.
 * The pager asks next_page_offset both whether a page follows and where it starts, so the two
 * answers cannot disagree. The two scroll regions share their flags.
 */
#include "app/kit/small_controls.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/node_sets.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/deferred_op.hpp"
#include "app/ui/inspector/neighbour_actions.hpp"
#include "app/kit/text_looks.hpp"

namespace orbel::app::ui {

void tour_card_buttons(std::size_t step, bool last_step, bool& advance_requested, bool& back_requested) {
  char const* primary_text = step == 0 ? "Start" : last_step ? "Finish" : "Next";
  KitButton const primary{.text = primary_text, .style = ButtonStyle::Primary};
  KitButton const back{.text = "Back", .style = ButtonStyle::Quiet};
  float const gap = 4.0f;
  float const primary_w = kit_button_width(primary);
  // Includes the gap, and is zero on the first step so that the primary button alone reaches the
  // right edge. In a region 300 wide, with a primary of 60 and a Back of 50, Back starts at 186
  // and the primary at 240.
  float const back_w = step == 0 ? 0.0f : kit_button_width(back) + gap;
  ImVec2 const start = ImGui::GetCursorScreenPos();
  float const right = start.x + ImGui::GetContentRegionAvail().x;
  float const left = std::max(start.x, right - primary_w - back_w);
  if (step != 0) {
    ImGui::SetCursorScreenPos(ImVec2(left, start.y));
    // Both flags are only ever set here; the caller clears them.
    if (kit_button(back).clicked) back_requested = true;
    ImGui::SameLine(0.0f, gap);
  } else {
    ImGui::SetCursorScreenPos(ImVec2(left, start.y));
  }
  Response const r = kit_button(primary);
  on_hover_text(r, "Return \u21b5");
  if (r.clicked) advance_requested = true;
}

void open_recent_menu_button(bool has_recent, std::function<void()> const& items) {
  if (ImGui::BeginMenu("Open recent", has_recent)) {
    // EndMenu may follow only a BeginMenu that returned true.
    if (items) items();
    ImGui::EndMenu();
  }
}

Response meta_node_remove_button(std::string_view name, std::optional<std::string>& remove_request) {
  Response const r = icon_button(IconKind::Close, false, "Remove this meta-node");
  if (r.clicked) remove_request = std::string(name);
  return r;
}

// The first test also keeps the unsigned subtraction from wrapping. With 25 to a page, offset 50
// of 76 leaves 26 and moves to 75, while 50 of 75 leaves 25 and stays.
std::uint64_t next_page_offset(std::uint64_t offset, std::uint64_t total) {
  // Written so that an offset near the top of the range cannot wrap.
  return offset < total && total - offset > kNeighbourPageSize ? offset + kNeighbourPageSize : offset;
}

Response neighbour_next_button(std::uint64_t& offset, std::uint64_t total) {
  bool const enabled = next_page_offset(offset, total) != offset;
  ImGui::BeginDisabled(!enabled);
  Response const r = kit_button(KitButton{"Next", true, false, ButtonStyle::Quiet, IconKind::ChevronRight});
  ImGui::EndDisabled();
  if (enabled && r.clicked) offset = next_page_offset(offset, total);
  return r;
}

Response node_set_clear_button(DeferredOp& op) {
  Response const r = kit_button(KitButton{"Clear", true, false, ButtonStyle::Quiet, std::nullopt});
  // The lambda captures nothing; the state reaches it as an argument when the operation runs.
  if (r.clicked) op.store([](AppState& state) { clear_node_set(state); });
  return r;
}

namespace {
constexpr ImGuiWindowFlags kScrollFlags = ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground;
}

void edge_list_sample_scroll(std::function<void()> const& rows, float height) {
  // Unlike a menu, a child needs its End call even when Begin returns false, so only the rows are
  // conditional.
  if (ImGui::BeginChild("elsample", ImVec2(0.0f, height), false, kScrollFlags) && rows) rows();
  ImGui::EndChild();
}

void table_columns_scroll(std::string_view name, std::function<void()> const& columns, float height) {
  // Hashed by pointer range, since a string_view need not end in a null.
  ImGuiID const id = ImGui::GetID(name.data(), name.data() + name.size());
  if (ImGui::BeginChild(id, ImVec2(0.0f, height), false, kScrollFlags) && columns) columns();
  ImGui::EndChild();
}

void inspector_empty_state() {
  // Taken once, before any item moves the cursor, so that all lines share one centre. An item of
  // 22 in a width of 200 starts 89 in.
  float const left = ImGui::GetCursorScreenPos().x;
  float const width = ImGui::GetContentRegionAvail().x;
  auto centre = [&](float item_width) {
    ImGui::SetCursorScreenPos(ImVec2(left + std::max(0.0f, (width - item_width) / 2), ImGui::GetCursorScreenPos().y));
  };
  centre(22.0f);
  icon_widget(IconKind::Pointer, theme::kHint, 22.0f);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  centre(measure_text("Nothing selected", 12.0f).x);
  styled_label("Nothing selected", 12.0f, theme::kDim, FontFamily::Proportional, -1.0f);
  for (std::string_view line : {"Click a node, edge or overview group,", "or search above."}) {
    centre(measure_text(line, 11.0f).x);
    small_grey_label(line);
  }
}

}  // namespace orbel::app::ui
