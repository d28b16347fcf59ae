/*
 * Checks the cells that the statistics tables are built from, as plain data and without drawing a
 * frame. Each test fills an analysis result by hand, passes it to a cell builder and compares the
 * cell texts with a literal grid. Where the look of a cell or its linked node matters, those
 * fields are read from the rows directly. The two tests on node rows need a real dataset, from
 * which the node names come, and so use a fixture.
 */
#include "app/ui/side_tabs/stat_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/view_bundle.hpp"

namespace orbel::app::ui {
namespace {

using Texts = std::vector<std::vector<std::string>>;

// Reduces a grid to its texts, so that a whole table can be compared with one literal; look and
// node link are dropped and need checks of their own.
Texts texts(std::vector<GridRow> const& rows) {
  Texts out;
  for (auto const& row : rows) {
    auto& line = out.emplace_back();
    for (auto const& cell : row) line.push_back(cell.text);
  }
  return out;
}

TEST(StatRows, GroupStatisticsWithAndWithoutTheOptionalRows) {
  GroupStatistics s;
  s.members = 12000;
  s.internal_edges = 40;
  s.edges_out = 3;
  s.edges_in = 5;
  s.density = 0.12345;
  s.graph_density = 0.0004;
  s.conductance = 0.5;
  // Counts are grouped with a thin space, and ratios are rounded to three decimals: 0.12345 gives
  // 0.123 and 0.0004 gives 0.000.
  Texts const five{{"members", "12\u2009000"},
                   {"internal edges", "40"},
                   {"edges out / in", "3 / 5"},
                   {"density (graph)", "0.123 (0.000)"},
                   {"conductance", "0.500"}};
  EXPECT_EQ(texts(group_statistics_cells(s)), five);

  s.stability = {0.25, 0.75};
  // The range is in microseconds: 86,400,000,000 of them make one day, so it runs from 1970-01-01
  // to 1970-01-02.
  s.active = {0, 86'400'000'000};
  auto const seven = texts(group_statistics_cells(s));
  ASSERT_EQ(seven.size(), 7u);
  EXPECT_EQ(seven[5], (std::vector<std::string>{"stability (all)", "0.250 (0.750)"}));
  EXPECT_EQ(seven[6][0], "active");
  EXPECT_NE(seven[6][1].find(" \u2013 "), std::string::npos);
  EXPECT_NE(seven[6][1].find("1970-01-01"), std::string::npos) << seven[6][1];
  EXPECT_NE(seven[6][1].find("1970-01-02"), std::string::npos) << seven[6][1];
}

TEST(StatRows, VersionCountsUseTheTrueMinusAndGuardAnEmptyNow) {
  struct Case {
    VersionCounts counts;
    std::string nodes_change, pairs_change;
  };
  // The percentage relates the added pairs to the pairs there are now: 50 of 200 is 25.0%. With
  // none now the divisor is 1, so 4 added pairs read as 400.0% and nothing is divided by zero.
  Case const cases[] = {
      {{10, 12, 3, 1, 50, 0, 4, 54}, "+3 / \u22121", "+4 (400.0%) / \u221254"},
      {{10, 12, 3, 1, 50, 200, 50, 0}, "+3 / \u22121", "+50 (25.0%) / \u22120"},
  };
  for (auto const& c : cases) {
    auto const t = texts(version_count_cells(c.counts));
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], (std::vector<std::string>{"", "earlier", "now", "change"}));
    EXPECT_EQ(t[1], (std::vector<std::string>{"nodes", "10", "12", c.nodes_change}));
    EXPECT_EQ(t[2][0], "edge pairs");
    EXPECT_EQ(t[2][3], c.pairs_change);
  }
}

TEST(StatRows, ContingencyTableRowsColumnsAndRest) {
  analysis::CommunityComparison t;
  t.older_top = {4, 7, 9};
  t.newer_top = {1, 2};
  // The matrix is stored row by row, with one extra row and column for the rest: (3 + 1) x (2 + 1)
  // = 12 cells. The cell for #9 and #2 is at 2 * 3 + 1 = 7.
  for (std::uint64_t i = 0; i < 12; ++i) t.contingency.push_back(i);
  Texts const expected{{"earlier \\ now", "#1", "#2", "rest"},
                       {"#4", "0", "1", "2"},
                       {"#7", "3", "4", "5"},
                       {"#9", "6", "7", "8"},
                       {"rest", "9", "10", "11"}};
  EXPECT_EQ(texts(contingency_cells(t)), expected);

  t.contingency.clear();
  Texts const labels_only{{"earlier \\ now", "#1", "#2", "rest"}, {"#4"}, {"#7"}, {"#9"}, {"rest"}};
  EXPECT_EQ(texts(contingency_cells(t)), labels_only);

  t.contingency = {1, 2};  // short: the rest reads as zero, never beyond the matrix
  // The last row starts at index 3 * 3 = 9, past the two values held, so its three cells fall back
  // to zero.
  EXPECT_EQ(texts(contingency_cells(t))[4], (std::vector<std::string>{"rest", "0", "0", "0"}));
}

TEST(StatRows, StatisticChangesSignedWithFourDecimals) {
  // The change is the later value minus the earlier one: 0.25 - 0.5 = -0.2500. A rise gets an
  // explicit plus, and the minus is a plain hyphen, unlike in the version counts.
  std::vector<analysis::StatComparison> const stats{{"leiden/modularity", 0.5, 0.25}, {"x/y", 1.0, 1.5}};
  Texts const expected{{"leiden/modularity", "0.5000", "0.2500", "-0.2500"}, {"x/y", "1.0000", "1.5000", "+0.5000"}};
  EXPECT_EQ(texts(statistic_change_cells(stats)), expected);
}

class StatRowsWithNodes : public app::testing::ViewBundles {};

TEST_F(StatRowsWithNodes, SimilarRowsLinkTheirNodesAndNameTheGroupFlag) {
  auto ds = plain(4, {});
  // A hit holds the node, the cosine, the shared neighbours and the group flag, where 1 reads
  // "yes", 0 "no" and 2 "-".
  std::vector<analysis::SimilarHit> const hits{{2, 0.98765f, 3, 1}, {0, 0.5f, 0, 0}, {3, 0.25f, 1, 2}};
  auto const rows = similar_node_cells(*ds, hits);
  Texts const expected{{"node", "cosine", "shared nbrs", "same group"},
                       {"n2", "0.988", "3", "yes"},
                       {"n0", "0.500", "0", "no"},
                       {"n3", "0.250", "1", "-"}};
  EXPECT_EQ(texts(rows), expected);
  EXPECT_EQ(rows[1][0].look, CellLook::Link);
  EXPECT_EQ(rows[1][0].node, 2u);
  EXPECT_EQ(rows[0][0].look, CellLook::Grey);
}

TEST_F(StatRowsWithNodes, RisingNodesShowTheFirstFifteen) {
  auto ds = plain(40, {});
  std::vector<analysis::NodeChange> nodes;
  // The score falls by 0.1 per node from 2.0, and the in-degree rises from i to i + 3, so a row's
  // expected text follows from its index.
  for (std::uint32_t i = 0; i < 40; ++i) nodes.push_back({2.0 - 0.1 * i, i, i + 3, i});
  auto const rows = rising_node_cells(*ds, nodes);
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(texts(rows)[0], (std::vector<std::string>{"n0", "\u0394z +2.00", "in-degree 0 \u2192 3"}));
  EXPECT_EQ(rows[14][0].node, 14u);
  // Ten nodes remain after the first 30, so row 5 is node 35 with 2.0 - 3.5 = -1.50. Falling
  // scores are listed as well, and a list shorter than fifteen is fine.
  EXPECT_EQ(rising_node_cells(*ds, std::span(nodes).subspan(30))[5][1].text, "\u0394z -1.50");
}

}  // namespace
}  // namespace orbel::app::ui
