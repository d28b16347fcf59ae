// The main window in GUI frames: which panels show and where, the render
// screen's empty rectangle, the floating windows' close buttons, the top
// bar's margin, dropped files in node-first order, the drop overlay, and the
// canvas panel's viewport, clicks and loading bar.
#include "app/ui/main_window.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/canvas/canvas_panel.hpp"
#include "app/ui/ui_test_support.hpp"
#include "app/kit/panel_flags.hpp"
#include "app/ui/panel_shells.hpp"
#include "render/scene.hpp"
#include "app/shell/panels.hpp"

namespace orbel::app::ui {
namespace {

// Tests build an AppState, call draw_main_window inside a GuiHarness frame, and read back window
// rectangles, painted text or the state's fields. Pointer input is set between frames and seen by
// the next one, so a click is written as move, frame, press, frame, release, frame. The fixture
// owns a single state, and open() fills it with a finished scene, so no loading job has to run
// first. The expected rectangles follow from this display size, whose centre is (816, 459). The
// tests of place_inside and top_bar_moves_window draw nothing and pass plain numbers.
ImVec2 const kDisplay(1632, 918);

// Layout is worked out in floats, so each edge may differ by less than a thousandth of a point. An
// edge that is NaN fails, because every comparison with NaN is false.
bool same_rect(ImRect a, ImRect b) {
  return std::abs(a.Min.x - b.Min.x) < 1e-3f && std::abs(a.Min.y - b.Min.y) < 1e-3f &&
         std::abs(a.Max.x - b.Max.x) < 1e-3f && std::abs(a.Max.y - b.Max.y) < 1e-3f;
}

std::string rect_text(ImRect r) { return fmt::format("({}, {})-({}, {})", r.Min.x, r.Min.y, r.Max.x, r.Max.y); }

class MainWindow : public testing::ViewBundles {
 protected:
  // Replaces the fixture's state and destroys the one before it, so a reference from an earlier
  // call must not be used afterwards. Tests with several cases take the reference anew in each
  // pass.
  AppState& make_state() {
    state_ = std::make_unique<AppState>(no_resources());
    return *state_;
  }
  // Three nodes at (-10, 0), (0, 0) and (10, 0), zoom 10 about the origin.
  AppState& open() {
    AppState& state = make_state();
    auto dataset = plain(3, {{0, 1}, {1, 2}});
    render::Positions positions{{-10, 0}, {0, 0}, {10, 0}};
    auto scene = render::build_scene(dataset, std::make_shared<render::Positions const>(positions), 1);
    EXPECT_TRUE(scene) << scene.error().display();
    Workspace ws;
    // Each workspace takes an epoch of its own, which tells two openings apart even when they hold
    // equal data.
    ws.epoch = next_workspace_epoch();
    ws.dataset = dataset;
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    // Zoom is points per world unit: with the centre at the origin, the node at x = 10 is drawn
    // 100 points right of the canvas centre.
    ws.camera = {{0, 0}, 10.0};
    ws.style.base_node_px = 4.0f;
    // The workspace starts with a packet already in place. Apart from the edge kind it keeps its
    // default contents.
    auto packet = std::make_shared<render::VisiblePacket>();
    packet->edges.kind = render::EdgeRepresentation::Kind::Original;
    ws.packet = packet;
    state.workspace = std::move(ws);
    return state;
  }
  std::unique_ptr<AppState> state_;
};

// Every case draws one frame and then checks all seven window names, so a panel that shows where
// it should not fails just like one that is absent.
TEST_F(MainWindow, PanelsFollowTheDatasetTheFlagsAndTheRenderScreen) {
  struct Case {
    std::string name;
    bool dataset;
    // Only the flags listed here are written. An empty list leaves them unwritten, and the second
    // case shows that an unwritten flag counts as shown.
    std::vector<std::pair<char const*, bool>> flags;
    bool charts = false;
    bool render_mode = false;
    std::vector<std::string> shown;
  };
  // The first case has every flag and the charts on and still shows just the bars and the canvas,
  // because there is no dataset. The last has a dataset and charts, yet the render screen leaves
  // only the two bars.
  std::vector<Case> const cases = {
      {"no dataset, flags on", false, {{"controls", true}, {"inspector", true}, {"table", true}}, true, false,
       {"top", "status", "canvas"}},
      {"dataset, flags never written", true, {}, false, false,
       {"top", "status", "controls", "inspector", "table", "canvas"}},
      {"charts on", true, {}, true, false, {"top", "status", "controls", "inspector", "charts", "table", "canvas"}},
      {"flags off", true, {{"controls", false}, {"inspector", false}, {"table", false}}, false, false,
       {"top", "status", "canvas"}},
      {"render screen", true, {}, true, true, {"top", "status"}},
  };
  std::vector<std::string> const all = {"top", "status", "controls", "inspector", "charts", "table", "canvas"};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    AppState& state = c.dataset ? open() : make_state();
    state.show_charts = c.charts;
    state.render_mode = c.render_mode;
    test::GuiHarness h(kDisplay);
    ImRect canvas;
    h.frame([&] {
      // The flags are written inside the frame but ahead of the draw, so the one frame that is
      // measured already follows them.
      for (auto const& [name, value] : c.flags) set_panel_flag(name, value);
      canvas = draw_main_window(state);
    });
    for (auto const& name : all) {
      bool const expected = std::ranges::find(c.shown, name) != c.shown.end();
      // A window not drawn this frame keeps its old rectangle; this harness is fresh per case.
      EXPECT_EQ(!h.window_rect(name.c_str()).IsInverted() && h.window_rect(name.c_str()).GetWidth() > 0, expected)
          << name;
    }
    if (c.render_mode) {
      EXPECT_TRUE(rect_is_empty(canvas)) << rect_text(canvas);
    }
  }
}

TEST_F(MainWindow, DefaultSizesAndMarginsPlaceThePanelsAroundTheCanvas) {
  AppState& state = open();
  test::GuiHarness h(kDisplay);
  ImRect canvas;
  h.frame([&] { canvas = draw_main_window(state); });
  // Bars across the width; controls and inspector between them with their
  // outer margins; the table between the side panels; the canvas the rest.
  EXPECT_TRUE(same_rect(h.window_rect("top"), ImRect(0, 0, 1632, 44))) << rect_text(h.window_rect("top"));
  // The status bar is 28 points high and sits on the bottom edge: 918 - 28 = 890.
  EXPECT_TRUE(same_rect(h.window_rect("status"), ImRect(0, 890, 1632, 918)));
  // With a margin of 8, the side panels run from 44 + 8 = 52 down to 890 - 8 = 882.
  EXPECT_TRUE(same_rect(h.window_rect("controls"), ImRect(8, 52, 316, 882))) << rect_text(h.window_rect("controls"));
  EXPECT_TRUE(same_rect(h.window_rect("inspector"), ImRect(1312, 52, 1624, 882)));
  // The table keeps 8 points from both side panels: 316 + 8 = 324 and 1312 - 8 = 1304.
  EXPECT_TRUE(same_rect(h.window_rect("table"), ImRect(324, 690, 1304, 882))) << rect_text(h.window_rect("table"));
  // The canvas has no margin of its own. It touches the controls at 316, the inspector at 1312,
  // the top bar at 44 and the table at 690, which makes it 996 by 646.
  EXPECT_TRUE(same_rect(canvas, ImRect(316, 44, 1312, 690))) << rect_text(canvas);
  // The canvas wrote the viewport: its size and its centre's offset from the window's.
  EXPECT_FLOAT_EQ(state.canvas_size[0], 996);
  EXPECT_FLOAT_EQ(state.canvas_size[1], 646);
  // The canvas centre is ((316 + 1312) / 2, (44 + 690) / 2) = (814, 367), so the offset from the
  // window's centre is (-2, -92). A negative value means left or up.
  EXPECT_FLOAT_EQ(state.canvas_offset[0], 814 - 816);
  EXPECT_FLOAT_EQ(state.canvas_offset[1], 367 - 459);
  EXPECT_FLOAT_EQ(state.window_size[0], 1632);
}

// The inset is rounded first and the base margin of 14 added after. The case -0.5 shows the order:
// it rounds to -1 and gives 13, while rounding the sum 13.5 would give 14.
TEST_F(MainWindow, TopBarMarginRoundsHalvesAwayFromZeroAndClampsToAByte) {
  struct Case {
    float inset;
    float margin;
  };
  float const nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The insets 113 and -142 land exactly on the ends of the range, 127 and -128. Larger ones and
  // the infinities stop there, and NaN counts as no inset.
  for (auto const& [inset, margin] : std::vector<Case>{{0, 14},
                                                       {0.5f, 15},
                                                       {-0.5f, 13},
                                                       {1.49f, 15},
                                                       {2.5f, 17},
                                                       {-14.5f, -1},
                                                       {113, 127},
                                                       {200, 127},
                                                       {-142, -128},
                                                       {-500, -128},
                                                       {inf, 127},
                                                       {-inf, -128},
                                                       {nan, 14}}) {
    EXPECT_EQ(top_bar_left_margin(inset), margin) << inset;
    EXPECT_EQ(top_panel_spec(inset).inner.left, margin) << inset;
  }
}

TEST_F(MainWindow, EveryFloatingWindowShowsWhileItsFlagIsSetAndItsCloseButtonClearsIt) {
  AppState& state = open();
  struct Window {
    char const* title;
    // Points into the state or into its workspace, so neither may be replaced while the table is
    // in use.
    bool* flag;
    float least_height = 0.0f;  // opened at least this tall (points), whatever it holds yet
  };
  std::vector<Window> const windows = {
      {"About Orbel", &state.show_about},
      {"Keyboard shortcuts", &state.show_keyboard_shortcuts},
      {"Community profile", &state.show_profile},
      {"Communities", &state.workspace->show_communities},
      {"Arrangement", &state.workspace->show_arrangement},
      {"Questions", &state.show_questions},
      {"Version comparison", &state.show_compare_window, 400.0f},
      {"Communities over time", &state.show_alluvial},
      {"Agent access", &state.show_agent_access},
      {"Session history", &state.show_session_history},
      {"Import graph", &state.show_import_dialog, 500.0f},
  };
  for (auto const& w : windows) {
    SCOPED_TRACE(w.title);
    test::GuiHarness h(kDisplay);
    *w.flag = true;
    h.frame([&] { draw_main_window(state); });
    // A window sized by its contents needs one frame to measure them, so the rectangle is read
    // after the second.
    h.frame([&] { draw_main_window(state); });
    ImRect const r = h.window_rect(w.title);
    ASSERT_GT(r.GetWidth(), 0);
    EXPECT_GE(r.GetHeight(), w.least_height);
    EXPECT_TRUE(*w.flag) << "an untouched window stays open";
    // The title bar's close button sits at its right end.
    float const font = ImGui::GetFontSize();
    // ImGui makes a title bar one font size plus twice the vertical frame padding high, so this y
    // is the bar's middle. The x is half a font size in from the right edge.
    h.move(ImVec2(r.Max.x - font * 0.5f, r.Min.y + ImGui::GetStyle().FramePadding.y + font * 0.5f));
    h.frame([&] { draw_main_window(state); });
    // The press and the release get a frame each, because an ImGui button acts on a release that
    // follows a press it has already seen.
    h.press();
    h.frame([&] { draw_main_window(state); });
    h.release();
    h.frame([&] { draw_main_window(state); });
    EXPECT_FALSE(*w.flag);
  }
  // About is centred on the window.
  test::GuiHarness h(kDisplay);
  state.show_about = true;
  h.frame([&] { draw_main_window(state); });
  h.frame([&] { draw_main_window(state); });
  // The centre is half of 1632 by 918. One point of slack allows for window positions being cut to
  // whole points.
  ImVec2 const c = h.window_rect("About Orbel").GetCenter();
  EXPECT_NEAR(c.x, 816, 1);
  EXPECT_NEAR(c.y, 459, 1);
}

// A floating window holds still: dragged by its title bar it stays where it
// was let go while the pointer comes and goes, whichever other windows are
// closed (a position meant for a closed one never reaches it).
TEST_F(MainWindow, EveryMovableFloatingWindowStaysWhereItWasDropped) {
  AppState& state = open();
  struct Window {
    char const* title;
    bool* flag;
  };
  // These are the windows of the close button test without About, which that test expects to be
  // centred.
  std::vector<Window> const windows = {
      {"Keyboard shortcuts", &state.show_keyboard_shortcuts},
      {"Community profile", &state.show_profile},
      {"Communities", &state.workspace->show_communities},
      {"Arrangement", &state.workspace->show_arrangement},
      {"Questions", &state.show_questions},
      {"Version comparison", &state.show_compare_window},
      {"Communities over time", &state.show_alluvial},
      {"Agent access", &state.show_agent_access},
      {"Session history", &state.show_session_history},
      {"Import graph", &state.show_import_dialog},
  };
  for (auto const& w : windows) {
    SCOPED_TRACE(w.title);
    test::GuiHarness h(kDisplay);
    *w.flag = true;
    // Input set before the call holds for all n frames, so a position can be watched over several
    // frames without new input.
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) h.frame([&] { draw_main_window(state); });
    };
    frames(3);
    ImRect const before = h.window_rect(w.title);
    ASSERT_GT(before.GetWidth(), 0);
    frames(2);
    EXPECT_EQ(h.window_rect(w.title).Min.x, before.Min.x) << "an untouched window does not move";
    EXPECT_EQ(h.window_rect(w.title).Min.y, before.Min.y);
    // The grip is on the title bar's middle line, 40 points from the left edge and so away from
    // the close button at the right end.
    ImVec2 const grip(before.Min.x + 40.0f, before.Min.y + ImGui::GetStyle().FramePadding.y + ImGui::GetFontSize() * 0.5f);
    ImVec2 const by(24.0f, 18.0f);
    h.move(grip);
    frames(1);
    h.press();
    frames(1);
    // The pointer travels in four steps of (6, 4.5) points, one frame each, and ends at (24, 18)
    // from the grip. Half points on the way are why the drop is checked to within one point.
    for (int step = 1; step <= 4; ++step) {
      h.move(ImVec2(grip.x + by.x * static_cast<float>(step) / 4.0f, grip.y + by.y * static_cast<float>(step) / 4.0f));
      frames(1);
    }
    h.release();
    frames(1);
    ImRect const dropped = h.window_rect(w.title);
    EXPECT_NEAR(dropped.Min.x, before.Min.x + by.x, 1.0f);
    EXPECT_NEAR(dropped.Min.y, before.Min.y + by.y, 1.0f);
    // The pointer only hovers here, without a press: over the window's middle, at the display's
    // top left corner, and near the window's own top right corner. The comparison is exact, so
    // even a small drift fails.
    for (ImVec2 const at : {ImVec2(dropped.GetCenter()), ImVec2(4, 4), ImVec2(dropped.Max.x - 8, dropped.Min.y + 8)}) {
      h.move(at);
      frames(2);
      EXPECT_EQ(h.window_rect(w.title).Min.x, dropped.Min.x) << "pointer at " << at.x << "," << at.y;
      EXPECT_EQ(h.window_rect(w.title).Min.y, dropped.Min.y) << "pointer at " << at.x << "," << at.y;
    }
    *w.flag = false;
    frames(1);
  }
}

