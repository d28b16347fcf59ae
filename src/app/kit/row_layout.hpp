#pragma once
// Placing items of known width inside a rectangle: a right-to-left cursor
// (Dear ImGui lays out only left to right), drawing a widget at a given
// point without disturbing the caller's layout, and the hairline that spans a
// panel's side margins.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

// White at a straight alpha, as the premultiplied (a, a, a, a) looks.
ImU32 white_at(std::uint8_t alpha);

// Places items from a rectangle's right edge towards its left, each centred
// vertically on the rectangle, `spacing` apart.
class RightToLeft {
 public:
  RightToLeft(ImRect rect, float spacing) : rect_(rect), spacing_(spacing), right_(rect.Max.x) {}
  // The next item's rectangle.
  ImRect place(float width, float height);
  // Points taken from the right edge by the items so far (spacing between
  // them included, none after the last).
  float used() const { return rect_.Max.x - right_; }
  // Where the next item would end.
  float next_right() const { return count_ == 0 ? right_ : right_ - spacing_; }

 private:
  ImRect rect_;
  float spacing_;
  float right_;
  int count_ = 0;
};

// The current window's cursor state that laying out an item changes.
class CursorScope {
 public:
  CursorScope();
  ~CursorScope();
  CursorScope(CursorScope const&) = delete;
  CursorScope& operator=(CursorScope const&) = delete;

 private:
  ImVec2 pos_, prev_pos_, prev_size_, curr_size_;
  float prev_base_ = 0.0f, curr_base_ = 0.0f;
};

// Draws `draw` with the cursor at `pos` and puts the layout back afterwards,
// so the item takes no room in the caller's flow.
template <class F>
decltype(auto) draw_at(ImVec2 pos, F&& draw) {
  CursorScope const scope;
  ImGui::SetCursorScreenPos(pos);
  return std::forward<F>(draw)();
}

// One option of a chooser (a segment, a tab): a clickable area under the
// bar's id and the option's index, with its tooltip when not empty. A click
// on an option other than the selected one picks it and marks the bar
// changed. The look: selected while it is the selected option and nothing was
// picked before it in this frame; hover while hovered or just picked.
struct ChoiceLook {
  bool selected = false;
  bool hover = false;
};
ChoiceLook choice_item(Response& bar, ImRect rect, std::size_t index, std::string_view tooltip, bool is_selected,
                       int& picked);

// `value` copied into the kit's memory under the current id stack and `key`.
// Controls take their identity from the address of the value they edit, so
// one bound to a plain local would change identity with the stack between
// frames (and lose a press or a drag); this copy stays put.
template <class T>
T& held_copy(std::string_view key, T const& value) {
  T& slot = kit_record<T>(ImGui::GetID(key.data(), key.data() + key.size()));
  slot = value;
  return slot;
}

// A 1-point line in white at alpha 13 from `y` down, reaching 12 points past
// the current window's work area on both sides (painted with the window's
// whole rectangle as clip, so its padding does not hide the ends).
void paint_margin_hairline(float y);

}  // namespace orbel::app::ui
