/*
 * Checks the bottom panel in two ways: the pure text functions for the timeline's subtitle and the
 * table's title, and the drawn panel with its table and timeline tabs. The panel tests put a
 * workspace into the state, run frames through the rig, click at computed positions and then read
 * the state back. A click reaches the panel only through a later frame, and click positions come
 * from what an earlier frame laid out, so the order of frames and clicks matters.
 */
#include "app/ui/bottom/bottom_panel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"
#include "core/progress.hpp"
#include "render/scene.hpp"

namespace orbel::app::ui {
namespace {

using store::TimeSemantics;

// Bin widths are in microseconds, so kS is one second. The unit is chosen from the exact width
// before rounding: one microsecond short of a day still reads "24.00 hours", while a full day
// reads "1 days". Whole amounts have no decimals, 90 minutes give 5400 / 3600 = "1.50 hours", and
// the unit stays plural even for 1. The time semantics are added in brackets only when present.
TEST(TimelineSubtitle, UnitsStepUpAtAMinuteAnHourAndADay) {
  constexpr std::int64_t kS = 1'000'000;
  struct Case {
    std::int64_t bin_us;
    std::optional<TimeSemantics> semantics;
    std::string text;
  };
  std::vector<Case> const cases = {
      {59 * kS, {}, "edges active per 59 s"},
      {60 * kS, {}, "edges active per 1 minutes"},
      {kS, {}, "edges active per 1 s"},
      {kS / 2, {}, "edges active per 0.5000 s"},
      {90 * 60 * kS, {}, "edges active per 1.50 hours"},
      {3600 * kS, {}, "edges active per 1 hours"},
      {86400 * kS - 1, {}, "edges active per 24.00 hours"},
      {86400 * kS, {}, "edges active per 1 days"},
      {7 * 86400 * kS, TimeSemantics::Event, "edges active per 7 days (Event times)"},
      {60 * kS, TimeSemantics::ValidInterval, "edges active per 1 minutes (ValidInterval times)"},
      {59 * kS, TimeSemantics::ObservedFirst, "edges active per 59 s (ObservedFirst times)"},
      {kS, TimeSemantics::ObservedInterval, "edges active per 1 s (ObservedInterval times)"},
      {kS, TimeSemantics::Unknown, "edges active per 1 s (Unknown times)"},
      {0, {}, "edges active per 0 s"},
  };
  for (auto const& c : cases) EXPECT_EQ(timeline_subtitle(c.bin_us, c.semantics), c.text) << c.bin_us;
}

// Titles depend on the number of hits, not on which nodes they are; that is why lists of one
// repeated value will do here.
TEST(TableTitle, SearchResultsCountMatchesAndNameTheFieldsElseNodes) {
  auto const plain = table_title(1234567, {}, {});
  EXPECT_EQ(plain.title, "Nodes");
  EXPECT_EQ(plain.subtitle, "1\u2009234\u2009567 rows");
  std::vector<std::uint32_t> hits(1500, 3);
  auto const found = table_title(1234567, hits, {"id", "name"});
  EXPECT_EQ(found.title, "Search results");
  EXPECT_EQ(found.subtitle, "1\u2009500 matches in id, name");
  std::vector<std::uint32_t> const one{4}, capped(500, 2);
  EXPECT_EQ(table_title(10, one, {"id"}).subtitle, "1 match in id");
  // The flag marks a hit list that stopped at its limit, so the count is shown as a lower bound,
  // "500+".
  EXPECT_EQ(table_title(10, capped, {"id"}, true).subtitle, "500+ matches in id");
  // A search that ended without a hit says so; one row is a row.
  auto const unmatched = table_title(1234, {}, {}, false, "zebra");
  // With no hits the table still lists all rows, so the title stays "Nodes" and the failed search
  // is told in the subtitle.
  EXPECT_EQ(unmatched.title, "Nodes");
  EXPECT_EQ(unmatched.subtitle, "no node matches \u201czebra\u201d  \u00b7  1\u2009234 rows");
  EXPECT_EQ(table_title(1, {}, {}).subtitle, "1 row");
}

// Fixture that draws the whole bottom panel from state on every frame. Tests change state directly
// between frames.
class BottomPanel : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    rig.body = [this] { bottom_panel_host(state); };
  }