// The size is cut to the area first, then the position is moved until the window fits. In the
// third case 400 + 480 = 880 passes the bottom at 650, so y becomes 650 - 480 = 170, while x stays
// because 400 + 900 is exactly 1300. In the fourth the size becomes the whole area, which leaves
// only its corner as a position.
TEST(WindowPlace, AWindowIsMovedAndShrunkIntoTheArea) {
  ImRect const area(ImVec2(300, 50), ImVec2(1300, 650));  // 1000 x 600
  struct Case {
    ImVec2 pos, size, want_pos, want_size;
  };
  for (Case const& c : {
           Case{{400, 100}, {500, 300}, {400, 100}, {500, 300}},  // inside: unchanged
           Case{{60, 60}, {900, 480}, {300, 60}, {900, 480}},     // under the left panel
           Case{{400, 400}, {900, 480}, {400, 170}, {900, 480}},  // under the bottom panel
           Case{{0, 0}, {1400, 900}, {300, 50}, {1000, 600}},     // larger than the area
       }) {
    WindowPlace const p = place_inside(c.pos, c.size, area);
    EXPECT_EQ(p.pos.x, c.want_pos.x);
    EXPECT_EQ(p.pos.y, c.want_pos.y);
    EXPECT_EQ(p.size.x, c.want_size.x);
    EXPECT_EQ(p.size.y, c.want_size.y);
  }
}

