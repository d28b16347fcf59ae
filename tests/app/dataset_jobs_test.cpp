// The dataset jobs' bodies under the job protocol: what each sends, in which
// order, and how its progress ends.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/jobs/dataset_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "layout/test_bundle.hpp"
#include "render/edge_aggregate.hpp"
#include "store/array.hpp"

namespace orbel::app {
namespace {

// Flips bit `bit` of the first element of a typed array file.
void flip_bit(std::filesystem::path const& path, int bit) {
  // Opening for both reading and writing keeps the file's contents; opening for output alone would
  // empty it.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  ASSERT_TRUE(f.good()) << path;
  // The first element begins right after the array header. Bit 31 lies in byte 31 / 8 = 3 of it,
  // at position 31 % 8 = 7, which is the top bit of a little-endian u32.
  auto const at = static_cast<std::streamoff>(store::kArrayHeaderBytes + bit / 8);
  f.seekg(at);
  char byte = 0;
  f.read(&byte, 1);
  byte = static_cast<char>(byte ^ (1 << (bit % 8)));
  // The read moved the position one byte on, and a file stream has one position for reading and
  // writing. Without this seek the changed byte would not land on the one it came from.
  f.seekp(at);
  f.write(&byte, 1);
}

class DatasetJobs : public layout::testing::TempBundles {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the path is returned.
  std::filesystem::path write_file(std::string const& name, std::string const& text) {
    auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The destination is the same for every request, which lets the cancelled case look there for a
  // manifest that must not exist.
  ImportRequest import_of(std::filesystem::path const& file) {
    ImportRequest r;
    r.destination = dir_ / "imported";
    r.source = import::File{file, std::nullopt};
    r.direction = import::kDirected;
    return r;
  }
};

TEST_F(DatasetJobs, OpenFailureSendsTheRefusalThenFailedThenFinishedWithTheStage) {
  // The space in the name matters: the stage checked at the end must show the path without quotes
  // around it.
  auto const path = dir_ / "not a bundle";
  std::filesystem::create_directories(path);
  // The handle is made here and passed in, so that its progress can be read after the body has
  // ended.
  auto handle = core::new_job_handle("open dataset");
  auto msgs = test::run_body_now("open dataset",
                                 [&](JobContext const& c) { return open_dataset_body(c, path); }, handle);
  // A refusal is sent as a DatasetOpened without a dataset, and it comes before Failed. The same
  // words travel in both, with the job's name in front in the second.
  ASSERT_EQ(msgs.size(), 3u);
  // The refusal in words, for the welcome screen, not the missing file's read error.
  std::string const why = core::path_text(path) + " is not an Orbel dataset (it has no manifest.json)";
  auto const* refused = std::get_if<msg::DatasetOpened>(&msgs[0].payload);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->dataset);
  EXPECT_EQ(refused->refused, why);
  auto const* failed = std::get_if<msg::Failed>(&msgs[1].payload);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "open dataset: " + why);
  EXPECT_TRUE(std::holds_alternative<msg::Finished>(msgs[2].payload));
  auto const snap = core::progress_snapshot(handle.progress);
  EXPECT_EQ(snap.state, core::kProgressFailed);
  EXPECT_EQ(snap.stage, "open " + path.string());  // no quoting
  // The progress message is the failure text without its "open dataset: " prefix, so it equals the
  // refusal.
  EXPECT_EQ(snap.message, failed->text.substr(std::string("open dataset: ").size()));
}

// A bundle whose files are missing or broken is said to be damaged, naming
// the file and the command that checks the whole bundle.
TEST_F(DatasetJobs, ADamagedBundleIsRefusedNamingTheFile) {
  struct Case {
    char const* what;
    std::function<void(std::filesystem::path const&)> damage;
    std::string expected_start;  // after the bundle's path
  };
  // The two flips fail different checks. The first edge ends at node 1: with bit 0 flipped it ends
  // at 0, a node that exists but contradicts the rows; with bit 31 flipped it lies far beyond the
  // bundle's 3 nodes.
  std::vector<Case> const cases = {
      {"a topology file gone", [](auto const& root) { std::filesystem::remove(root / "topology" / "dst.u32"); },
       " is damaged: its file topology/dst.u32 is missing. `orbel-graph verify "},
      {"a manifest that is no JSON",
       [](auto const& root) { std::ofstream(root / "manifest.json", std::ios::trunc) << "{\"format\": "; },
       " is damaged: its manifest.json ends in the middle (at line 1 column "},
      // As an interrupted copy leaves it: the file is there, shorter than listed.
      {"a topology file cut short", [](auto const& root) { std::filesystem::resize_file(root / "topology" / "src.u32", 2); },
       " is damaged: its file topology/src.u32 holds 2 bytes where its manifest says "},
      // One flipped bit in an endpoint (its checksum no longer matches): the
      // rows disagree with the endpoints, or the endpoint leaves the nodes.
      {"a low bit flipped in topology/dst.u32",
       [](auto const& root) { flip_bit(root / "topology" / "dst.u32", 0); },
       " is damaged: CSR entries disagree with original endpoints. `orbel-graph verify "},
      {"a high bit flipped in topology/dst.u32",
       [](auto const& root) { flip_bit(root / "topology" / "dst.u32", 31); },
       " is damaged: endpoint out of range. `orbel-graph verify "},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case damages a bundle of its own, so no damage carries over to the next. The test's
    // own handle on the dataset is dropped before the files change.
    auto ds = bundle(3, {{0, 1}, {1, 2}});
    std::filesystem::path const root = ds->root();
    ds.reset();
    c.damage(root);
    auto msgs = test::run_body_now("open dataset", [&](JobContext const& ctx) { return open_dataset_body(ctx, root); });
    // Guards the access to the first message; the order of the messages after it is the concern of
    // the test above.
    ASSERT_FALSE(msgs.empty());
    auto const* refused = std::get_if<msg::DatasetOpened>(&msgs[0].payload);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->dataset);
    EXPECT_TRUE(refused->refused.starts_with(core::path_text(root) + c.expected_start)) << refused->refused;
    // The command must carry the bundle's full path inside the backticks, ready to be copied.
    EXPECT_NE(refused->refused.find("`orbel-graph verify " + core::path_text(root) + "` names every check it fails"),
              std::string::npos)
        << refused->refused;
  }
}

