// The docked-panel frame on a 1632 x 918 screen: placement in declaration
// order, margins, resizing with clamping and memory, separators, and the
// window-move hit test.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/app.hpp"
#include "app/shell/panels.hpp"
#include "app/support/gui_harness.hpp"

namespace orbel::app {
namespace {

// Two corners, left-top and right-bottom, and not a corner with a size.
struct Rect {
  float x0, y0, x1, y1;
};

// Compares the four sides one by one, so a failure names the side that is off along with the
// panel's description.
void expect_rect(ImRect const& r, Rect want, char const* what) {
  SCOPED_TRACE(what);
  EXPECT_FLOAT_EQ(r.Min.x, want.x0);
  EXPECT_FLOAT_EQ(r.Min.y, want.y0);
  EXPECT_FLOAT_EQ(r.Max.x, want.x1);
  EXPECT_FLOAT_EQ(r.Max.y, want.y1);
}

// The main window's panels, as the main UI declares them.
std::vector<PanelSpec> main_panels() {
  // After the side come the default, minimum and maximum size, whether the panel can be resized,
  // whether it has a separator, and the inner and outer margins, each as left, right, top, bottom.
  // The order of the entries matters, because each panel takes its strip from what the earlier
  // ones left.
  return {
      {"top", PanelSide::Top, 44, 44, 44, false, true, {14, 14, 0, 0}, {}},
      {"status", PanelSide::Bottom, 28, 28, 28, false, true, {14, 14, 0, 0}, {}},
      {"controls", PanelSide::Left, 316, 280, 560, true, true, {}, {8, 0, 8, 8}},
      {"inspector", PanelSide::Right, 320, 280, 720, true, true, {}, {0, 8, 8, 8}},
      {"charts", PanelSide::Right, 400, 300, 760, true, true, {}, {0, 8, 8, 8}},
      {"table", PanelSide::Bottom, 200, 96, 640, true, true, {}, {8, 8, 0, 8}},
  };
}

struct Layout {
  std::map<std::string, ImRect> content;
  ImRect central;
};

// Runs one pass of the panels inside a GUI frame and keeps the content rectangles that begin
// returns. The central area has to come last, since it receives whatever the panels have not
// taken.
Layout draw_main(std::vector<PanelSpec> const& panels) {
  Layout out;
  PanelFrame frame;
  for (auto const& spec : panels) {
    out.content[spec.id] = frame.begin(spec);
    frame.end();
  }
  out.central = frame.begin_central("central");
  frame.end();
  return out;
}

TEST(PanelFrame, MainWindowPanelsInDeclarationOrder) {
  test::GuiHarness gui;
  Layout layout;
  gui.frame([&] { layout = draw_main(main_panels()); });
  expect_rect(gui.window_rect("top"), {0, 0, 1632, 44}, "top spans the width");
  expect_rect(gui.window_rect("status"), {0, 890, 1632, 918}, "status spans the width");
  // A panel's size includes its outer margins. The bars leave y from 44 to 890, and the controls
  // take x from 0 to 316; margins of 8 on the left, top and bottom then give 8, 52, 316, 882.
  expect_rect(gui.window_rect("controls"), {8, 52, 316, 882}, "controls on the left between the bars");
  expect_rect(gui.window_rect("inspector"), {1312, 52, 1624, 882}, "inspector on the right");
  expect_rect(gui.window_rect("charts"), {912, 52, 1304, 882}, "charts just left of the inspector");
  // The side panels leave x from 316 to 912, and the table takes the lowest 200 pixels above y
  // 890. Its top margin is 0, so only the other three sides move in by 8.
  expect_rect(gui.window_rect("table"), {324, 690, 904, 882}, "table between the side panels");
  expect_rect(layout.central, {316, 44, 912, 690}, "the canvas gets the rest");
  expect_rect(layout.content["top"], {14, 0, 1618, 44}, "inner margins shrink the content");
}

// The side panels give way before the map: at any window width the side
// panels together take at most their share, each narrowed in proportion;
// in a wide window they keep their sizes.
TEST(PanelFrame, SidePanelsGiveWayToTheMapInANarrowWindow) {
  test::GuiHarness gui;
  auto side = [](char const* id, PanelSide where, float size) {
    PanelSpec s;
    s.id = id;
    s.side = where;
    s.default_size = size;
    s.min_size = 280;
    s.max_size = 720;
    return s;
  };
  for (float const width : {2560.0f, 1632.0f, 1024.0f, 800.0f, 680.0f}) {
    SCOPED_TRACE(width);
    std::vector<PanelSpec> specs{side("controls", PanelSide::Left, 316), side("inspector", PanelSide::Right, 320),
                                 side("charts", PanelSide::Right, 400)};
    PanelSpec top;
    top.id = "top";
    top.default_size = 44;
    specs.push_back(top);
    // Changes the specs in place, before any panel is drawn.
    fit_side_panels(specs, width, kSidePanelsShare);
    float total = 0;
    // Sums the sizes the panels would really get: the default size held between the minimum and
    // maximum, which the fitting may have lowered.
    for (std::size_t i = 0; i < 3; ++i) total += std::clamp(specs[i].default_size, specs[i].min_size, specs[i].max_size);
    // 1036 is 316 + 320 + 400, the sum of the three default sizes.
    if (1036.0f <= width * kSidePanelsShare) {
      EXPECT_FLOAT_EQ(total, 1036.0f) << "a wide window keeps the panels' sizes";
    } else {
      EXPECT_NEAR(total, width * kSidePanelsShare, 0.5f);
      EXPECT_NEAR(specs[1].max_size / specs[0].max_size, 320.0f / 316.0f, 1e-3) << "narrowed in proportion";
    }
    EXPECT_FLOAT_EQ(specs[3].default_size, 44.0f) << "a top panel is left as it is";
  }
}

TEST(PanelFrame, DraggedHandleClampsAndTheSizeIsKept) {
  test::GuiHarness gui;
  auto const panels = main_panels();
  // Input is seen only when a frame is drawn, so each move, press and release below is followed by
  // one of its own.
  auto frame = [&] { gui.frame([&] { draw_main(panels); }); };
  frame();
  // The controls' inner edge is at x = 316.
  gui.move(ImVec2(314, 400));
  frame();
  gui.press();
  frame();
  // A move of 1000 pixels would put the edge at 1316, far past the maximum of 560.
  gui.move(ImVec2(1314, 400));
  frame();
  gui.release();
  frame();
  EXPECT_FLOAT_EQ(gui.window_rect("controls").Max.x, 560);
  frame();
  EXPECT_FLOAT_EQ(gui.window_rect("controls").Max.x, 560);
  // The second argument is 0, so the 560 must come from the remembered size.
  EXPECT_FLOAT_EQ(remembered_panel_size("controls", 0), 560);
  // Dragging far the other way stops at the minimum.
  gui.move(ImVec2(558, 400));
  frame();
  gui.press();
  frame();
  // This pulls the edge 1058 pixels to the left of 560, so the minimum of 280 has to stop it.
  gui.move(ImVec2(-500, 400));
  frame();
  gui.release();
  frame();
  EXPECT_FLOAT_EQ(gui.window_rect("controls").Max.x, 280);
  // A panel that is not resizable keeps its size under the same drag.
  gui.move(ImVec2(800, 42));
  frame();
  gui.press();
  frame();
  gui.move(ImVec2(800, 300));
  frame();
  gui.release();
  frame();
  EXPECT_FLOAT_EQ(gui.window_rect("top").Max.y, 44);
}

TEST(PanelFrame, SeparatorOnlyWhenAsked) {
  test::GuiHarness gui;
  auto vertices = [&](bool separator) {
    PanelSpec spec{"p", PanelSide::Left, 200, 100, 300, false, separator, {}, {}};
    int count = 0;
    gui.frame([&] {
      PanelFrame frame;
      frame.begin(spec);
      // Counted between begin and end with no content drawn, so the vertices are those the panel
      // itself painted.
      count = ImGui::GetWindowDrawList()->VtxBuffer.Size;
      frame.end();
    });
    return count;
  };
  EXPECT_EQ(vertices(false), 0);
  EXPECT_GT(vertices(true), 0);
}

TEST(PanelFrame, EmptyRectangleAndWindowMoveHitTest) {
  EXPECT_TRUE(rect_is_empty(empty_rect()));
  // A rectangle without width is empty even though it is 10 high.
  EXPECT_TRUE(rect_is_empty(ImRect(10, 10, 10, 20)));
  EXPECT_FALSE(rect_is_empty(ImRect(0, 0, 1, 1)));
  EXPECT_EQ(window_hit_test(true), SDL_HITTEST_DRAGGABLE);
  EXPECT_EQ(window_hit_test(false), SDL_HITTEST_NORMAL);
}

TEST(PaintedTexts, RecordOfOneFrame) {
  test::GuiHarness gui;
  gui.frame([] {
    PanelFrame frame;
    frame.begin(PanelSpec{"status", PanelSide::Bottom, 28, 28, 28, false, false, {14, 14, 0, 0}, {}});
    ImGui::TextUnformatted("1,204 nodes");
    ImGui::SameLine();
    ImGui::TextUnformatted("ready");
    frame.end();
    frame.begin(PanelSpec{"controls", PanelSide::Left, 300, 280, 560, true, true, {}, {}});
    // Tree nodes start closed, so TreeNode returns false here: the label is painted, but the body
    // is not run.
    if (ImGui::TreeNode("Layout")) {
      ImGui::TextUnformatted("hidden inside a closed node");
      ImGui::TreePop();
    }
    frame.end();
  });
  std::string const texts = gui.painted_texts();
  // SameLine puts both texts on one row, and the record joins them with a space.
  EXPECT_NE(texts.find("1,204 nodes ready"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Layout"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("hidden inside"), std::string::npos) << texts;
  // The second frame replaces the record, so the first frame's texts must be gone.
  gui.frame([] { ImGui::TextUnformatted("next frame"); });
  EXPECT_EQ(gui.painted_texts().find("ready"), std::string::npos);
}

// Taking the request also clears it, so one request leads to one repaint.
TEST(PanelFrame, RepaintRequestIsReadOnce) {
  test::GuiHarness gui;
  gui.frame([] { request_repaint(); });
  EXPECT_TRUE(take_repaint_request());
  EXPECT_FALSE(take_repaint_request());
}

}  // namespace
}  // namespace orbel::app
