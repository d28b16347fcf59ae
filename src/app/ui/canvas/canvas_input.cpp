/*
 * Turns a frame's keys, drags, wheel and clicks into changes of the workspace's camera, selection,
 * node set and style, and shows a tooltip for whatever lies under the pointer. Handlers mostly set
 * dirty flags or ask for labels and leave the heavier work to others. Each camera change ends in
 * camera_moved, which pushes the settle deadline out. Clicks and hovering both go through pick_at,
 * so the tooltip describes what a click there would select. The tooltip also gives way to the
 * tour's dimming and card.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/canvas/canvas_input.hpp"

#include <SDL.h>
#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <span>

#include "analysis/bitset.hpp"
#include "app/kit/numbers.hpp"
#include "app/shell/painted_text.hpp"
#include "app/state/app_state.hpp"
#include "app/state/focus.hpp"
#include "app/state/labels.hpp"
#include "app/state/node_sets.hpp"
#include "app/state/picking.hpp"
#include "app/tour/tour.hpp"
#include "app/ui/display_text.hpp"
#include "render/spatial.hpp"
#include "store/dataset.hpp"
#include "store/parallel_edges.hpp"
#include "app/lists/parallel_edges_memo.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::ui {
namespace {

// The typographic minus that the zoom-out button's tooltip shows; it is accepted beside the plain
// hyphen.
constexpr ImWchar kMinusSign = 0x2212;

// A negative code stands for a key that was never filled in and counts as not pressed. Key repeat
// is off, so holding a key acts once.
bool pressed(int code) { return code >= 0 && ImGui::IsKeyPressed(code, false); }
bool pressed_named(ImGuiKey key) { return pressed(ImGui::GetKeyIndex(key)); }

// Looks at the characters typed this frame instead of key positions, so "+", "/" or "?" work
// wherever the keyboard layout puts them and with whatever modifier they need.
bool typed(ImWchar c) {
  auto const& queue = ImGui::GetIO().InputQueueCharacters;
  return std::find(queue.begin(), queue.end(), c) != queue.end();
}

// Row lengths are differences of neighbouring offsets, so n rows need n + 1 entries: with offsets
// 0, 3, 5, row 1 has length 2 and row 2 has none. Widening the row before adding 1 keeps the
// largest index from wrapping to 0.
std::optional<std::uint64_t> row_length(std::span<std::uint64_t const> offsets, std::uint32_t row) {
  if (std::size_t{row} + 1 >= offsets.size()) return std::nullopt;
  return offsets[row + 1] - offsets[row];
}

}  // namespace

// The values are positional and must follow the field order of CanvasKeyCodes: f, e, l, n, c.
// Scancodes depend on the active layout, so the result is stale once the layout changes.
CanvasKeyCodes layout_key_codes() {
  auto code = [](SDL_Keycode k) { return static_cast<int>(SDL_GetScancodeFromKey(k)); };
  return {code(SDLK_f), code(SDLK_e), code(SDLK_l), code(SDLK_n), code(SDLK_c)};
}

CanvasFrame canvas_frame(AppState const& state, ImVec2 min) {
  return {min, state.canvas_size, state.pixels_per_point};
}

// Labels are asked for even without a workspace; the resets need one.
void clear_selection_and_focus(AppState& state) {
  if (state.workspace) {
    Workspace& ws = *state.workspace;
    ws.focus.reset();
    ws.focus_overlay.reset();
    ws.selection.reset();
    ws.labels_dirty = true;
  }
  request_labels(state);
}

// Every call restarts the wait from the current time, so a continuous drag keeps postponing the
// deadline until the last movement.
void camera_moved(AppState& state) {
  state.settle_not_before = state.now() + kCameraSettle;
  if (state.interacting) state.interacting->store(true, std::memory_order_release);
}

bool handle_canvas_keys(AppState& state, CanvasKeyCodes const& keys) {
  ImGuiIO const& io = ImGui::GetIO();
  // Tested before the text field check so that it works while typing, and returns at once so the
  // same key press does not also fit the graph below.
  if (io.KeyCtrl && pressed(keys.f)) {
    state.focus_search_requested = true;
    return false;
  }
  if (io.WantTextInput) return false;

  bool const view = state.workspace && state.workspace->dataset;
  // A scene counts only together with a dataset, so later tests of it may use the workspace
  // without checking again.
  bool const scene = view && state.workspace->scene;
  std::optional<std::uint32_t> selected;
  // The index is checked against the current node count, so a selection that does not fit this
  // dataset is treated as no selected node.
  if (view && state.workspace->selection && state.workspace->selection->kind == Selection::Kind::Node &&
      state.workspace->selection->index < state.workspace->dataset->node_count())
    selected = state.workspace->selection->index;

  bool moved = false;
  // The |= form always evaluates its right side, so several camera keys in one frame all take
  // effect, which a short-circuiting || would prevent.
  if (scene && pressed(keys.f)) moved |= fit_graph(state);
  if (view && pressed_named(ImGuiKey_Escape)) clear_selection_and_focus(state);
  if (view) {
    render::Camera& camera = state.workspace->camera;
    double const limit = max_zoom(state);
    if (typed('+') || typed('=')) moved |= zoom_about(camera, kKeyZoomStep, {0.0, 0.0}, limit);
    if (typed('-') || typed(kMinusSign)) moved |= zoom_about(camera, 1.0 / kKeyZoomStep, {0.0, 0.0}, limit);
    // Dividing by the zoom turns a screen distance into world units, so an arrow moves the picture
    // equally far at any zoom: 100 pixels at zoom 4 are 25 units. It is read after the zoom keys,
    // so it uses the new zoom.
    double const step = arrow_step_px(state.canvas_size) / camera.zoom;
    struct Arrow {
      ImGuiKey key;
      int axis;
      double sign;
    };
    // World y grows upwards, so the up arrow adds to the centre's y although screen y grows
    // downwards.
    for (Arrow a : {Arrow{ImGuiKey_LeftArrow, 0, -1}, Arrow{ImGuiKey_RightArrow, 0, 1}, Arrow{ImGuiKey_UpArrow, 1, 1},
                    Arrow{ImGuiKey_DownArrow, 1, -1}}) {
      if (!pressed_named(a.key)) continue;
      camera.center[a.axis] += a.sign * step;
      moved = true;
    }
  }
  // Shift passes 2 in place of 1 to the focus call. A refusal leaves the handler running and is
  // shown as a notice.
  if (selected && pressed(keys.n)) {
    auto done = focus_doi(state, *selected, FocusDir::Both, io.KeyShift ? 2 : 1, kFocusBudget, {});
    if (!done) push_notice(state, done.error(), true);
  }
  if (selected && pressed(keys.c) && scene) {
    auto const& positions = state.workspace->scene->positions;
    // Positions can be absent or shorter than the node count, so being a valid node is not enough
    // to centre on it.
    if (positions && *selected < positions->size()) {
      auto const [x, y] = (*positions)[*selected];
      state.workspace->camera.center = {static_cast<double>(x), static_cast<double>(y)};
      moved = true;
    }
  }
  // The switch changes what is drawn, so both the style and the packet are marked for rebuilding.
  if (view && pressed(keys.e)) {
    state.workspace->style.show_edges = !state.workspace->style.show_edges;
    state.workspace->style_dirty = true;
    state.workspace->packet_dirty = true;
  }
  if (view && pressed(keys.l)) {
    state.workspace->style.show_labels = !state.workspace->style.show_labels;
    state.workspace->style_dirty = true;
    state.workspace->packet_dirty = true;  // label candidates come with the packet
  }
  if (typed('/')) state.focus_search_requested = true;
  if (typed('?')) state.show_keyboard_shortcuts = !state.show_keyboard_shortcuts;
  if (moved) camera_moved(state);
  return moved;
}

bool handle_canvas_pointer(AppState& state, CanvasFrame const& frame, bool dragged, ImVec2 drag_delta, bool hovered,
                           ImVec2 pointer, float scroll_points) {
  if (!state.workspace || !state.workspace->dataset) return false;
  render::Camera& camera = state.workspace->camera;
  bool moved = false;
  // Panning comes first, so a wheel turn in the same frame zooms about the point already dragged
  // under the pointer.
  if (dragged && (drag_delta.x != 0 || drag_delta.y != 0)) {
    pan_with_pointer(camera, drag_delta, frame.ppp);
    moved = true;
  }
  // ImGui reports a huge negative position when there is no mouse; zooming about that would throw
  // the camera far away.
  if (hovered && state.workspace->scene && ImGui::IsMousePosValid(&pointer))
    moved |= wheel_zoom(camera, frame, pointer, scroll_points, 1.0f, max_zoom(state));
  if (moved) camera_moved(state);
  return moved;
}

// The node set branch returns early and leaves the selection as it was. Shift on an edge, a group
// or empty canvas falls through and selects like a plain click, so on empty canvas it clears the
// selection.
void canvas_click(AppState& state, std::array<float, 2> point, bool shift) {
  if (!state.workspace || !state.workspace->dataset) return;
  auto const pick = pick_at(state, point);
  Workspace& ws = *state.workspace;
  if (shift && pick && pick->kind == Selection::Kind::Node && pick->index < ws.dataset->node_count()) {
    // Without a node set nothing is a member, so the first Shift-click takes the Add path. The
    // step names the node by its ID text, not by its index.
    bool const member = ws.node_set && analysis::bitset_contains(*ws.node_set, pick->index);
    script::NodesSource source{{store::node_id_text(*ws.dataset, pick->index)}};
    auto done = apply_node_set_step(state, member ? NodeSetStep::Op::Sub : NodeSetStep::Op::Add, std::move(source));
    if (!done) push_notice(state, fmt::format("node set: {}", done.error()), true);
    return;
  }
  ws.selection = pick;
  ws.labels_dirty = true;
  request_labels(state);
}

std::string group_hover_text(std::uint64_t members) {
  return fmt::format("group of {} (spatial cell)", format_count(members, "node", "nodes"));
}

std::string edge_hover_text(store::Dataset const& dataset, std::uint32_t edge) {
  // The edge's ID only where the file gave one: "e136" would be its line.
  auto const [first, second] = store::edge_ends_shown(dataset, dataset.src()[edge], dataset.dst()[edge]);
  std::string text = store::edge_ids_given(dataset) ? fmt::format("edge {}\n", store::edge_id_text(dataset, edge)) : "";
  text += fmt::format("{} {} {}", store::node_id_text(dataset, first), dataset.directed() ? "→" : "—",
                      store::node_id_text(dataset, second));
  // Asked on every frame the pointer rests on the edge: looked up once.
  static lists::ParallelEdgesMemo memo;
  lists::EdgesBetween const& between = memo.get(dataset, edge);
  std::size_t const joined = between.edges.size();
  if (joined <= 1) return text;
  text += fmt::format("\n{} edges join these two nodes", format_grouped_u64(joined));
  if (!dataset.directed()) return text;
  // When every joining edge runs the same way, one phrase is enough and no second direction has to
  // be looked up.
  if (between.first_direction == joined) return text + " in this direction";
  // A reciprocal pair lies on one line: both directions are told.
  auto const direction = [&](std::size_t at, std::uint64_t count) {
    std::uint32_t const e = between.edges[at];
    return fmt::format("{} {} → {}", format_grouped_u64(count), store::node_id_text(dataset, dataset.src()[e]),
                       store::node_id_text(dataset, dataset.dst()[e]));
  };
  return text + fmt::format(": {}, {}", direction(0, between.first_direction),
                            direction(between.first_direction, joined - between.first_direction));
}

// Each kind checks its index against its own table before use, so a pick that no longer fits the
// data gives no tooltip.
std::optional<std::string> hover_text(AppState const& state, std::optional<Selection> const& pick) {
  if (!pick || !state.workspace || !state.workspace->dataset) return std::nullopt;
  Workspace const& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  switch (pick->kind) {
    case Selection::Kind::Node: {
      if (pick->index >= dataset.node_count()) return std::nullopt;
      auto const out = row_length(dataset.out_rows().off, pick->index);
      auto const in = row_length(dataset.in_rows().off, pick->index);
      auto degree = [](std::optional<std::uint64_t> d) { return d ? format_grouped_u64(*d) : std::string("—"); };
      // An undirected edge is stored in the orientation of the file's
      // columns: out and in would only split the one degree by that order.
      using K = viewmodel::FieldKey::Kind;
      auto const named = [](K kind) { return viewmodel::field_label({kind, {}}); };
      if (!dataset.directed()) {
        // The sum needs both halves: out 3 and in 5 give 8, but if either is missing the degree
        // shows as a dash, not as a partial count.
        std::optional<std::uint64_t> const both = out && in ? std::optional(*out + *in) : std::nullopt;
        return fmt::format("{}\n{} {}", node_label(state.workspace, pick->index), named(K::Degree), degree(both));
      }
      return fmt::format("{}\n{} {} · {} {}", node_label(state.workspace, pick->index), named(K::OutDegree),
                         degree(out), named(K::InDegree), degree(in));
    }
    case Selection::Kind::Edge: {
      auto const src = dataset.src(), dst = dataset.dst();
      if (pick->index >= src.size() || pick->index >= dst.size()) return std::nullopt;
      std::uint32_t const e = pick->index;
      return edge_hover_text(dataset, e);
    }
    case Selection::Kind::Group: {
      if (!ws.scene || !ws.scene->spatial || pick->index >= ws.scene->spatial->cells.size()) return std::nullopt;
      auto const& cell = ws.scene->spatial->cells[pick->index];
      // The cell's nodes form a half-open range, so 10 to 15 means 5 members; a reversed range
      // counts as 0 and does not wrap to a huge number.
      return group_hover_text(cell.node_end >= cell.node_start ? cell.node_end - cell.node_start : 0);
    }
  }
  return std::nullopt;
}

namespace {

// While the tour's card is up, the map outside its spotlight is dimmed and
// not what the step is about: a tooltip there would only cover the card.
bool dimmed_by_tour(AppState const& state, ImVec2 pointer) {
  tour::TourState const& t = state.tour;
  if (!t.active || !t.shown || !tour::tour_sample_on_screen(state)) return false;
  // With no hole the whole map is dimmed. Otherwise the hole's right and bottom edges already
  // count as outside.
  if (!t.current_hole) return true;
  tour::TourRect const& h = *t.current_hole;
  return !(pointer.x >= h.x0 && pointer.x < h.x1 && pointer.y >= h.y0 && pointer.y < h.y1);
}

// Where a tooltip of `text` at `pointer` goes without covering the tour's
// card: the usual place right below the pointer, or one of the other three
// corners around it; none when every one would cover the card.
std::optional<ImVec2> tooltip_place(ImVec2 pointer, std::string const& text, std::optional<ImRect> card) {
  ImGuiStyle const& style = ImGui::GetStyle();
  // The window does not exist yet, so its size is predicted from the text and the padding on both
  // sides.
  ImVec2 const size = ImGui::CalcTextSize(text.c_str()) + style.WindowPadding * 2.0f;
  ImVec2 const offset(16.0f * style.MouseCursorScale, 8.0f * style.MouseCursorScale);
  // Tried in order: below right, below left, above right, above left. For a pointer at (100, 100),
  // cursor scale 1 and a size of 80 by 30, these start at (116, 108), (4, 108), (116, 62) and (4,
  // 62).
  ImVec2 const places[] = {pointer + offset, ImVec2(pointer.x - offset.x - size.x, pointer.y + offset.y),
                           ImVec2(pointer.x + offset.x, pointer.y - offset.y - size.y), pointer - offset - size};
  if (!card) return places[0];
  for (ImVec2 const at : places)
    if (!ImRect(at, at + size).Overlaps(*card)) return at;
  return std::nullopt;
}

std::optional<ImRect> shown_tour_card(AppState const& state) {
  tour::TourState const& t = state.tour;
  if (!t.active || !t.shown || !tour::tour_sample_on_screen(state)) return std::nullopt;
  ImGuiWindow const* card = ImGui::FindWindowByName("tour-card");
  // WasActive tells whether the card was drawn last frame, so the test works even when the card
  // has not been submitted yet in this one. A window that merely still exists does not block
  // tooltips.
  if (card == nullptr || !card->WasActive) return std::nullopt;
  return card->Rect();
}

}  // namespace

void canvas_hover(AppState& state, std::array<float, 2> point, bool dragging) {
  ImVec2 const pointer = ImGui::GetIO().MousePos;
  // Leaving before pick_at spares the lookup on frames that would show nothing.
  if (dragging || dimmed_by_tour(state, pointer)) return;
  auto const text = hover_text(state, pick_at(state, point));
  if (!text) return;
  auto const at = tooltip_place(pointer, *text, shown_tour_card(state));
  if (!at) return;
  // Must come before BeginTooltip, which would otherwise place the window by the mouse and might
  // cover the card.
  ImGui::SetNextWindowPos(*at);
  ImGui::BeginTooltip();
  // Passed unformatted, so a percent sign in a label is shown as it is.
  ImGui::TextUnformatted(text->data(), text->data() + text->size());
  end_window();  // the tooltip's window, keeping the painted-text record going
}

}  // namespace orbel::app::ui