// A bundle a newer Orbel wrote is not damaged, and importing again with this
// build does not help: the person is told to update.
TEST_F(DatasetJobs, ABundleFromANewerFormatAsksForANewerOrbel) {
  auto ds = bundle(3, {{0, 1}});
  std::filesystem::path const root = ds->root();
  ds.reset();
  std::ifstream in(root / "manifest.json", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the same file is written again below.
  in.close();
  auto const at = text.find("\"format_version\":");
  ASSERT_NE(at, std::string::npos) << text;
  // Finds the first digit after the key and replaces the whole run of digits, so the edit works
  // for a version number of any length and leaves the rest of the manifest as it was.
  auto const digit = text.find_first_of("0123456789", at);
  text.replace(digit, text.find_first_not_of("0123456789", digit) - digit, "99");
  std::ofstream(root / "manifest.json", std::ios::trunc | std::ios::binary) << text;
  auto msgs = test::run_body_now("open dataset", [&](JobContext const& ctx) { return open_dataset_body(ctx, root); });
  ASSERT_FALSE(msgs.empty());
  auto const* refused = std::get_if<msg::DatasetOpened>(&msgs[0].payload);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->refused.find("bundle format v99"), std::string::npos) << refused->refused;
  EXPECT_NE(refused->refused.find("update Orbel to open it"), std::string::npos) << refused->refused;
  // Advice to import again would be wrong here, so the refusal must not contain it.
  EXPECT_EQ(refused->refused.find("re-import"), std::string::npos) << refused->refused;
}

TEST_F(DatasetJobs, OpenSuccessSendsTheDataset) {
  // The test keeps its own handle open while the job opens the same folder, so the job must manage
  // with a bundle that is already open.
  auto ds = bundle(3, {{0, 1}});
  auto msgs = test::run_body_now("open dataset",
                                 [&](JobContext const& c) { return open_dataset_body(c, ds->root()); });
  // A success sends the dataset and the closing message, with no Failed between them.
  ASSERT_EQ(msgs.size(), 2u);
  auto const* opened = std::get_if<msg::DatasetOpened>(&msgs[0].payload);
  ASSERT_TRUE(opened && opened->dataset);
  // Node 2 has no edge and still counts.
  EXPECT_EQ(opened->dataset->node_count(), 3u);
}