// On a small screen with the bottom panel open, Communities over time and the
// text it ends with (its caption) stay inside the canvas, above the bottom
// panel and beside the side panels.
TEST_F(MainWindow, FloatingWindowsAndTheirCaptionsStayInTheVisibleArea) {
  AppState& state = open();
  struct Window {
    char const* title;
    bool* flag;
    char const* last_text = nullptr;
  };
  std::vector<Window> const windows = {
      {"Communities over time", &state.show_alluvial,
       "Run the `temporal` analysis first (Analysis panel or `analyze temporal slice=7d`)."},
  };
  for (auto const& w : windows) {
    SCOPED_TRACE(w.title);
    test::GuiHarness h(ImVec2(1280, 640));
    *w.flag = true;
    ImRect canvas;
    // The canvas rectangle is overwritten in each frame, so the window is compared with the canvas
    // of the same, last frame.
    for (int i = 0; i < 3; ++i) h.frame([&] { canvas = draw_main_window(state); });
    ImRect const r = h.window_rect(w.title);
    ASSERT_GT(r.GetWidth(), 0);
    EXPECT_TRUE(canvas.Contains(r)) << "window " << r.Min.x << "," << r.Min.y << "–" << r.Max.x << "," << r.Max.y
                                    << " canvas " << canvas.Min.x << "," << canvas.Min.y << "–" << canvas.Max.x << ","
                                    << canvas.Max.y;
    if (w.last_text) {
      auto const t = test::painted(w.last_text);
      ASSERT_TRUE(t);
      EXPECT_TRUE(canvas.Contains(t->rect));
    }
    *w.flag = false;
  }
}

