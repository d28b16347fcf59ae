// Counts in the window's texts, as a person reads them: digit groups
// (thin spaces) from four digits on, and the singular noun for exactly one,
// in every text that says how many nodes or edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/numbers.hpp"
#include "app/ui/bars/status_strip.hpp"
#include "app/ui/bars/top_bar_contents.hpp"
#include "app/ui/bottom/node_table_rows.hpp"
#include "app/ui/canvas/canvas_input.hpp"
#include "app/ui/side_tabs/data_sections.hpp"
#include "app/ui/side_tabs/stat_rows.hpp"
#include "app/ui/import/import_window.hpp"
#include "app/views/community_profile.hpp"
#include "app/views/lens.hpp"
#include "import/import_report.hpp"

namespace orbel::app {
namespace {

// The UTF-8 bytes of U+2009, the thin space. It is joined to the digits with + instead of being
// written inside one literal, because a hex escape takes every hex digit that follows it: the 390
// of "2 390" would become part of the escape.
std::string const kThin = "\xE2\x80\x89";

// The counts sit on both sides of each rule: 0 and 2 take the plural around the one singular, and
// 999 is the largest count that has no separator.
TEST(CountTexts, CountsAndTheirNouns) {
  struct Case {
    std::uint64_t count;
    std::string text;
  };
  Case const cases[] = {
      {0, "0 edges"}, {1, "1 edge"}, {2, "2 edges"}, {999, "999 edges"}, {2390, "2" + kThin + "390 edges"},
      {229000, "229" + kThin + "000 edges"},
  };
  for (auto const& c : cases) EXPECT_EQ(format_count(c.count, "edge", "edges"), c.text);
}

// Returns a copy of the first line with this prefix, so a case need not know at which index the
// summary puts it. Without such a line the result is empty, which fails the comparison with the
// expected text.
std::string line_starting(std::vector<std::string> const& lines, std::string const& start) {
  for (auto const& l : lines)
    if (l.starts_with(start)) return l;
  return {};
}

TEST(CountTexts, EveryCountingTextGroupsItsDigitsAndSaysOneInTheSingular) {
  import::ImportReport report;
  // Of this path, the expected line holds the last component alone, talks.orbel.
  report.dataset = "/data/talks.orbel";
  report.nodes = 800;
  report.edges = 2390;
  // 1.25 has an exact binary form, so rounding it to one decimal is a true tie; the expected text
  // takes the even digit, 1.2s and not 1.3s.
  report.seconds = 1.25;
  views::LensSample lens;
  // The expected captions hold the sizes of these lists and no ids, so ids that are all 0 will do.
  lens.nodes.assign(1092, 0);
  lens.edges.assign(1, 0);
  views::LensSample one_node;
  one_node.nodes.assign(1, 0);
  // The stride adds the "1 in 1 500" part to the caption. The noun must follow the sampled count,
  // 1, and not the stride.
  one_node.node_stride = 1500;
  CommunityProfile profile;
  // One member among the 4 nodes passed to profile_summary gives the 25.00%. The 12000 edges out
  // against 3 in make the profile a source, whose line groups the first count and leaves the
  // second as it is.
  profile.member_count = 1;
  profile.directed = true;
  profile.edges_out = 12000;
  profile.edges_in = 3;
  struct Case {
    char const* what;
    std::string text, expected;
  };
  // The factor in a fisheye caption is one more than the argument: 3.0 gives ×4 and 1.0 gives ×2.
  Case const cases[] = {
      {"last import", ui::last_import_lines(report).front(),
       "last import (talks.orbel): 800 nodes, 2" + kThin + "390 edges, directed, 1.2s"},
      {"fisheye caption", views::fisheye_caption(3.0f, lens), "fisheye \u00d74: 1" + kThin + "092 nodes"},
      {"fisheye caption of one sampled node", views::fisheye_caption(1.0f, one_node),
       "fisheye \u00d72: 1 node (1 in 1" + kThin + "500)"},
      {"original edges caption", views::raw_edges_caption(lens),
       "original edges: 1" + kThin + "092 nodes, 1 edge"},
      {"community of one", views::profile_summary(profile, 4).front(), "1 node, 25.00% of the graph."},
      {"a source community", line_starting(views::profile_summary(profile, 4), "Mostly"),
       "Mostly a source: 12" + kThin + "000 edges leave, 3 arrive."},
  };
  for (auto const& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

// The bars' counts of what the map draws and holds, for one of each and for
// many: the top bar's dataset size, the status bar's items in detail,
// overview and aggregated drawing, a spatial cell's hover text.
TEST(CountTexts, TheBarsSayOneInTheSingularAndManyGrouped) {
  // Joins the strip's text items with " | ", so the expected texts also show where one item ends
  // and the next begins. Items ending in "omitted" are left out here because the end of the test
  // collects them on their own.
  auto strip = [](ui::DrawStatistics const& d) {
    std::string out;
    for (auto const& item : ui::status_strip_items(d)) {
      if (item.kind != ui::StripItem::Kind::Text || item.text.ends_with("omitted")) continue;
      if (!out.empty()) out += " | ";
      out += item.text;
    }
    return out;
  };
  ui::DrawStatistics detail_one;
  detail_one.nodes_drawn = 1;
  detail_one.edge_mode = ui::EdgeMode::Individual;
  detail_one.edges_drawn = 1;
  detail_one.long_edges_omitted = 1;
  // Starts as a copy, so the drawing mode stays the same and the two records differ in their
  // counts alone.
  ui::DrawStatistics detail_many = detail_one;
  detail_many.nodes_drawn = 2390;
  // Zero edges must still produce an item, with the plural noun.
  detail_many.edges_drawn = 0;
  detail_many.long_edges_omitted = 0;
  ui::DrawStatistics overview_one;
  overview_one.overview_mode = true;
  overview_one.nodes_drawn = 1;
  // Groups and their members take their nouns separately: this record reads "1 group of 1 node",
  // the larger one "2 groups of 229 000 nodes".
  overview_one.groups_drawn = 1;
  overview_one.group_members = 1;
  overview_one.edge_mode = ui::EdgeMode::Aggregated;
  overview_one.edges_aggregated = 1;
  overview_one.cell_connections = 1;
  overview_one.weak_connections_omitted = 1;
  ui::DrawStatistics overview_many = overview_one;
  overview_many.nodes_drawn = 12000;
  overview_many.groups_drawn = 2;
  overview_many.group_members = 229000;
  overview_many.edges_aggregated = 2390;
  overview_many.cell_connections = 7;
  overview_many.weak_connections_omitted = 0;
  std::string const t = kThin;
  struct Case {
    char const* what;
    std::string text, expected;
  };
  Case const cases[] = {
      {"top bar, one of each", ui::dataset_size_text(1, 1, false), "1 node  \u00b7  1 edge  \u00b7  undirected"},
      {"top bar, many", ui::dataset_size_text(1092, 0, true), "1" + t + "092 nodes  \u00b7  0 edges  \u00b7  directed"},
      {"status bar, detail, one", strip(detail_one), "1 node | \u00b7  1 edge"},
      {"status bar, detail, many", strip(detail_many), "2" + t + "390 nodes | \u00b7  0 edges"},
      {"status bar, overview, one", strip(overview_one),
       "1 node + 1 group of 1 node | \u00b7  1 edge as 1 cell-to-cell connection"},
      {"status bar, overview, many", strip(overview_many),
       "12" + t + "000 nodes + 2 groups of 229" + t + "000 nodes | \u00b7  2" + t + "390 edges as 7 cell-to-cell connections"},
      {"a spatial cell of one", ui::group_hover_text(1), "group of 1 node (spatial cell)"},
      {"a spatial cell", ui::group_hover_text(45678), "group of 45" + t + "678 nodes (spatial cell)"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
  // The orange notes of what was left out count too.
  std::vector<std::string> orange;
  // The order of the two records fixes the order of the notes in the expected list.
  for (auto const& d : {detail_one, overview_one})
    for (auto const& item : ui::status_strip_items(d))
      if (item.text.ends_with("omitted")) orange.push_back(item.text);
  // Comparing whole lists also catches an additional note or a missing one, not just a wrong noun.
  EXPECT_EQ(orange, (std::vector<std::string>{"1 long overlapping edge omitted", "1 weakest connection omitted"}));
}

// The tables and rows that show one count per cell: the node table's row
// number and degrees, a community's statistics, the version comparison's
// counts and contingency cells, a job's running count.
TEST(CountTexts, EveryCountCellGroupsItsDigits) {
  ui::NodeTableRow directed;
  directed.node = 12345;
  directed.id = "n12345";
  directed.out_degree = 2390;
  directed.in_degree = 7;
  // The undirected row keeps both degrees of the directed one, and its single degree cell shows
  // their sum: 2390 + 7 = 2397.
  ui::NodeTableRow undirected = directed;
  undirected.directed = false;
  undirected.node = 1000000;
  ui::GroupStatistics stats;
  stats.members = 9000;
  stats.internal_edges = 32514;
  stats.edges_out = 1092;
  stats.edges_in = 229000;
  // Filled by position. The numbers agree with each other: 9000 nodes plus 1200 minus 1100 makes
  // 9100, and 229000 pairs plus 4000 minus 3000 makes 230000.
  ui::VersionCounts versions{9000, 9100, 1200, 1100, 229000, 230000, 4000, 3000};
  analysis::CommunityComparison table;
  table.newer_top = {1};
  table.older_top = {2};
  // One top community on each side plus the rest makes a table of two by two, stored row after
  // row: 12000 and 3, then 45678 and 9. Row 0 of the grid is not data, so 45678 is read at row 2,
  // column 1.
  table.contingency = {12000, 3, 45678, 9};
  core::ProgressSnapshot running;
  running.stage = "edges read";
  running.done = 2390;
  // Checks both indexes, so a missing row or column shows up as a failed case reading "(none)" and
  // not as a read past the end.
  auto const cell = [](std::vector<ui::GridRow> const& rows, std::size_t r, std::size_t c) {
    return r < rows.size() && c < rows[r].size() ? rows[r][c].text : std::string("(none)");
  };
  std::string const t = kThin;
  struct Case {
    char const* what;
    std::string text, expected;
  };
  Case const cases[] = {
      {"node table row number", ui::node_table_fixed_texts(directed)[0], "12" + t + "345"},
      {"node table out-degree", ui::node_table_fixed_texts(directed)[2], "2" + t + "390"},
      {"node table in-degree", ui::node_table_fixed_texts(directed)[3], "7"},
      {"node table undirected row number", ui::node_table_fixed_texts(undirected)[0], "1" + t + "000" + t + "000"},
      {"node table undirected degree", ui::node_table_fixed_texts(undirected)[2], "2" + t + "397"},
      {"community members", cell(ui::group_statistics_cells(stats), 0, 1), "9" + t + "000"},
      {"community internal edges", cell(ui::group_statistics_cells(stats), 1, 1), "32" + t + "514"},
      {"community edges out / in", cell(ui::group_statistics_cells(stats), 2, 1), "1" + t + "092 / 229" + t + "000"},
      {"versions: nodes earlier", cell(ui::version_count_cells(versions), 1, 1), "9" + t + "000"},
      {"versions: node change", cell(ui::version_count_cells(versions), 1, 3), "+1" + t + "200 / \u22121" + t + "100"},
      {"versions: pairs now", cell(ui::version_count_cells(versions), 2, 2), "230" + t + "000"},
      {"contingency cell", cell(ui::contingency_cells(table), 1, 1), "12" + t + "000"},
      {"contingency rest cell", cell(ui::contingency_cells(table), 2, 1), "45" + t + "678"},
      {"a job's running count", ui::job_progress_caption(running), "edges read 2" + t + "390"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

}  // namespace
}  // namespace orbel::app
