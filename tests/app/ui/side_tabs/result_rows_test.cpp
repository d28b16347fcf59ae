/*
 * Checks the column rows and the footer of a stored result, and the switch between Workbench and
 * render mode. Each test draws one piece in a UiRig, finds texts by what was painted and then
 * clicks, hovers or compares colours and positions. The bodies capture their data by reference, so
 * a change to the metadata or the state shows from the next frame on.
 */
#include "app/ui/side_tabs/result_rows.hpp"

#include <gtest/gtest.h>

#include "app/kit/kit_test_support.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/ui/ui_test_support.hpp"
#include "core/json/json.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// Two columns are needed because the first is requested differently from the others. The seed is
// text with a comma, which the footer must print unchanged as JSON.
analysis::Meta leiden_meta() {
  analysis::Meta meta;
  meta.name = "leiden";
  meta.algorithm = "leiden";
  meta.orbel_version = "0.4.1";
  meta.direction = "undirected";
  meta.wall_seconds = 2.5;
  meta.parameters = *json::parse(R"({"resolution":1,"seed":"a,b"})");
  meta.columns = {{.name = "community", .description = "final community"},
                  {.name = "level_1", .description = "community at level 1"}};
  return meta;
}

TEST(ResultRows, ColourByRequestsTheResultOrItsColumn) {
  analysis::Meta const meta = leiden_meta();
  for (std::size_t index : {0u, 1u}) {
    UiRig rig(ImVec2(400, 300));
    // Starts with another result's name, so the click has to replace an existing request and not
    // merely fill an empty one.
    std::optional<std::string> request = "degree";
    std::string hover;
    rig.body = [&] {
      hover = test::logged_while(
          [&] { result_column_row(request, index, meta, meta.columns[index]); });
    };
    rig.frame();
    auto const name = painted(meta.columns[index].name);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->colour, theme::kText);
    rig.hover(name->rect.GetCenter());
    rig.frame();
    EXPECT_NE(hover.find(meta.columns[index].description), std::string::npos);
    rig.click(painted("Color by")->rect.GetCenter());
    // The first column is requested by the result's name alone, the second as "leiden/level_1".
    EXPECT_EQ(request, index == 0 ? "leiden" : "leiden/level_1");
  }
}

TEST(ResultRows, FooterTellsHowTheResultWasMade) {
  UiRig rig(ImVec2(600, 300));
  analysis::Meta meta = leiden_meta();
  rig.body = [&] { result_footer(meta); };
  rig.frame();
  std::vector<std::string_view> const lines{"leiden · orbel 0.4.1",
                                            "scope full graph · edges all edges · direction undirected",
                                            R"(parameters {"resolution":1,"seed":"a,b"})", "wall time 2.50 s"};
  // A negative value means no line has been seen yet, so the gap is measured from the second line
  // on.
  float previous_bottom = -1;
  for (auto const line : lines) {
    auto const text = painted(line);
    ASSERT_TRUE(text) << line;
    EXPECT_EQ(text->colour, theme::kHint);
    if (previous_bottom >= 0) {
      EXPECT_NEAR(text->rect.Min.y - previous_bottom, 2.0f, 0.5f) << line;
    }
    previous_bottom = text->rect.Max.y;
  }
  // Setting a minimum weight changes "all edges" to the weight condition. Null parameters are
  // printed as such, unlike the empty object tested below.
  meta.edges.min_weight = 0.5f;
  meta.parameters = json::Value();
  rig.frame();
  EXPECT_TRUE(painted("scope full graph · edges weight ≥ 0.5 · direction undirected"));
  EXPECT_TRUE(painted("parameters null"));
  // A run that takes no parameters says so, not "parameters {}".
  meta.parameters = *json::parse("{}");
  rig.frame();
  EXPECT_TRUE(painted("no parameters"));
  EXPECT_FALSE(painted("parameters {}"));
}

// Without an open dataset there is nothing to render: a click on Render
// stays on the Workbench and says why. (With one, the switch goes both
// ways: the render workspace's tests.)
TEST(ResultRows, ModeSwitchWithoutADatasetStaysOnTheWorkbenchAndSaysWhy) {
  UiRig rig(ImVec2(400, 300));
  AppState state(no_resources());
  rig.body = [&] { mode_switch(state); };
  rig.frame();
  rig.click(painted("Render")->rect.GetCenter());
  rig.frame();
  EXPECT_FALSE(state.render_mode);
  // Exactly one notice after a further frame: the click posts it once, and redrawing does not
  // repeat it.
  ASSERT_EQ(state.notices.size(), 1u);
  EXPECT_EQ(state.notices[0].text, "Render needs an open dataset: open a bundle or import data first");
  EXPECT_FALSE(state.notices[0].is_error);
}

}  // namespace
}  // namespace orbel::app::ui