TEST_F(MainWindow, DroppedFilesOpenNodeTablesFirstAndOnlyOnTheDrop) {
  AppState& state = make_state();
  test::GuiHarness h(kDisplay);
  // Hovering files opens nothing.
  state.files_hovered = true;
  h.frame([&] { draw_main_window(state); });
  EXPECT_TRUE(state.notices.empty());
  state.files_hovered = false;
  EXPECT_FALSE(state.show_import_dialog);
  // Dropped together, the node table is taken first, so the edge table joins
  // it instead of becoming the import window's single source.
  std::ofstream(dir_ / "edges.csv") << "src,dst\na,b\n";
  std::ofstream(dir_ / "Nodes_2024.csv") << "id\na\nb\n";
  // The edge table comes first on purpose, so that taking files in the given order would fail. The
  // empty path between them must be passed over without a notice.
  state.dropped_files = {dir_ / "edges.csv", "", dir_ / "Nodes_2024.csv"};
  h.frame([&] { draw_main_window(state); });
  // The list is emptied by the frame that handles it, otherwise the next frame would open the same
  // files again.
  EXPECT_TRUE(state.dropped_files.empty());
  EXPECT_TRUE(state.show_import_dialog);
  EXPECT_EQ(state.import_dialog.nodes_file, dir_ / "Nodes_2024.csv");
  EXPECT_EQ(state.import_dialog.edges_file, dir_ / "edges.csv");
  EXPECT_FALSE(state.import_dialog.source);
  EXPECT_TRUE(state.notices.empty());
}

