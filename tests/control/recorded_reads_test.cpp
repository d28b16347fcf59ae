// Where what a command's jobs read later goes: into the parts of the view
// the command's own reads went into, and nowhere else.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/recorded_reads.hpp"
#include "script/parser.hpp"

namespace orbel::control {
namespace {

using Parts = std::vector<std::string>;

TEST(RecordedReads, AJobsReadsGoIntoThePartsItsCommandMade) {
  ViewOrigins view;
  view.node_set = {"secret"};
  view.marks["m1"] = {"name"};
  Origins const searched{"name"};
  struct Case {
    std::string_view line;
    Parts parts;
  };
  for (auto const& c : std::vector<Case>{
           {"color secret", {"colour"}},
           {"filter secret > 2", {"filters"}},
           {"search node", {"search"}},
           {"set replace where seen > 1", {"node_set"}},
           {"set add search", {"node_set"}},
           {"mark m1 add", {"mark:m1"}},
           {"mark m2", {"mark:m2"}},
           {"mark-nodes m1 a b", {"mark:m1"}},
           {"reach out a", {"focus"}},
           // The focus in force stays until a path found replaces it.
           {"path a b", {"focus"}},
           {"domain 0 5", {"colour_domain"}},
           {"category-color x #ff0000", {"categories"}},
           // The camera looks at the layout shown when it is set.
           {"fit", {"camera"}},
           {"look 1 2 3", {"camera"}},
           // Work that makes no part of the view: its jobs' reads go nowhere here.
           {"clear search", {}},
           {"mark-remove m1", {}},
           {"export-graph out.graphml", {}},
           {"analyze pagerank", {}},
       }) {
    SCOPED_TRACE(c.line);
    auto parsed = script::parse_script(c.line);
    ASSERT_TRUE(parsed && parsed->size() == 1);
    EXPECT_EQ(parts_noted(view, (*parsed)[0], searched), c.parts);
  }
}

TEST(RecordedReads, ReadsAddToTheNamedPartOnly) {
  ViewOrigins view;
  view.search = {"name"};
  add_to_part(view, "search", {"seen"});
  add_to_part(view, "mark:m1", {"secret"});
  add_to_part(view, "no such part", {"secret"});
  ViewOrigins expected;
  expected.search = {"name", "seen"};
  expected.marks["m1"] = {"secret"};
  EXPECT_EQ(view, expected);
}

}  // namespace
}  // namespace orbel::control
