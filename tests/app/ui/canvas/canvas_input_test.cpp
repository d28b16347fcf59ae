// The canvas keys in GUI frames, dragging and the wheel, clicks that select
// or edit the node set, and the hover tooltip's texts on a small scene.
#include "app/ui/canvas/canvas_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/bitset.hpp"
#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "render/scene.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

using Kind = Selection::Kind;
using Clock = AppClock::time_point;

// The letters by their own codes, as the harness presses them.
CanvasKeyCodes const kCodes{'F', 'E', 'L', 'N', 'C'};

// Node 0 at the origin with 3 edges out (to 1, 2, 3) and 5 in (from 4 … 8);
// nodes 1 … 8 on a circle of radius 4, node k at k · 45° from +x.
constexpr double kZoom = 10.0;
constexpr float kCanvas = 200.0f;
// Turns world coordinates into canvas pixels for a camera at the origin. World y points up and
// screen y down, so y is subtracted: (4, 0) becomes (140, 100) and (0, 4) becomes (100, 60).
std::array<float, 2> at(double x, double y) {
  return {static_cast<float>(kCanvas / 2 + kZoom * x), static_cast<float>(kCanvas / 2 - kZoom * y)};
}

class CanvasInput : public testing::ViewBundles {
 protected:
  // Builds a fresh state and replaces the previous one, so a reference from an earlier call must
  // not be used after calling this again.
  AppState& open() {
    state_ = std::make_unique<AppState>(no_resources());
    render::Positions positions{{0, 0}};
    for (int k = 1; k <= 8; ++k) {
      // Node 1 gets angle 0 and lands at (4, 0); node 3 gets 90 degrees and lands at (0, 4), where
      // the centring key is expected to take the camera.
      double const a = (k - 1) * M_PI / 4;
      positions.push_back({static_cast<float>(4 * std::cos(a)), static_cast<float>(4 * std::sin(a))});
    }
    // Edge 0 to 1 comes first and the three edges out of node 0 precede the five into it. Node 0
    // therefore has out-degree 3 and in-degree 5, which the tooltip tests rely on.
    auto dataset = plain(9, {{0, 1}, {0, 2}, {0, 3}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}});
    auto scene = render::build_scene(dataset, std::make_shared<render::Positions const>(positions), 1);
    // The error is read only when the check fails, since the message part of the macro is not
    // evaluated otherwise.
    EXPECT_TRUE(scene) << scene.error().display();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = dataset;
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    ws.camera = {{0, 0}, kZoom};
    ws.style.show_edges = true;
    ws.style.base_node_px = 4.0f;
    auto packet = std::make_shared<render::VisiblePacket>();
    packet->edges.kind = render::EdgeRepresentation::Kind::Original;
    ws.packet = packet;
    state_->canvas_size = {kCanvas, kCanvas};
    state_->workspace = std::move(ws);
    return *state_;
  }

  std::unique_ptr<AppState> state_;
};

// One keyboard scenario: the input is queued, one frame handles it, and check looks at the state
// afterwards. The settles flag says whether the key must count as a camera move. With text_field
// set, an input box holds the focus and typed_into_field is what it must contain at the end.
struct KeyCase {
  std::string name;
  std::function<void(test::GuiHarness&)> input;
  std::function<void(AppState&)> before;  // may be empty
  std::function<void(AppState const&)> check;
  bool settles;
  bool text_field = false;
  std::string typed_into_field;
};

