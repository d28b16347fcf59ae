// Counts in the window's texts, as a person reads them: digit groups
// (thin spaces) from four digits on, and the singular noun for exactly one,
// in every text that says how many nodes or edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/numbers.hpp"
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

}  // namespace
}  // namespace orbel::app