  // A bundle of n nodes on a diagonal from (0, 0) to (100, 100), laid out;
  // the scene's box can be overridden.
  void open(std::uint32_t n, std::optional<render::Rect> bounds = {}) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(n, {{0, 1}});
    render::Positions pos;
    for (std::uint32_t i = 0; i < n; ++i) {
      // Spreads the nodes evenly: of 5 nodes, node 2 lands on (50, 50) and node 4 on (100, 100). A
      // single node is put at 0, as n - 1 would make the division one by zero.
      float const t = n > 1 ? 100.0f * static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
      pos.push_back({t, t});
    }
    auto scene = render::build_scene(ws.dataset, std::make_shared<render::Positions const>(pos), 1);
    ASSERT_TRUE(scene) << scene.error().display();
    // Only the box is replaced, after the scene is built, so the nodes keep their positions.
    if (bounds) scene->bounds = *bounds;
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    state.workspace = std::move(ws);
    // The width of 600 enters the zoom that a picked row asks for.
    state.canvas_size = {600, 400};
  }

  // The table's scroll area after the last frame.
  static ImGuiWindow* table_window() {
    // ImGui puts the parent's name and an id around a child window's name, hence the search for a
    // part of it. Its list also keeps windows that are no longer drawn, so a result may be
    // inactive; null means the table was never drawn in this context.
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::string_view(w->Name).find("##node-table") != std::string_view::npos) return w;
    return nullptr;
  }

  // Clicks the row number of the `visible`-th row in view (the header row
  // counts when it is in view).
  void click_row(int visible) {
    ImGuiWindow* table = table_window();
    ASSERT_NE(table, nullptr);
    ImVec2 const top = table->InnerRect.Min;
    // Rows are 22 points high, and the offsets of 3 and 6 land inside the row number's cell. For
    // visible = 1 the click is 22 + 6 = 28 points below the top, in the first row under the
    // header.
    rig.click(ImVec2(top.x + 3.0f, top.y + 22.0f * static_cast<float>(visible) + 6.0f));
  }

  AppState state{no_resources()};
  test::UiRig rig{ImVec2(700, 300)};
};

TEST_F(BottomPanel, WithoutADatasetNothingIsDrawnAndTheTabFallsBackToTheTable) {
  // Tab 1 is the timeline and tab 0 the table. The panel itself writes the fallback into the
  // state.
  state.bottom_tab = 1;
  rig.frame();
  EXPECT_EQ(state.bottom_tab, 0);
  EXPECT_FALSE(test::painted("Nodes"));
  EXPECT_EQ(table_window(), nullptr);

  // With a dataset but no timeline the tab falls back as well, and the table shows.
  open(3);
  state.bottom_tab = 1;
  rig.frame();
  EXPECT_EQ(state.bottom_tab, 0);
  EXPECT_TRUE(test::painted("Nodes"));
  EXPECT_FALSE(test::painted("Timeline"));
  EXPECT_NE(table_window(), nullptr);
}

TEST_F(BottomPanel, TitlesFollowTheSearchAndClearingEmptiesIt) {
  open(5);
  rig.frame();
  EXPECT_TRUE(test::painted("Nodes"));
  EXPECT_TRUE(test::painted("5 rows"));
  EXPECT_FALSE(test::painted("Clear search"));

  state.workspace->search_hits = {4, 2};
  state.workspace->search_fields = {"id", "name"};
  rig.frame();
  EXPECT_TRUE(test::painted("Search results"));
  EXPECT_TRUE(test::painted("2 matches in id, name"));
  auto const clear = test::painted("Clear search");
  ASSERT_TRUE(clear);

  // Reset first, so that a true value afterwards can only come from clearing the search.
  state.workspace->labels_dirty = false;
  rig.gui.move(clear->rect.GetCenter());
  rig.frame();
  // Press and release get a frame each, which leaves the test standing right after the frame that
  // handles the click.
  rig.gui.press(0);
  rig.frame();
  rig.gui.release(0);
  rig.frame();  // the click lands here: nothing below the header is drawn
  EXPECT_TRUE(state.workspace->search_hits.empty());
  EXPECT_TRUE(state.workspace->search_fields.empty());
  EXPECT_TRUE(state.workspace->labels_dirty);
  // The window still exists from earlier frames, so Active is what tells that this frame skipped
  // it. The next frame draws the table again, with all nodes.
  EXPECT_FALSE(table_window()->Active);
  rig.frame();
  EXPECT_TRUE(test::painted("Nodes"));
  EXPECT_TRUE(table_window()->Active);
}

