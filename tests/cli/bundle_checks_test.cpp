// What commands say when the bundle, or a stored result they name, is not
// there: the cause and the way out, not the file that failed to open.

#include "cli/bundle_checks.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "headless_fixture.hpp"
#include "run_fixture.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

// Each row runs one command inside this process and compares the start of its error. The cases
// fall into two groups: a path that is no dataset, and a sound dataset asked for a result it does
// not hold.
TEST(BundleChecks, CommandsNameWhatIsMissing) {
  testing::ScratchDir dir;
  testing::DrawFixture f;
  f.party = {"a", "b", "a"};
  f.edges = {{0, 1}, {1, 2}};
  f.positions = {{0, 0}, {1, 0}, {0, 1}};
  std::string const b = testing::build_draw_bundle(dir.path() / "b", f).string();
  // The one stored result, which is why the expected message lists "leiden" and nothing else.
  testing::store_partition(b, "leiden", {0, 1, 0});
  fs::create_directories(dir.path() / "plain");
  // "plain" exists but is empty, while "gone" is just a path, so the two get different reasons.
  std::string const plain = (dir.path() / "plain").string(), gone = (dir.path() / "gone").string();
  std::string const file = (dir.path() / "edges.csv").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // command looks at it.
  std::ofstream(file) << "a,b\n";
  std::string const not_there = "no stored result `nope` (stored: leiden)";

  struct Case {
    std::vector<std::string> words;
    // Compared as a prefix, so a row may leave out the reason in brackets, as the later dataset
    // rows do.
    std::string error;  // after "Error: "
  } const cases[] = {
      {{"info", plain}, plain + " is not an Orbel dataset (it has no manifest.json)"},
      {{"verify", plain}, plain + " is not an Orbel dataset (it has no manifest.json)"},
      {{"verify", gone}, gone + " is not an Orbel dataset (no such folder)"},
      {{"info", file}, file + " is not an Orbel dataset (it is a file; `orbel-graph import` makes a dataset of it)"},
      {{"layouts", plain}, plain + " is not an Orbel dataset"},
      {{"layout-quality", gone}, gone + " is not an Orbel dataset"},
      {{"diff", b, plain}, plain + " is not an Orbel dataset"},
      {{"snapshot", plain, "--out", (dir.path() / "s.png").string()}, plain + " is not an Orbel dataset"},
      {{"render", plain, "--out", (dir.path() / "r.svg").string()}, plain + " is not an Orbel dataset"},
      {{"analyze", b, "--only", "pagerank", "--scope", "nope=1"}, not_there},
      {{"analyze", b, "--only", "pagerank", "--scope", "nope/community"}, not_there},
      {{"index", b, "--scope", "nope"}, "no FastRP embedding stored"},
      {{"layout", b, "--algorithm", "community-first", "--communities", "nope"}, not_there},
      {{"layout", b, "--category-regions", "analysis:nope"}, not_there},
      {{"layout-quality", b, "--partition", "nope"}, not_there},
      {{"layout-quality", b, "--partition", "analysis:nope"}, not_there},
      {{"export", b, "--out", (dir.path() / "x.gexf").string(), "--analyses", "leiden,nope"}, not_there},
      {{"share", b, "--out", (dir.path() / "share").string(), "--scope", "nope/x=2"}, not_there},
      // The options are the view's first script lines, and named as such.
      {{"render", b, "--out", (dir.path() / "r.svg").string(), "--color", "analysis:nope"},
       "script: option line `color analysis:nope`: " + not_there},
      {{"render", b, "--out", (dir.path() / "r.svg").string(), "--size", "analysis:nope/x"},
       "script: option line `size analysis:nope/x`: " + not_there},
  };
  for (auto const& c : cases) {
    auto const r = testing::run(c.words);
    EXPECT_EQ(r.status, 1) << c.words[0] << " " << c.words[1];
    EXPECT_TRUE(r.err.starts_with("Error: " + c.error)) << r.err;
    // A bare I/O error would mean that the command had gone on to open a file instead of checking
    // first.
    EXPECT_EQ(r.err.find("I/O error"), std::string::npos) << r.err;
  }
  // The export also names "leiden", which is stored. One missing name is still enough to stop it
  // before any output appears.
  EXPECT_FALSE(fs::exists(dir.path() / "x.gexf"));
  EXPECT_FALSE(fs::exists(dir.path() / "share"));
}

// Both functions find the result a text refers to without asking whether it is stored: this bundle
// has no analyses, yet "leiden" is still returned.
TEST(BundleChecks, ScopeAndGroupSourcesNameTheirResult) {
  testing::ScratchDir dir;
  testing::DrawFixture f;
  f.party = {"a", "b"};
  auto ds = store::open_dataset(testing::build_draw_bundle(dir.path() / "b", f));
  ASSERT_TRUE(ds);
  // The name ends at the first "/" or "=", and blanks around it are dropped, so " core = 1" gives
  // "core". A text with neither sign is the name itself.
  for (auto [scope, result] : {std::pair{"leiden/community=3", "leiden"}, std::pair{" core = 1", "core"},
                               std::pair{"decompose/core", "decompose"}, std::pair{"mask", "mask"}})
    EXPECT_EQ(scope_result(scope), result) << scope;
  struct Group {
    char const* spec;
    // Empty when the grouping comes from a node property and so needs no stored result.
    std::optional<std::string_view> result;
  } const groups[] = {{"analysis:leiden/community", "leiden"}, {"leiden", "leiden"}, {"party", std::nullopt},
                      {"prop:party", std::nullopt}, {"prop:nope", std::nullopt}};
  // The dataset decides the bare names: "party" is a property of it, whereas "leiden" is not and
  // is taken as a result. With "prop:" the answer is empty even for a property that does not
  // exist.
  for (auto const& g : groups) EXPECT_EQ(group_source_result(**ds, g.spec), g.result) << g.spec;
}

}  // namespace
}  // namespace orbel::cli
