// The "Version comparison" window's body in GUI frames over hand-built
// comparisons: the hint without one, the counts and their percentage, the
// ranked grids cut at 15 rows, the optional communities and statistics, a
// click that selects without flying when no layout is shown, and ending the
// comparison.
#include "app/questions/version_comparison.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/jobs/derived_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::questions {
namespace {

// Counts matches that do not overlap, as each search resumes past the end of the last one. `part`
// must not be empty: the search would then find the same place forever.
std::size_t count_of(std::string const& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each frame draws the panel through `rig.body`, which leaves the panel's text log in `logged`.
// Tests read table rows and headers from that log and ask `test::painted` about texts drawn on the
// screen.
class VersionComparisonPanel : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    // Collapsing headers named here are held open (the toolkit keeps a
    // header's state under its id in the window).
    rig.body = [this] {
      // Written before the panel draws, so the header finds itself open in the same frame. The id
      // is hashed from the title, which therefore has to match the header's label to the letter,
      // numbers included.
      for (auto const& title : open_headers) ImGui::GetStateStorage()->SetInt(ImGui::GetID(title.c_str()), 1);
      logged = test::logged_while([this] { version_comparison_panel(state); });
    };
    // Outside the window, so that the pointer rests on no widget until a test clicks.
    rig.gui.move(ImVec2(-100, -100));
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(50, {{0, 1}});
    ws.camera = render::Camera{{3, 4}, 2.0};
    state.workspace = std::move(ws);
  }
  void TearDown() override {
    test::drain_until_idle(state);
    ViewBundles::TearDown();
  }
  // Replaces any comparison already shown. It needs a workspace, so it cannot follow a reset of
  // `state.workspace`.
  void compare(analysis::VersionDiff diff) {
    auto comparison = std::make_shared<VersionComparison>();
    comparison->earlier = "/data/graph-2025.orbel";
    comparison->diff = std::move(diff);
    state.workspace->version_comparison = std::move(comparison);
  }
  // The node numbers add up: 40 + 3 - 1 = 42. The 25 added pairs are a share of `pairs_now`, so
  // 100 gives 25.0%; with no pairs now, none are added either.
  static analysis::VersionDiff counts(std::uint64_t pairs_now) {
    analysis::VersionDiff diff;
    diff.nodes = {40, 42};
    diff.nodes_added = 3;
    diff.nodes_removed = 1;
    diff.edge_pairs = {0, pairs_now};
    diff.pairs_added = pairs_now == 0 ? 0 : 25;
    diff.pairs_removed = 4;
    return diff;
  }
  std::string shown() {
    rig.frame();
    return logged;
  }

  // Declared before `rig`, and so destroyed after it: the rig's body refers to this state.
  AppState state{no_resources()};
  std::vector<std::string> open_headers;
  std::string logged;  // what the panel's last frame wrote
  test::UiRig rig{ImVec2(600, 2400)};
};

TEST_F(VersionComparisonPanel, WithoutAComparisonOnlyTheHintShows) {
  constexpr std::string_view kHint =
      "File \xE2\x96\xB8 Compare with earlier version\xE2\x80\xA6 (or `compare <bundle>`).";
  std::string const text = shown();
  EXPECT_TRUE(test::painted(kHint));
  EXPECT_FALSE(test::painted("Stop comparing"));
  // The hint has the word "earlier" too, so this holds only while the hint is painted without
  // entering the log. What it rules out is the header row of the counts table.
  EXPECT_EQ(text.find("earlier"), std::string::npos) << text;

  state.workspace.reset();
  shown();
  EXPECT_FALSE(test::painted(kHint)) << "nothing without a dataset";
}