TEST_F(MainWindow, DropOverlayIsPaintedOnlyWhileFilesAreDraggedOver) {
  AppState& state = make_state();
  test::GuiHarness h(kDisplay);
  // Looks through the foreground vertices for the half-transparent black of the veil at the
  // display's left edge. It must run after a frame and before the next one, which starts the list
  // afresh.
  auto overlay_painted = [&] {
    ImDrawList const* fg = ImGui::GetForegroundDrawList();
    bool veil = false;
    for (int i = 0; i < fg->VtxBuffer.Size; ++i)
      veil = veil || (fg->VtxBuffer[i].col == IM_COL32(0, 0, 0, 0xaa) && fg->VtxBuffer[i].pos.x == 0);
    return veil;
  };
  // The last pass goes back to false to show that the overlay disappears again.
  for (bool hovered : {false, true, false}) {
    state.files_hovered = hovered;
    h.frame([&] { draw_main_window(state); });
    EXPECT_EQ(overlay_painted(), hovered);
    EXPECT_EQ(test::painted("Drop to open a bundle or import a graph file or tables").has_value(), hovered);
  }
}

TEST_F(MainWindow, CanvasPanelClicksSelectAndDragsPanWithThePointer) {
  AppState& state = open();
  // Node 2 is also an end of the edge 1–2. With edges hidden, the click can only concern the node.
  state.workspace->style.show_edges = false;
  test::GuiHarness h(kDisplay);
  ImRect canvas;
  h.frame([&] { canvas = draw_main_window(state); });
  ImVec2 const c = canvas.GetCenter();
  // Node 2 lies 10 units right of the centre: 100 points at zoom 10.
  h.move(ImVec2(c.x + 100, c.y));
  h.frame([&] { draw_main_window(state); });
  h.press();
  h.frame([&] { draw_main_window(state); });
  h.release();
  h.frame([&] { draw_main_window(state); });
  ASSERT_TRUE(state.workspace->selection);
  EXPECT_EQ(state.workspace->selection->kind, Selection::Kind::Node);
  EXPECT_EQ(state.workspace->selection->index, 2u);

  // A drag of 40 points left moves the map with the pointer; it selects nothing new.
  auto const before = state.workspace->camera.center;
  // The drag starts 50 points below the centre, five units from the row of nodes at y = 0, so the
  // press lands on none of them.
  h.move(ImVec2(c.x, c.y + 50));
  h.frame([&] { draw_main_window(state); });
  h.press();
  h.frame([&] { draw_main_window(state); });
  h.move(ImVec2(c.x - 40, c.y + 50));
  h.frame([&] { draw_main_window(state); });
  h.release();
  h.frame([&] { draw_main_window(state); });
  // The map follows the pointer 40 points left, so the camera centre moves right by 40 / 10 = 4
  // units. Releasing over empty canvas after a drag must not count as a click, so node 2 stays
  // selected.
  EXPECT_NEAR(state.workspace->camera.center[0], before[0] + 4.0, 1e-9);
  EXPECT_NEAR(state.workspace->camera.center[1], before[1], 1e-9);
  EXPECT_EQ(state.workspace->selection->index, 2u);
}