TEST_F(CanvasInput, KeysInFrames) {
  auto workspace = [](AppState const& s) -> Workspace const& { return *s.workspace; };
  // Returns a check that holds copies of the three numbers, because it runs long after this call
  // has returned. The zoom tolerance is relative, the centre's absolute.
  auto camera_is = [&](double x, double y, double zoom) {
    return [=](AppState const& s) {
      auto const& c = s.workspace->camera;
      EXPECT_NEAR(c.center[0], x, 1e-9);
      EXPECT_NEAR(c.center[1], y, 1e-9);
      EXPECT_NEAR(c.zoom, zoom, zoom * 1e-12);
    };
  };
  auto select = [](std::uint32_t node) {
    return [=](AppState& s) { s.workspace->selection = Selection{Kind::Node, node}; };
  };
  auto unchanged_camera = camera_is(0, 0, kZoom);
  // An arrow key pans by 12% of the canvas, whatever the zoom: 0.12 * 200 / 10 = 2.4 world units
  // here.
  double const step = 0.12 * kCanvas / kZoom;
  // The box spans -4 … 4 both ways: fit zoom 0.92 · 200 / 8.
  double const fit_zoom = 0.92 * kCanvas / 8;

  std::vector<KeyCase> const cases{
      {"F fits the scene", [](auto& h) { h.key_code('F'); }, {},
       [&](AppState const& s) {
         // Looser than the other camera checks, since the fit is computed from node positions
         // stored as floats.
         EXPECT_NEAR(s.workspace->camera.center[0], 0.0, 1e-6);
         EXPECT_NEAR(s.workspace->camera.center[1], 0.0, 1e-6);
         EXPECT_NEAR(s.workspace->camera.zoom, fit_zoom, fit_zoom * 1e-6);
       },
       true},
      {"+ zooms in about the centre", [](auto& h) { h.type_text("+"); }, {}, camera_is(0, 0, kZoom * 1.4), true},
      {"= zooms in too", [](auto& h) { h.type_text("="); }, {}, camera_is(0, 0, kZoom * 1.4), true},
      {"- zooms out", [](auto& h) { h.type_text("-"); }, {}, camera_is(0, 0, kZoom / 1.4), true},
      {"the minus sign zooms out", [](auto& h) { h.type_text("\u2212"); }, {}, camera_is(0, 0, kZoom / 1.4), true},
      {"left", [](auto& h) { h.key(ImGuiKey_LeftArrow); }, {}, camera_is(-step, 0, kZoom), true},
      {"right", [](auto& h) { h.key(ImGuiKey_RightArrow); }, {}, camera_is(step, 0, kZoom), true},
      {"up", [](auto& h) { h.key(ImGuiKey_UpArrow); }, {}, camera_is(0, step, kZoom), true},
      {"down", [](auto& h) { h.key(ImGuiKey_DownArrow); }, {}, camera_is(0, -step, kZoom), true},
      {"C centres on the selected node", [](auto& h) { h.key_code('C'); }, select(3),
       camera_is(0, 4, kZoom), true},
      {"C without a selected node", [](auto& h) { h.key_code('C'); }, {}, unchanged_camera, false},
      {"E toggles edges", [](auto& h) { h.key_code('E'); }, {},
       [&](AppState const& s) {
         EXPECT_FALSE(workspace(s).style.show_edges);
         EXPECT_TRUE(workspace(s).style_dirty);
         EXPECT_TRUE(workspace(s).packet_dirty) << "the packet's edges follow the switch";
       },
       false},
      {"L toggles labels", [](auto& h) { h.key_code('L'); }, {},
       [&](AppState const& s) {
         EXPECT_TRUE(workspace(s).style.show_labels);
         EXPECT_TRUE(workspace(s).style_dirty);
         EXPECT_TRUE(workspace(s).packet_dirty) << "label candidates come with the packet";
       },
       false},
      {"N focuses one hop around the selected node", [](auto& h) { h.key_code('N'); }, select(0),
       [&](AppState const& s) {
         // Stops this check when no focus was made, as the lines below read through it.
         ASSERT_TRUE(workspace(s).focus);
         auto const& q = workspace(s).focus->query;
         EXPECT_EQ(q.kind, FocusQuery::Kind::Doi);
         EXPECT_EQ(q.seed, 0u);
         EXPECT_EQ(q.dir, FocusDir::Both);
         EXPECT_EQ(q.hops, 1u);
         EXPECT_TRUE(q.expanded.empty());
       },
       false},
      {"Shift+N focuses two hops", [](auto& h) { h.hold_shift(true), h.key_code('N'); }, select(0),
       [&](AppState const& s) {
         ASSERT_TRUE(workspace(s).focus);
         EXPECT_EQ(workspace(s).focus->query.hops, 2u);
       },
       false},
      {"N without a selected node", [](auto& h) { h.key_code('N'); }, {},
       [&](AppState const& s) { EXPECT_FALSE(workspace(s).focus); }, false},
      {"Escape clears the selection and the focus", [](auto& h) { h.key(ImGuiKey_Escape); },
       [](AppState& s) {
         // An edge selection, a focus and its overlay are all set beforehand, so one press has to
         // clear every one of them.
         s.workspace->selection = Selection{Kind::Edge, 1};
         s.workspace->focus = Focus{};
         s.workspace->focus_overlay = std::make_shared<PathOverlay const>();
       },
       [&](AppState const& s) {
         EXPECT_FALSE(workspace(s).selection);
         EXPECT_FALSE(workspace(s).focus);
         EXPECT_FALSE(workspace(s).focus_overlay);
         EXPECT_TRUE(workspace(s).labels_dirty);
       },
       false},
      {"/ asks for the search box", [](auto& h) { h.type_text("/"); }, {},
       [](AppState const& s) { EXPECT_TRUE(s.focus_search_requested); }, false},
      {"? shows the shortcut list", [](auto& h) { h.type_text("?"); }, {},
       [](AppState const& s) { EXPECT_TRUE(s.show_keyboard_shortcuts); }, false},
      {"? hides it again", [](auto& h) { h.type_text("?"); },
       [](AppState& s) { s.show_keyboard_shortcuts = true; },
       [](AppState const& s) { EXPECT_FALSE(s.show_keyboard_shortcuts); }, false},
      {"Ctrl+F asks for the search box and nothing else",
       [](auto& h) { h.ctrl_key('F'), h.key_code('E'), h.type_text("?+"); }, {},
       [&](AppState const& s) {
         // The E, ? and + arrive in the same frame as Ctrl+F and must be dropped: edges stay on,
         // the shortcut list stays hidden and the zoom stays at 10.
         EXPECT_TRUE(s.focus_search_requested);
         EXPECT_TRUE(workspace(s).style.show_edges);
         EXPECT_FALSE(s.show_keyboard_shortcuts);
         EXPECT_EQ(workspace(s).camera.zoom, kZoom);
       },
       false},
      // With a text field focused the letters type and the canvas ignores them.
      {"F in a field", [](auto& h) { h.key_code('F'), h.type_text("f"); }, {}, unchanged_camera, false, true, "f"},
      {"E and L in a field", [](auto& h) { h.key_code('E'), h.key_code('L'), h.type_text("el"); }, {},
       [&](AppState const& s) {
         // These are the starting values set in the loop below, so the letters reached the field
         // without touching the style.
         EXPECT_TRUE(workspace(s).style.show_edges);
         EXPECT_FALSE(workspace(s).style.show_labels);
         EXPECT_FALSE(workspace(s).style_dirty);
       },
       false, true, "el"},
      {"an arrow in a field", [](auto& h) { h.key(ImGuiKey_LeftArrow); }, {}, unchanged_camera, false, true, ""},
      {"+ and ? in a field", [](auto& h) { h.type_text("+?"); }, {},
       [&](AppState const& s) {
         EXPECT_EQ(workspace(s).camera.zoom, kZoom);
         EXPECT_FALSE(s.show_keyboard_shortcuts);
       },
       false, true, "+?"},
      {"Ctrl+F from inside a field", [](auto& h) { h.ctrl_key('F'); }, {},
       [](AppState const& s) { EXPECT_TRUE(s.focus_search_requested); }, false, true, ""},
  };

  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    AppState& state = open();
    // Every mark is cleared and labels start off, so whatever a check finds set was caused by the
    // key under test.
    state.workspace->style.show_labels = false;
    state.workspace->style_dirty = false;
    state.workspace->labels_dirty = false;
    state.workspace->packet_dirty = false;
    // Calling an empty std::function throws, so cases without preparation are skipped here.
    if (c.before) c.before(state);
    test::GuiHarness h;
    char buffer[32] = "";
    bool handled_once = false;
    // Draws the optional field before handling the keys, so that the field already owns the
    // keyboard when the canvas looks at the input.
    auto body = [&](bool handle) {
      if (c.text_field) {
        ImGui::Begin("field");
        // Focus is requested only during the settle frames. Asking again in the tested frame would
        // mix a focus change with the key press.
        if (!handled_once) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##text", buffer, sizeof buffer);
        ImGui::End();
      }
      if (handle) handle_canvas_keys(state, kCodes);
    };
    // Settle frames: the field takes focus, then nothing is pressed.
    for (int i = 0; i < 3; ++i) h.frame([&] { body(false); });
    handled_once = true;
    if (c.text_field) {
      // Without this a field case could pass for the wrong reason, as nothing would show that the
      // box was really taking text.
      ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    }
    // Taken before the input, so the settle time set while handling it must lie at least
    // kCameraSettle after this moment.
    Clock const before = state.now();
    Clock const settle_before = state.settle_not_before;
    c.input(h);
    h.frame([&] { body(true); });
    c.check(state);
    if (c.text_field) {
      EXPECT_EQ(std::string(buffer), c.typed_into_field);
    }
    if (c.settles) {
      EXPECT_GE(state.settle_not_before, before + kCameraSettle);
      EXPECT_TRUE(state.interacting->load());
    } else {
      // Keys that leave the camera alone must not postpone settling at all, so the time is
      // compared for equality.
      EXPECT_EQ(state.settle_not_before, settle_before);
      EXPECT_FALSE(state.interacting->load());
    }
  }
}