TEST_F(DatasetJobs, ImportOutcomes) {
  test::TestHome::get().reset();
  // A rejected import is a succeeded job whose answer is the rejection.
  {
    auto handle = core::new_job_handle("import");
    // This file is never written, which is what gets the import rejected.
    auto request = import_of(dir_ / "missing.csv");
    auto msgs = test::run_body_now("import", [&](JobContext const& c) { return import_body(c, request); }, handle);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<msg::ImportRejected>(msgs[0].payload));
    EXPECT_FALSE(std::get<msg::ImportRejected>(msgs[0].payload).text.empty());
    EXPECT_TRUE(std::holds_alternative<msg::Finished>(msgs[1].payload));
    EXPECT_EQ(core::progress_snapshot(handle.progress).state, core::kProgressSucceeded);
  }
  // Cancelled before it commits: only the closing message.
  {
    auto handle = core::new_job_handle("import");
    // Set before the body starts, so the outcome does not depend on timing.
    handle.cancel->store(true);
    auto request = import_of(write_file("edges.csv", "source,target\na,b\nb,c\n"));
    auto msgs = test::run_body_now("import", [&](JobContext const& c) { return import_body(c, request); }, handle);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<msg::Finished>(msgs[0].payload));
    EXPECT_EQ(core::progress_snapshot(handle.progress).state, core::kProgressCancelled);
    // The input was good, so only the cancellation can have kept the manifest from being written.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "imported" / "manifest.json"));
  }
  // A good file: the report with the committed name.
  {
    // The line c,c is an edge from a node to itself. It counts among the 3 edges and again as the
    // one self-loop, and it adds no node beyond a, b and c.
    auto request = import_of(write_file("edges2.csv", "source,target\na,b\nb,c\nc,c\n"));
    auto msgs = test::run_body_now("import", [&](JobContext const& c) { return import_body(c, request); });
    ASSERT_EQ(msgs.size(), 2u);
    auto const* imported = std::get_if<msg::Imported>(&msgs[0].payload);
    ASSERT_TRUE(imported && imported->outcome) << msgs[0].payload.index();
    EXPECT_EQ(imported->outcome->report.nodes, 3u);
    EXPECT_EQ(imported->outcome->report.edges, 3u);
    EXPECT_EQ(imported->outcome->report.self_loops, 1u);
    EXPECT_FALSE(imported->outcome->name.empty());
    // Looks in the folder the report names, so the report must point to where the bundle really
    // is.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(imported->outcome->report.dataset) / "manifest.json"));
  }
}

TEST_F(DatasetJobs, AggregateEdgesFillsTheScenesCache) {
  auto ds = bundle(4, {{0, 1}, {1, 2}, {2, 3}});
  // One position for each of the 4 nodes, at the corners of a unit square.
  auto positions = std::make_shared<render::Positions const>(render::Positions{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  auto scene = render::build_scene(ds, positions, 1);
  ASSERT_TRUE(scene);
  // The scene is shared as const, yet the job's result is later found in it: the body fills the
  // cache of this very object, and the message does not carry the counts to it.
  auto shared = std::make_shared<render::Scene const>(std::move(*scene));
  auto handle = core::new_job_handle("aggregate edges");
  auto msgs = test::run_body_now(
      "aggregate edges", [&](JobContext const& c) { return aggregate_edges_body(c, 7, *shared, nullptr, 3); }, handle);
  ASSERT_EQ(msgs.size(), 2u);
  auto const* ready = std::get_if<msg::EdgeAggregatesReady>(&msgs[0].payload);
  ASSERT_TRUE(ready);
  // The epoch given to the body, 7, must come back unchanged in the message.
  EXPECT_EQ(ready->epoch, 7u);
  EXPECT_EQ(core::progress_snapshot(handle.progress).stage, "exact directed counts at depth 3");
  // The lookup repeats the depth and the null argument given to the body; together with the scene
  // they select the entry the job has just stored.
  EXPECT_TRUE(render::find_edge_aggregate(*shared, 3, nullptr));
}

}  // namespace
}  // namespace orbel::app
