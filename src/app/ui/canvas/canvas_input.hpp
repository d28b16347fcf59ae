#pragma once
// The canvas's keyboard and pointer input: camera keys, the view toggles, the
// focus and search keys, dragging and the wheel, clicks that select or edit
// the node set, and the hover tooltip's text.
#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/state/records.hpp"
#include "app/ui/canvas/camera.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// How long view-dependent work waits after the camera last moved.
inline constexpr std::chrono::milliseconds kCameraSettle{350};
inline constexpr std::uint32_t kFocusBudget = 300;

// The key-down indices of the letter keys the canvas reads. The window's back
// end fills them from the keyboard layout, so F is the key that types "f".
struct CanvasKeyCodes {
  int f = -1, e = -1, l = -1, n = -1, c = -1;
};
CanvasKeyCodes layout_key_codes();

// The canvas frame of the state's viewport fields, its top-left corner at `min`.
CanvasFrame canvas_frame(AppState const& state, ImVec2 min);

// Drops the focus and the shortest-path overlay, clears the selection, marks
// the node colouring changed and asks for labels again.
void clear_selection_and_focus(AppState& state);

// Holds view-dependent work back for kCameraSettle and keeps the frame loop
// waking meanwhile.
void camera_moved(AppState& state);

// This frame's canvas keys. Ctrl+F asks for the search box and ends the
// handling, even inside a text field; otherwise nothing happens while a text
// field has focus. Returns whether a camera key moved the camera (the settle
// deadline is then set).
bool handle_canvas_keys(AppState& state, CanvasKeyCodes const& keys);

// Dragging pans, the wheel zooms about the pointer while the canvas is
// hovered. Returns whether the camera changed (the settle deadline is then set).
bool handle_canvas_pointer(AppState& state, CanvasFrame const& frame, bool dragged, ImVec2 drag_delta, bool hovered,
                           ImVec2 pointer, float scroll_points);

// A primary click at `point` (physical pixels from the canvas's top-left
// corner): Shift on a node toggles its membership in the node set, anything
// else selects what lies there (nothing on empty canvas).
void canvas_click(AppState& state, std::array<float, 2> point, bool shift);

// "group of {} nodes (spatial cell)" with the cell's member count in thin-space
// digit groups ("node" for one).
std::string group_hover_text(std::uint64_t members);

// An edge's tooltip: "edge {id}" where the file gave edge IDs, its two ends
// ("{} → {}", "{} — {}" in the shown order) and, when more edges join the same
// two nodes, how many.
std::string edge_hover_text(store::Dataset const& dataset, std::uint32_t edge);

// The tooltip text of a pick: "label\nout 3 · in 5", the edge's text or the
// group text; none for nothing or without a dataset.
std::optional<std::string> hover_text(AppState const& state, std::optional<Selection> const& pick);

// The tooltip for the hovered point, shown unless the canvas is dragged.
void canvas_hover(AppState& state, std::array<float, 2> point, bool dragging);

}  // namespace orbel::app::ui