// Without a workspace the keys that need one do nothing, while ? and / still work. The handler
// returns false even though those two took effect.
TEST_F(CanvasInput, KeysWithoutADatasetOnlyToggleTheWindowAndTheSearch) {
  AppState state(no_resources());
  Clock const settle_before = state.settle_not_before;
  test::GuiHarness h;
  h.key_code('F');
  h.key_code('E');
  h.key(ImGuiKey_Escape);
  // The plus sign is included to show that a zoom key is harmless when there is no camera to
  // change.
  h.type_text("+?/");
  h.frame([&] { EXPECT_FALSE(handle_canvas_keys(state, kCodes)); });
  EXPECT_TRUE(state.show_keyboard_shortcuts);
  EXPECT_TRUE(state.focus_search_requested);
  EXPECT_FALSE(state.workspace);
  EXPECT_EQ(state.settle_not_before, settle_before);
}

TEST_F(CanvasInput, DraggingFollowsThePointerAndTheWheelZoomsAboutIt) {
  // Run at two pixel densities, because pointer positions are in points and must be converted the
  // same way for dragging, zooming and picking a world point.
  for (float ppp : {1.0f, 2.0f}) {
    AppState& state = open();
    state.pixels_per_point = ppp;
    // The canvas does not start at the window's corner, so a missing offset would shift the world
    // points compared below.
    CanvasFrame const frame = canvas_frame(state, ImVec2(10, 20));
    test::GuiHarness h;
    auto grab = ImVec2(60, 70);
    auto const held = screen_to_world(state.workspace->camera, frame, grab);
    // The pointer moves 15, -5 points while dragged: the grabbed world point moves with it.
    h.frame([&] { EXPECT_TRUE(handle_canvas_pointer(state, frame, true, ImVec2(15, -5), false, grab, 0)); });
    // The grab point (60, 70) moved by (15, -5) is (75, 65), and the world point first held must
    // now be there.
    auto const moved = screen_to_world(state.workspace->camera, frame, ImVec2(75, 65));
    EXPECT_NEAR(moved[0], held[0], 1e-9);
    EXPECT_NEAR(moved[1], held[1], 1e-9);
    EXPECT_TRUE(state.interacting->load());

    // One notch about the pointer keeps the world point under it.
    auto const camera = state.workspace->camera;
    auto const under = screen_to_world(camera, frame, grab);
    h.frame([&] {
      EXPECT_TRUE(handle_canvas_pointer(state, frame, false, ImVec2(0, 0), true, grab, kWheelPointsPerNotch));
    });
    // One notch scales the zoom by exp(0.125), about 1.133. The exponential makes equal notches up
    // and down cancel out.
    EXPECT_NEAR(state.workspace->camera.zoom, camera.zoom * std::exp(0.125), 1e-9);
    auto const after = screen_to_world(state.workspace->camera, frame, grab);
    EXPECT_NEAR(after[0], under[0], 1e-9);
    EXPECT_NEAR(after[1], under[1], 1e-9);

    // No scroll, not hovered, or no movement: nothing moves and nothing settles.
    state.settle_not_before = Clock{};
    auto const still = state.workspace->camera;
    // Each call lacks one condition: hovered without scrolling, scrolled and moved while neither
    // hovered nor dragged, and dragged by zero.
    h.frame([&] {
      EXPECT_FALSE(handle_canvas_pointer(state, frame, false, ImVec2(0, 0), true, grab, 0));
      EXPECT_FALSE(handle_canvas_pointer(state, frame, false, ImVec2(3, 3), false, grab, kWheelPointsPerNotch));
      EXPECT_FALSE(handle_canvas_pointer(state, frame, true, ImVec2(0, 0), false, grab, 0));
    });
    EXPECT_EQ(state.workspace->camera.center, still.center);
    EXPECT_EQ(state.workspace->camera.zoom, still.zoom);
    EXPECT_EQ(state.settle_not_before, Clock{});
  }
}

