/*
 * Draws the column of canvas controls by itself and checks its hover texts, the requests it
 * reports and how its toggles look. Zoom, fit, edges and labels come back as requests for the
 * caller to apply, while the lasso flag is changed directly. Requests are reset at the start of
 * every frame, so each check sees only what the latest frame reported.
 */
#include "app/ui/canvas/canvas_controls.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::UiRig;

// The column starts at (8, 8): 22-point buttons 2 apart, then the
// separator's 13 points, then the three toggles.
ImVec2 button(int i) {
  // Button 0 is centred at y = 19 and button 3 at 8 + 72 + 11 + 13 = 104.
  float y = 8.0f + static_cast<float>(i) * 24.0f + 11.0f;
  if (i >= 3) y += 13.0f - 2.0f + 2.0f;
  return ImVec2(19.0f, y);
}

TEST(CanvasControls, RequestsHoverTextsAndLooks) {
  UiRig rig(ImVec2(100, 260));
  CanvasControlRequests requests;
  bool lasso = false, edges = true, labels = false;
  std::string logged;
  rig.body = [&] {
    requests = {};
    // The logged text includes the tooltip, which is how the hover texts below are found.
    logged = test::logged_while([&] { canvas_controls(requests, lasso, edges, labels); });
  };
  rig.frame();
  struct Case {
    int index;
    char const* hover;
  };
  for (Case const c : {Case{0, "Zoom in  +"}, Case{1, "Zoom out  \u2212"}, Case{2, "Fit the graph  F"},
                       Case{3, "Lasso select (or Shift-drag)"}, Case{4, "Edges  E"}, Case{5, "Labels  L"}}) {
    rig.hover(button(c.index));
    EXPECT_NE(logged.find(c.hover), std::string::npos) << c.index << ": " << logged;
  }

  rig.click(button(0));
  EXPECT_EQ(requests.zoom_request, 1.4);
  rig.frame();
  EXPECT_FALSE(requests.zoom_request) << "one request per click";
  rig.click(button(1));
  // This is 1 / 1.4, so zooming in and then out returns to the starting zoom.
  EXPECT_EQ(requests.zoom_request, 0.7142857142857143);
  rig.click(button(2));
  EXPECT_TRUE(requests.fit_request);
  rig.click(button(4));
  EXPECT_TRUE(requests.edges_toggle_request);
  EXPECT_TRUE(edges) << "the panel applies the toggle";
  rig.click(button(5));
  EXPECT_TRUE(requests.labels_toggle_request);

  // The lasso flips in place; it looks active exactly while on.
  auto active_fill = [&] { return test::colour_bounds(kit_hex(0xffffff1a, true), ImRect(0, button(3).y - 11, 40, button(3).y + 11)); };
  // Parked outside the column so that hovering cannot affect the fill being looked for.
  rig.gui.move(ImVec2(90, 250));
  rig.frame();
  EXPECT_FALSE(active_fill());
  rig.click(button(3));
  EXPECT_TRUE(lasso);
  rig.gui.move(ImVec2(90, 250));
  rig.frame();
  EXPECT_TRUE(active_fill());
  rig.click(button(3));
  EXPECT_FALSE(lasso) << "two clicks leave the mode as it was";
  // Edges shown: its button filled; labels hidden: not.
  EXPECT_TRUE(test::colour_bounds(kit_hex(0xffffff1a, true), ImRect(0, button(4).y - 11, 40, button(4).y + 11)));
  EXPECT_FALSE(test::colour_bounds(kit_hex(0xffffff1a, true), ImRect(0, button(5).y - 11, 40, button(5).y + 11)));
}

}  // namespace
}  // namespace orbel::app::ui
