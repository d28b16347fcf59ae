// Counts in the window's texts, as a person reads them: digit groups
// (thin spaces) from four digits on, and the singular noun for exactly one,
// in every text that says how many nodes or edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/numbers.hpp"
#include "app/ui/bottom/node_table_rows.hpp"
#include "app/ui/side_tabs/data_sections.hpp"
#include "app/ui/side_tabs/stat_rows.hpp"
#include "app/ui/import/import_window.hpp"
#include "app/views/community_profile.hpp"
#include "app/views/lens.hpp"
#include "import/import_report.hpp"

namespace orbel::app {
namespace {

std::string const kThin = "\xE2\x80\x89";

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

std::string line_starting(std::vector<std::string> const& lines, std::string const& start) {
  for (auto const& l : lines)
    if (l.starts_with(start)) return l;
  return {};
}

TEST(CountTexts, EveryCountingTextGroupsItsDigitsAndSaysOneInTheSingular) {
  import::ImportReport report;
  report.dataset = "/data/talks.orbel";
  report.nodes = 800;
  report.edges = 2390;
  report.seconds = 1.25;
  views::LensSample lens;
  lens.nodes.assign(1092, 0);
  lens.edges.assign(1, 0);
  views::LensSample one_node;
  one_node.nodes.assign(1, 0);
  one_node.node_stride = 1500;
  CommunityProfile profile;
  profile.member_count = 1;
  profile.directed = true;
  profile.edges_out = 12000;
  profile.edges_in = 3;
  struct Case {
    char const* what;
    std::string text, expected;
  };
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

// The tables and rows that show one count per cell: the node table's row
// number and degrees, a community's statistics, the version comparison's
// counts and contingency cells, a job's running count.
TEST(CountTexts, EveryCountCellGroupsItsDigits) {
  ui::NodeTableRow directed;
  directed.node = 12345;
  directed.id = "n12345";
  directed.out_degree = 2390;
  directed.in_degree = 7;
  ui::NodeTableRow undirected = directed;
  undirected.directed = false;
  undirected.node = 1000000;
  ui::GroupStatistics stats;
  stats.members = 9000;
  stats.internal_edges = 32514;
  stats.edges_out = 1092;
  stats.edges_in = 229000;
  ui::VersionCounts versions{9000, 9100, 1200, 1100, 229000, 230000, 4000, 3000};
  analysis::CommunityComparison table;
  table.newer_top = {1};
  table.older_top = {2};
  table.contingency = {12000, 3, 45678, 9};
  core::ProgressSnapshot running;
  running.stage = "edges read";
  running.done = 2390;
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
