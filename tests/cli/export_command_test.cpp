// `orbel-graph export`: the format chosen from --out and --format, the
// selections of edges, positions and analysis columns, and the written file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli/export_command.hpp"
#include "cli/run_fixture.hpp"

namespace orbel::cli {
namespace {

using testing::run;
using testing::ScratchDir;

std::string slurp(std::filesystem::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ExportFormat, ExtensionAndOptionTable) {
  using F = import::ExportFormat;
  struct Case {
    std::string out;
    std::optional<ExportFormatArg> format;
    std::optional<F> want;
    std::string message;
  };
  for (auto const& c : std::vector<Case>{
           {"g.gexf", std::nullopt, F::Gexf, ""},
           {"dir.v2/G.GEXF", std::nullopt, F::Gexf, ""},
           {"g.graphml", std::nullopt, F::Graphml, ""},
           {"g.xml", ExportFormatArg::Graphml, F::Graphml, ""},
           {"g.xml", std::nullopt, std::nullopt,
            "cannot tell the format from g.xml: give --format (gexf, graphml) or end it in .gexf or .graphml"},
           {"graph", std::nullopt, std::nullopt,
            "cannot tell the format from graph: give --format (gexf, graphml) or end it in .gexf or .graphml"},
           {"g.gexf", ExportFormatArg::Graphml, std::nullopt,
            "--format graphml does not match g.gexf (a .gexf file is gexf): change one of them"},
       }) {
    auto got = export_format_for(c.out, c.format);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.out;
      EXPECT_EQ(*got, *c.want) << c.out;
    } else {
      ASSERT_FALSE(got.has_value()) << c.out;
      EXPECT_EQ(error_report(got.error()), "Error: " + c.message + "\n");
    }
  }
}

class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "g.graphml") << R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="k" for="edge" attr.name="kind" attr.type="string"/>
<key id="t" for="edge" attr.name="when" attr.type="long"/>
<graph edgedefault="directed">
<node id="a"/><node id="b"/><node id="c"/>
<edge source="a" target="b"><data key="k">x</data><data key="t">10</data></edge>
<edge source="b" target="c"><data key="k">y</data><data key="t">20</data></edge>
</graph></graphml>)";
    auto r = run({"import", (dir_ / "g.graphml").string(), "--out", bundle(), "--edge-type", "kind"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string bundle() const { return (dir_ / "g.bundle").string(); }
  ScratchDir dir_;
};

TEST_F(ExportCommand, WritesBothFormatsWithTheFileModeOfAnOrdinaryCreate) {
  mode_t const mask = ::umask(022);
  ::umask(mask);
  for (std::string name : {"out.graphml", "out.gexf"}) {
    auto r = run({"export", bundle(), "--out", (dir_ / name).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("(3 nodes, 2 edges, 0 analysis columns)"), std::string::npos) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(slurp(dir_ / name).rfind("<?xml", 0), 0u);
  }
  // Nothing but the two documents is left in the folder.
  std::size_t files = 0;
  for (auto const& e : std::filesystem::directory_iterator(dir_.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);
}

TEST_F(ExportCommand, OptionsAndTheirMessages) {
  auto out = (dir_ / "o.graphml").string();
  auto color = run({"export", bundle(), "--out", out, "--layout", "none", "--color", "in-degree"});
  EXPECT_EQ(color.status, 1);
  EXPECT_NE(color.err.find("--color and --size need a layout (see --layout)"), std::string::npos) << color.err;
  EXPECT_FALSE(std::filesystem::exists(out));

  auto window = run({"export", bundle(), "--out", out, "--window", "5"});
  EXPECT_NE(window.err.find("--window takes `from,to`"), std::string::npos) << window.err;

  auto none = run({"export", bundle(), "--out", out, "--layout", "none", "--analyses", "none"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.err.find("0 analysis columns"), std::string::npos);
  EXPECT_EQ(slurp(out).find("viz_x"), std::string::npos);

  auto gexf = (dir_ / "t.gexf").string();
  auto types = run({"export", bundle(), "--out", gexf, "--types", "y"});
  ASSERT_EQ(types.status, 0) << types.err;
  EXPECT_NE(types.err.find("(3 nodes, 1 edges, 0 analysis columns)"), std::string::npos) << types.err;
  auto text = slurp(gexf);
  EXPECT_NE(text.find("; edges: types y</description>"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(source="b" target="c" label="y")"), std::string::npos) << text;

  auto unknown = run({"export", bundle(), "--out", gexf, "--types", "nope"});
  EXPECT_EQ(unknown.status, 1);
}

}  // namespace
}  // namespace orbel::cli