TEST_F(BottomPanel, APickedMatchIsSelectedAndCentredKeepingACloserZoom) {
  // Extent 100: the zoom floor is 600 / max(0.2, 30) = 20 pixels per unit.
  struct Case {
    double zoom_before, zoom_after;
  };
  // A zoom of 1 is raised to the floor of 20, while 50 is already closer and stays.
  for (auto const c : {Case{1.0, 20.0}, Case{50.0, 50.0}}) {
    open(5);
    state.workspace->search_hits = {4, 2};
    state.workspace->search_fields = {"id"};
    state.workspace->camera = {{7, 7}, c.zoom_before};
    // Any page but 0 will do: picking another node has to return its neighbour list to the first
    // page.
    state.workspace->neighbour_page = 3;
    rig.frame();
    rig.frame();
    // Row 1 shows the first hit, node 4, not node 0, because the table lists the hits in their
    // given order.
    click_row(1);  // the first match, below the header
    auto const& ws = *state.workspace;
    EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Node, 4}));
    EXPECT_EQ(ws.neighbour_page, 0u);
    EXPECT_TRUE(ws.labels_dirty);
    EXPECT_EQ(ws.camera.center, (std::array<double, 2>{100, 100}));
    EXPECT_DOUBLE_EQ(ws.camera.zoom, c.zoom_after);
  }
}

TEST_F(BottomPanel, ANaNExtentRecentresWithoutChangingTheZoom) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // A box with NaN sides gives no usable extent, so no zoom floor can be derived from it; the
  // camera must still move to the node and keep its zoom of 2.
  open(3, render::Rect{nan, 0.0f, nan, 100.0f});
  // Taken after open(), which replaces the whole workspace.
  Workspace& ws = *state.workspace;
  ws.camera = {{7, 7}, 2.0};
  rig.frame();
  rig.frame();
  click_row(2);  // node 1 at (50, 50)
  EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Node, 1}));
  EXPECT_EQ(ws.camera.center, (std::array<double, 2>{50, 50}));
  EXPECT_DOUBLE_EQ(ws.camera.zoom, 2.0);
}

TEST_F(BottomPanel, OnlyTheRowsInViewAreDrawnAndScrollingReachesTheMiddle) {
  auto vertices_with = [&](std::uint32_t n) {
    open(n);
    rig.frame();
    rig.frame();
    return test::frame_vertices().size();
  };
  // Forty rows of 22 points need 880, far more than the 300-point window, so both tables overflow
  // the view. The margin of one half leaves room for longer numbers in the larger table.
  std::size_t const few = vertices_with(40);
  std::size_t const many = vertices_with(20000);
  // Both fill the view; twenty thousand rows would take far more.
  EXPECT_LT(many, few + few / 2);

  // The header scrolls away with the rows, so node 5000 ends up at the very top and is row 0 for
  // click_row. The new scroll position takes effect in the frames that follow.
  ImGui::SetScrollY(table_window(), 5001.0f * 22.0f);  // the header and 5000 rows above
  rig.frame();
  rig.frame();
  click_row(0);
  EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 5000}));
}

TEST_F(BottomPanel, TimelineTabEditsTheWindowAndStartsTheFilterJob) {
  rig.size = ImVec2(1600, 300);  // the compare row with a baseline is wide
  open(3);
  // Two bins, starting at 0 and 3'600'000'000 microseconds wide, which is the one hour named in
  // the subtitle below.
  state.workspace->time_histogram =
      std::make_shared<render::EdgeActivityHistogram const>(render::EdgeActivityHistogram{{1, 2}, 0, 3'600'000'000, 0});
  ASSERT_TRUE(has_timeline(state));
  state.bottom_tab = 1;
  rig.frame();
  EXPECT_EQ(state.bottom_tab, 1);
  EXPECT_TRUE(test::painted("Timeline"));
  EXPECT_TRUE(test::painted("edges active per 1 hours"));
  EXPECT_TRUE(test::painted("all times: drag across the bars to select a window"));
  // The timeline was selected before the first frame, so the table's window was never created
  // here.
  EXPECT_EQ(table_window(), nullptr);

  auto filter_jobs = [&] {
    std::size_t n = 0;
    // Adds 1 for each job whose progress label is "filter", so other jobs in the list do not
    // disturb the count.
    for (auto const& j : state.job_list.jobs()) n += core::progress_snapshot(j.progress).label == "filter";
    return n;
  };
  // The window covers the first bin and the baseline the second. Setting them directly starts no
  // job, as the count of 0 before the click confirms; the button's click has to drop the baseline
  // and start exactly one.
  state.workspace->edge_view_edit.window = render::TimeWindow{0, 3'600'000'000};
  state.workspace->edge_view_edit.baseline = render::TimeWindow{3'600'000'000, 7'200'000'000};
  rig.frame();
  auto const stop = test::painted("Stop comparing");
  ASSERT_TRUE(stop);
  ASSERT_EQ(filter_jobs(), 0u);
  rig.click(stop->rect.GetCenter());
  EXPECT_EQ(state.workspace->edge_view_edit.baseline, std::nullopt);
  EXPECT_EQ(filter_jobs(), 1u);
}

}  // namespace
}  // namespace orbel::app::ui