// The clicks run in order on one workspace, so each expected result builds on the clicks before
// it. Reordering or removing a row changes what the later rows should expect.
TEST_F(CanvasInput, ClicksSelectAndShiftClicksEditTheNodeSet) {
  AppState& state = open();
  auto& ws = *state.workspace;
  auto const node1 = at(4, 0);
  // Halfway along the edge from node 0 to node 1, 20 pixels from either node's centre.
  auto const edge01 = at(2, 0);
  // About 2 units from the origin and midway between the edges at 0 and 45 degrees, which leaves
  // nearly 8 pixels to either one.
  auto const empty = at(1.85, 0.77);

  // An empty members list means that no node set may exist at all, not that the set exists without
  // members.
  struct Click {
    std::string name;
    std::array<float, 2> point;
    bool shift;
    std::optional<Selection> selection;
    std::vector<std::uint32_t> members;  // of the node set afterwards
  };
  std::vector<Click> const clicks{
      {"a node", node1, false, Selection{Kind::Node, 1}, {}},
      {"shift on a node creates the set, the selection stays", node1, true, Selection{Kind::Node, 1}, {1}},
      {"shift on another node adds it", at(0, 0), true, Selection{Kind::Node, 1}, {0, 1}},
      {"shift on a member removes it", node1, true, Selection{Kind::Node, 1}, {0}},
      {"shift on an edge selects it", edge01, true, Selection{Kind::Edge, 0}, {0}},
      {"empty canvas clears", empty, false, std::nullopt, {0}},
      {"shift on empty canvas clears too", empty, true, std::nullopt, {0}},
      {"a plain click on a member selects it", at(0, 0), false, Selection{Kind::Node, 0}, {0}},
  };
  for (auto const& c : clicks) {
    SCOPED_TRACE(c.name);
    // Cleared before each click so that an earlier click cannot satisfy the check at the end of
    // the loop.
    ws.labels_dirty = false;
    canvas_click(state, c.point, c.shift);
    // A selected edge is identified by its two ends in the dataset, not by the index written in
    // the table.
    if (c.selection && c.selection->kind == Kind::Edge) {
      ASSERT_TRUE(ws.selection);
      EXPECT_EQ(ws.selection->kind, Kind::Edge);
      auto const e = ws.selection->index;
      EXPECT_EQ(ws.dataset->src()[e], 0u);
      EXPECT_EQ(ws.dataset->dst()[e], 1u);
    } else {
      EXPECT_EQ(ws.selection, c.selection);
    }
    if (c.members.empty()) {
      EXPECT_FALSE(ws.node_set);
    } else {
      ASSERT_TRUE(ws.node_set);
      // Walks all nine nodes in rising order, so the expected members must be listed in that order
      // too.
      std::vector<std::uint32_t> got;
      for (std::uint32_t v = 0; v < 9; ++v)
        if (analysis::bitset_contains(*ws.node_set, v)) got.push_back(v);
      EXPECT_EQ(got, c.members);
    }
    // A plain click (or Shift off a node) refreshes the node colouring.
    bool const plain = !c.shift || (c.point != node1 && c.point != at(0, 0));
    if (plain) {
      EXPECT_TRUE(ws.labels_dirty);
    }
  }
  // Only the three Shift clicks on nodes are recorded: add node 1, add node 0, remove node 1. Each
  // step names its node by ID, \"n1\", and not by row number.
  ASSERT_EQ(ws.node_set_steps.size(), 3u);
  EXPECT_EQ(ws.node_set_steps[0].op, NodeSetStep::Op::Add);
  EXPECT_EQ(ws.node_set_steps[0].source, script::SetSource(script::NodesSource{{"n1"}}));
  EXPECT_EQ(ws.node_set_steps[2].op, NodeSetStep::Op::Sub);
}