TEST_F(VersionComparisonPanel, CountsAndTheShareOfNewPairs) {
  compare(counts(100));
  std::string text = shown();
  EXPECT_TRUE(test::painted("Compared with graph-2025.orbel"));
  // The literal is split before the digit because a hex escape takes in every hex digit after it:
  // "\x921" would be read as one escape.
  EXPECT_NE(text.find("| | earlier | now | change |\n| nodes | 40 | 42 | +3 / \xE2\x88\x92" "1 |\n"
                      "| edge pairs | 0 | 100 | +25 (25.0%) / \xE2\x88\x92" "4 |"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("existed before new"), std::string::npos) << text;
  EXPECT_TRUE(test::painted("(removed edges have no place in this version: counted above)"));

  // No pairs now makes the share 0 / 0, which still has to read 0.0%.
  compare(counts(0));
  text = shown();
  EXPECT_NE(text.find("| edge pairs | 0 | 0 | +0 (0.0%) / \xE2\x88\x92" "4 |"), std::string::npos) << text;
}

TEST_F(VersionComparisonPanel, RankedGridsShowAtMostFifteenRowsWithSignedChanges) {
  struct Case {
    std::size_t rows, shown;
  };
  for (Case const c : {Case{40, 15}, Case{3, 3}, Case{0, 0}}) {
    auto diff = counts(10);
    // Row i holds the change in z, the in-degree before and now, and the node: row 0 is +2.00, 0 →
    // 0, n0. The changes fall with i, so the rows are already ranked.
    for (std::size_t i = 0; i < c.rows; ++i)
      diff.rising.push_back({2.0 - 0.01 * static_cast<double>(i), i, 2 * i, static_cast<std::uint32_t>(i)});
    diff.falling.push_back({-1.5, 9, 1, 7});
    compare(std::move(diff));
    std::string const text = shown();
    EXPECT_NE(text.find("Rising (\xCE\x94 in-degree z)"), std::string::npos);
    // The one falling row would add a match if its header were open, giving 16 instead of 15 for
    // 40 rows. The Rising title has "Δ in-degree", which does not match.
    EXPECT_EQ(count_of(text, "\xCE\x94z "), c.shown) << c.rows << " rows; Falling starts closed\n" << text;
    if (c.rows > 0) {
      EXPECT_NE(text.find("\xCE\x94z +2.00 | in-degree 0 \xE2\x86\x92 0 |"), std::string::npos) << text;
      EXPECT_TRUE(test::painted("n0"));
    }
  }
  // The last case's comparison is still set, with no rising rows and the one falling row.
  open_headers = {"Falling"};
  std::string const text = shown();
  EXPECT_NE(text.find("\xCE\x94z -1.50 | in-degree 9 \xE2\x86\x92 1 |"), std::string::npos) << text;
  EXPECT_TRUE(test::painted("n7"));
}

TEST_F(VersionComparisonPanel, CommunitiesAndStatisticsShowOnlyWhenPresent) {
  compare(counts(10));
  std::string text = shown();
  EXPECT_EQ(text.find("NMI"), std::string::npos);
  EXPECT_EQ(text.find("Statistics in both versions"), std::string::npos);

  auto diff = counts(10);
  analysis::CommunityComparison table;
  table.older_top = {4, 9};
  table.newer_top = {1, 2, 3};
  // Row by row, with a "rest" row and column after the top communities: (2 + 1) × (3 + 1) = 12
  // cells. Row #9 starts at k = 4, hence 104.
  for (std::uint64_t k = 0; k < 12; ++k) table.contingency.push_back(100 + k);
  // Exactly halfway between two three-digit values and exact in binary, so it prints as the even
  // one, 0.812.
  table.community_nmi = 0.8125;
  diff.communities = table;
  diff.stats = {{"pagerank/max", 0.5, 0.25}};
  compare(std::move(diff));
  text = shown();
  EXPECT_NE(text.find("Leiden communities across versions (NMI 0.812)"), std::string::npos) << text;
  EXPECT_EQ(text.find("earlier \\ now"), std::string::npos) << "closed at first";
  open_headers = {"Leiden communities across versions (NMI 0.812)", "Statistics in both versions"};
  text = shown();
  EXPECT_NE(text.find("| earlier \\ now | #1 | #2 | #3 | rest |\n| #4 | 100 | 101 | 102 | 103 |\n"
                      "| #9 | 104 | 105 | 106 | 107 |\n| rest | 108 | 109 | 110 | 111 |"),
            std::string::npos)
      << text;
  // The change is now minus earlier, 0.25 - 0.5, written with a plain hyphen, unlike the minus
  // sign in the counts.
  EXPECT_NE(text.find("| pagerank/max | 0.5000 | 0.2500 | -0.2500 |"), std::string::npos) << text;
}

TEST_F(VersionComparisonPanel, AClickedNodeIsSelectedWithoutFlyingAndStopEndsTheComparison) {
  auto diff = counts(10);
  diff.rising.push_back({1.25, 1, 5, 12});
  compare(std::move(diff));
  rig.click_text("n12");
  ASSERT_TRUE(state.workspace->selection);
  EXPECT_EQ(*state.workspace->selection, (Selection{Selection::Kind::Node, 12}));
  EXPECT_EQ(state.workspace->camera.center, (std::array<double, 2>{3, 4})) << "no layout shown: the camera stays";
  EXPECT_EQ(state.workspace->camera.zoom, 2.0);

  rig.click_text("Stop comparing");
  EXPECT_FALSE(state.workspace->version_comparison);
  EXPECT_TRUE(state.notices.empty());
  // A new frame is needed, as the click's own frame may have been drawn before the comparison
  // ended.
  shown();
  EXPECT_TRUE(test::painted("File \xE2\x96\xB8 Compare with earlier version\xE2\x80\xA6 (or `compare <bundle>`)."));
}

}  // namespace
}  // namespace orbel::app::questions