TEST_F(MainWindow, CanvasShowsTheLoadingBarWhileADatasetOpens) {
  AppState& state = make_state();
  // The job is held until count_down, so it is certain to be running while the frame is drawn.
  auto job = test::start_blocking_job(state, "open dataset");
  test::GuiHarness h(kDisplay);
  h.frame([&] { draw_main_window(state); });
  EXPECT_TRUE(test::painted("Opening dataset"));
  // The job must be let go before the drain, which would otherwise wait for it. The check above is
  // an EXPECT, so this line is reached even when it fails.
  job->count_down();
  test::drain_until_idle(state);
}

TEST(TopBarMove, PressesOnTheBarAwayFromItsWidgetsMoveTheWindow) {
  ImRect const bar(0, 0, 800, 44);
  std::vector<ImRect> const widgets = {ImRect(14, 10, 274, 34)};
  struct Case {
    ImVec2 pointer;
    bool known, topmost, moves;
  };
  // A widget also claims a narrow strip around it: with its right edge at 274, a press at 275.5 is
  // still the widget's and one at 276.5 moves the window. The point at y = 60 lies below the bar,
  // and either flag being false is enough to refuse.
  for (auto const& c : std::vector<Case>{{{400, 20}, true, true, true},
                                         {{100, 20}, true, true, false},
                                         {{275.5f, 20}, true, true, false},
                                         {{276.5f, 20}, true, true, true},
                                         {{400, 60}, true, true, false},
                                         {{400, 20}, false, true, false},
                                         {{400, 20}, true, false, false}}) {
    EXPECT_EQ(top_bar_moves_window(bar, widgets, c.pointer, c.known, c.topmost), c.moves)
        << c.pointer.x << ", " << c.pointer.y;
  }
}

}  // namespace
}  // namespace orbel::app::ui