TEST_F(CanvasInput, TooltipTexts) {
  AppState& state = open();
  auto const& ds = *state.workspace->dataset;
  EXPECT_EQ(hover_text(state, Selection{Kind::Node, 0}), "n0\nout-degree 3 \u00b7 in-degree 5");
  EXPECT_EQ(hover_text(state, Selection{Kind::Node, 4}), "n4\nout-degree 1 \u00b7 in-degree 0");
  // Looks up the row of the edge from 0 to 2 by its ends. The loop has no bound, as that edge is
  // part of the scene.
  std::uint32_t edge = 0;
  while (ds.src()[edge] != 0 || ds.dst()[edge] != 2) ++edge;
  // The file gave no edge IDs: no "e{row}", which is the edge's line.
  EXPECT_EQ(hover_text(state, Selection{Kind::Edge, edge}), "n0 \u2192 n2");
  // The root cell of the spatial index holds every node.
  EXPECT_EQ(hover_text(state, Selection{Kind::Group, 0}), "group of 9 nodes (spatial cell)");
  EXPECT_EQ(group_hover_text(1'234'567), "group of 1\u2009234\u2009567 nodes (spatial cell)");
  // Nothing picked, or beyond what exists.
  EXPECT_FALSE(hover_text(state, std::nullopt));
  // Valid indices are 0 to 8 for nodes and 0 to 7 for edges, so both of these are one past the
  // end.
  EXPECT_FALSE(hover_text(state, Selection{Kind::Node, 9}));
  EXPECT_FALSE(hover_text(state, Selection{Kind::Edge, 8}));
  AppState closed(no_resources());
  EXPECT_FALSE(hover_text(closed, Selection{Kind::Node, 0}));
}

