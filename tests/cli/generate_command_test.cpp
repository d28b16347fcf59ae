// `orbel-graph generate` through the program's main routine: the parameters
// the options and profiles give, the output lines, and the destination rules.

#include "cli/file_size_limit.hpp"
#include "cli/generate_command.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/run.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status;
  std::string out, err;
};

Ran run(std::vector<std::string> words) {
  words.insert(words.begin(), "orbel-graph");
  std::ostringstream out, err;
  int status = run_cli(words, out, err);
  return {status, out.str(), err.str()};
}

class GenerateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "orbel-cli-generate-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(GenerateParams, ProfilesReplaceSizesTopologyAndEdgeIds) {
  Generate args;
  args.topology = TopologyArg::Grid;
  args.nodes = 5;
  args.edges = 7;
  args.seed = 3;
  args.community_size = 2;
  args.no_properties = true;
  args.explicit_edge_ids = true;
  struct Case {
    std::optional<ProfileArg> profile;
    gen::Topology topology;
    std::uint64_t nodes, edges, community_size;
    bool explicit_ids;
  };
  const Case cases[] = {
      {std::nullopt, gen::Topology::Grid, 5, 7, 2, true},
      {ProfileArg::NodeScale, gen::Topology::Mixed, 10000000, 30000000, 1000, true},
      {ProfileArg::EdgeScale, gen::Topology::Mixed, 1000000, 100000000, 5000, false},
  };
  for (auto const& c : cases) {
    args.profile = c.profile;
    auto p = generate_params(args);
    EXPECT_EQ(p.topology, c.topology);
    EXPECT_EQ(p.nodes, c.nodes);
    EXPECT_EQ(p.edges, c.edges);
    EXPECT_EQ(p.community_size, c.community_size);
    EXPECT_EQ(p.explicit_edge_ids, c.explicit_ids);
    // Always from the options, or fixed.
    EXPECT_EQ(p.seed, 3u);
    EXPECT_FALSE(p.properties);
    EXPECT_EQ(p.mixing, 0.05);
    EXPECT_TRUE(p.directed);
  }
}