// One undirected graph imported with its edge columns in either order: each
// edge's tooltip names its ends alike, by node ID ("n1" before "n10" before
// "n2"), joined by a dash and not an arrow.
TEST_F(CanvasInput, UndirectedEdgeTooltipsDoNotFollowTheColumns) {
  // Covers ends whose text order differs from their numeric order (2 and 10) and a self-loop,
  // whose ends are the same node.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> const edges{{10, 1}, {2, 10}, {0, 3}, {4, 4}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> swapped;
  // Swaps the two columns but keeps the row order, so the same expected text applies to row e in
  // both runs.
  for (auto [a, b] : edges) swapped.emplace_back(b, a);
  std::vector<std::string> const expected{"n1 \u2014 n10", "n10 \u2014 n2", "n0 \u2014 n3", "n4 \u2014 n4"};
  for (auto const& order : {edges, swapped}) {
    AppState state(no_resources());
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    // Eleven nodes, so that index 10 exists. No scene is set, as edge tooltips are read from the
    // dataset alone.
    ws.dataset = bundle(std::vector<testing::ViewNode>(11), order, false);
    state.workspace = std::move(ws);
    for (std::uint32_t e = 0; e < edges.size(); ++e)
      EXPECT_EQ(hover_text(state, Selection{Kind::Edge, e}), expected[e]) << e;
  }
}

TEST_F(CanvasInput, TooltipIsShownOnHoverButNotWhileDragging) {
  AppState& state = open();
  test::GuiHarness h;
  // The canvas centre, which is also where node 0 is drawn.
  h.move(ImVec2(100, 100));
  h.frame([&] { canvas_hover(state, at(0, 0), true); });
  EXPECT_EQ(h.painted_texts().find("out 3"), std::string::npos) << h.painted_texts();
  h.frame([&] { canvas_hover(state, at(0, 0), false); });
  EXPECT_NE(h.painted_texts().find("n0"), std::string::npos) << h.painted_texts();
  EXPECT_NE(h.painted_texts().find("out-degree 3 \u00b7 in-degree 5"), std::string::npos) << h.painted_texts();
  // On empty canvas nothing is picked, so the tooltip from the previous frame must be gone.
  h.frame([&] { canvas_hover(state, at(1.85, 0.77), false); });
  EXPECT_EQ(h.painted_texts().find("out"), std::string::npos) << h.painted_texts();
}

}  // namespace
}  // namespace orbel::app::ui