// The progress lines come first (at least the one a run starts with), then
// one line per file written, then the time.
TEST_F(GenerateCommand, FilesPrintProgressThenOneWroteLinePerFileThenTheTime) {
  for (std::string const format : {"jsonl", "bundle"}) {
    SCOPED_TRACE(format);
    auto const out = dir_ / format;
    auto r = run({"generate", "--nodes", "30", "--edges", "50", "--format", format, "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    auto const first_wrote = r.err.find("wrote ");
    ASSERT_NE(first_wrote, std::string::npos) << r.err;
    std::string const progress = r.err.substr(0, first_wrote);
    EXPECT_FALSE(progress.empty());
    for (std::size_t at = 0; at < progress.size(); at = progress.find('\n', at) + 1)
      EXPECT_EQ(progress[at], '[') << progress;
    const std::string rest = format == "bundle"
                                 ? "wrote " + out.string() + "\nelapsed "
                                 : "wrote " + (out / "nodes.jsonl").string() + "\nwrote " +
                                       (out / "edges.jsonl").string() + "\nwrote " + (out / "graph.json").string() +
                                       "\nelapsed ";
    EXPECT_EQ(r.err.substr(first_wrote, rest.size()), rest) << r.err;
  }
}

TEST_F(GenerateCommand, ExistingBundleIsRefusedBeforeGeneratingUnlessForced) {
  const auto out = (dir_ / "g.orbel").string();
  auto first = run({"generate", "--nodes", "100", "--edges", "300", "--topology", "sbm", "--out", out});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("\nwrote " + out + "\n"), std::string::npos) << first.err;
  auto id_before = (*store::open_dataset(out))->manifest().dataset_id;

  // A request that would fail validation shows the refusal came first.
  auto again = run({"generate", "--nodes", "0", "--edges", "5", "--out", out});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already exists. Choose another destination, or allow replacing it (--force"),
            std::string::npos)
      << again.err;
  EXPECT_EQ((*store::open_dataset(out))->manifest().dataset_id, id_before);

  auto forced = run({"generate", "--nodes", "100", "--edges", "400", "--out", out, "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ((*store::open_dataset(out))->edge_count(), 400u);

  // --force never replaces something that is not a dataset.
  fs::create_directories(dir_ / "other" / "keep");
  auto other = run({"generate", "--nodes", "10", "--edges", "5", "--out", (dir_ / "other").string(), "--force"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("is neither empty nor an Orbel dataset"), std::string::npos) << other.err;
  EXPECT_TRUE(fs::exists(dir_ / "other" / "keep"));
}

TEST_F(GenerateCommand, FilesAreReplacedOnlyWithForceAndProfilesSayWhatTheyTakeOver) {
  fs::path const folder = dir_ / "files";
  auto const first = run({"generate", "--nodes", "20", "--edges", "30", "--format", "csv", "--out", folder.string()});
  ASSERT_EQ(first.status, 0) << first.err;
  // A replaced file is a new file renamed into place: another inode.
  auto inode = [](fs::path const& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  ino_t const before = inode(folder / "edges.csv");
  std::string const exists = "already exists. Choose another destination, or allow replacing it (--force)";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // in standard error
  } const cases[] = {
      {{"--format", "csv", "--out", folder.string()}, 1, (folder / "nodes.csv").string() + " " + exists},
      // JSON Lines would replace the table set's manifest graph.json.
      {{"--format", "jsonl", "--out", folder.string()}, 1, (folder / "graph.json").string() + " " + exists},
      // A node-link document has a name of its own: nothing to replace.
      {{"--format", "node-link", "--out", folder.string()}, 0, "wrote " + (folder / "graph.nodelink.json").string()},
      {{"--format", "node-link", "--out", folder.string()}, 1, (folder / "graph.nodelink.json").string() + " " + exists},
      {{"--format", "csv", "--out", folder.string(), "--force"}, 0, "wrote " + (folder / "graph.json").string()},
      // A file where a folder above the destination must be, for files and bundles alike.
      {{"--format", "csv", "--out", (folder / "nodes.csv" / "sub").string()}, 1,
       "cannot be made: " + (folder / "nodes.csv").string() + " is not a folder"},
      {{"--out", (folder / "nodes.csv" / "deeper" / "b.orbel").string()}, 1,
       "cannot be made: " + (folder / "nodes.csv").string() + " is not a folder"},
      {{"--community-size", "0", "--format", "csv", "--out", (dir_ / "c0").string()}, 1,
       "--community-size must be at least 1"},
      {{"--no-properties", "--format", "csv", "--out", (dir_ / "c0").string()}, 1,
       "--no-properties applies to --format bundle only: the csv files always carry every property column"},
      {{"--no-properties", "--format", "jsonl", "--out", (dir_ / "c0").string()}, 1,
       "--no-properties applies to --format bundle only: the jsonl files"},
  };
  for (auto const& c : cases) {
    std::vector<std::string> words{"generate", "--nodes", "20", "--edges", "30"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    auto const r = run(words);
    EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "c0"));
  EXPECT_NE(inode(folder / "edges.csv"), before) << "--force replaced the files";
}

// A failed run takes away what it made: the folders for --out, or in an
// existing folder the files it added; what was there before stays.
TEST_F(GenerateCommand, AFailedRunLeavesNothingItMade) {
  // The file-size limit makes the first file fail after its folder is made.
  testing::FileSizeLimit limit(64);
  auto fresh = run({"generate", "--nodes", "30", "--edges", "50", "--format", "csv", "--out", (dir_ / "new" / "t").string()});
  limit.lift();
  EXPECT_EQ(fresh.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "new")) << fresh.err;

  // The last file cannot take its name: the two before it go again.
  fs::create_directories(dir_ / "old" / "graph.json" / "inside");
  auto blocked = run({"generate", "--nodes", "30", "--edges", "50", "--format", "csv", "--out", (dir_ / "old").string(), "--force"});
  EXPECT_EQ(blocked.status, 1);
  std::vector<std::string> names;
  for (auto const& entry : fs::directory_iterator(dir_ / "old")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"graph.json"}) << blocked.err;
}

TEST_F(GenerateCommand, AProfileSaysWhatItReplacesBeforeWriting) {
  // The profile's graph is far too large to write here: an occupied
  // destination stops the run right after the note.
  fs::create_directories(dir_ / "full" / "keep");
  auto const r = run({"generate", "--profile", "edge-scale", "--nodes", "1000", "--out", (dir_ / "full").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("note: --profile edge-scale generates 1000000 nodes and 100000000 edges in "
                                "communities of 5000; it replaces --nodes, --edges, --community-size, --topology "
                                "and --explicit-edge-ids\n"))
      << r.err;
}

}  // namespace
}  // namespace orbel::cli
