// The generated table sets and node-link document: golden bytes of small
// graphs, permissions, failure behaviour, and the round trip through the
// import pipeline to the same graph as the generated bundle.

#include "gen/files.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pool.hpp"
#include "gen/bundle.hpp"
#include "import/pipeline.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "gen/test_params.hpp"
#include "test_paths.hpp"

namespace orbel::gen {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so line endings and byte counts are compared exactly as
// written. A file that can't be opened reads as an empty string.
std::string read(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  // The empty braces build the default istreambuf_iterator, which is the end-of-stream marker, so
  // the string takes the bytes up to the end of the file.
  return {std::istreambuf_iterator<char>(in), {}};
}


// Gives each test its own scratch folder, named by process ID and test name, so test programs
// running side by side don't write into each other's output.
class GeneratedFiles : public ::testing::Test {
 protected:
  // Only forms the path and clears leftovers; the folder itself is not created. The writers under
  // test have to make it, and a test that puts its own files there must call create_directories
  // first.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("orbel-gen-files-{}-{}", ::getpid(),
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Covers the smallest inputs. The output path is two levels below a folder that doesn't exist yet,
// so the writer must create the parents too. The manifest equals the golden one of the ten-node
// graph, although sizes, community size and seed differ, so graph.json must not depend on any of
// those values.
TEST_F(GeneratedFiles, NoNodesGivesHeadersAndTheManifest) {
  auto paths = write_generated_graph(dir_ / "a" / "b", params(Topology::Mixed, 0, 0), GeneratedFormat::Csv);
  ASSERT_TRUE(paths) << paths.error().display();
  ASSERT_EQ(paths->size(), 3u);
  EXPECT_EQ((*paths)[0], dir_ / "a" / "b" / "nodes.csv");
  EXPECT_EQ(read((*paths)[0]), "id,label,weight,score,x2,x3,kind,region,planted_block\n");
  EXPECT_EQ(read((*paths)[1]), "id,source,target,weight,score,x2,x3,kind,region,time\n");
  EXPECT_EQ(read((*paths)[2]), read(fs::path(ORBEL_TEST_DATA) / "gen" / "ten-csv" / "graph.json"));

  // Two nodes and no edges. The document puts its edges ahead of its nodes, so the empty edge
  // array appears in the opening bytes, and the text ends with the last node's closing braces, the
  // node array and the document, with no newline after them.
  auto nl = write_generated_graph(dir_ / "nl", params(Topology::Mixed, 2, 0), GeneratedFormat::NodeLink);
  ASSERT_TRUE(nl);
  auto text = read((*nl)[0]);
  EXPECT_TRUE(text.starts_with("{\"schema_version\":1,\"directed\":true,\"edges\":[],\"property_types\":{\"edge_roles\"")) << text;
  EXPECT_TRUE(text.ends_with("}}]}"));
  EXPECT_NE(text.find(",\"nodes\":[{\"id\":\"n0000000000000000000000\",\"properties\":{"), std::string::npos);
}

// The progress cell a caller passes follows every table to its end, in
// rounds of records, so a long run shows where it is.
TEST_F(GeneratedFiles, ProgressFollowsEachTableToItsEnd) {
  // One output kind with the stage name and total that must be left in the progress cell once the
  // write returns.
  struct Case {
    std::optional<GeneratedFormat> format;  // none: a bundle
    std::string last_stage;
    std::optional<std::uint64_t> last_total;
  };
  // 9,000 edges are four full rounds of 2,048 (8,192 records) and a last one of 808. Progress
  // reported only after full rounds would stop at 8,192 and fail the check on done. The 300 nodes
  // fit in a single partial round.
  constexpr std::uint64_t kNodes = 300, kEdges = 9000;  // several rounds of 2,048 records
  // The last stage depends on the order of writing: table sets finish with the edges, the
  // node-link document with its nodes. The bundle's last stage has no record count, so its total
  // must be empty.
  Case const cases[] = {
      {GeneratedFormat::Csv, "write edges.csv", kEdges},
      {GeneratedFormat::Jsonl, "write edges.jsonl", kEdges},
      {GeneratedFormat::NodeLink, "write graph.nodelink.json nodes", kNodes},
      {std::nullopt, "build topology and indexes", std::nullopt},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.last_stage);
    core::ProgressCell cell("generate");
    auto const p = params(Topology::Mixed, kNodes, kEdges);
    auto const out = dir_ / c.last_stage;
    core::MemoryBudget const budget(core::default_memory_limit_bytes());
    // The two writers return different result types, so each is reduced to a bool before the
    // conditional can join them.
    bool const ok = c.format ? write_generated_graph(out, p, *c.format, budget, &cell).has_value()
                             : write_generated_bundle(p, out, budget, &cell).has_value();
    ASSERT_TRUE(ok);
    auto const snap = core::progress_snapshot(cell);
    EXPECT_EQ(snap.stage, c.last_stage);
    EXPECT_EQ(snap.total, c.last_total);
    // Without a total there is no end value to compare done with, so the bundle case stops at the
    // stage and the empty total.
    if (c.last_total) {
      EXPECT_EQ(snap.done, *c.last_total);
    }
  }
}

// A 10-node graph in each format against stored bytes, written with 1 thread
// and with many.
TEST_F(GeneratedFiles, GoldenTenNodeGraphAtAnyThreadCount) {
  const auto p = params(Topology::Mixed, 10, 20, 4, 3);
  const std::pair<GeneratedFormat, std::string> formats[] = {
      {GeneratedFormat::Csv, "ten-csv"}, {GeneratedFormat::Jsonl, "ten-jsonl"}, {GeneratedFormat::NodeLink, "ten-node-link"}};
  for (auto const& [format, name] : formats) {
    // The thread count is part of the folder name as well, so the second run can't overwrite the
    // first or pass by finding its files.
    for (std::size_t threads : {1u, 8u}) {
      SCOPED_TRACE(name + " threads " + std::to_string(threads));
      core::PrivatePool pool(threads);
      auto out = dir_ / fmt::format("{}-{}", name, threads);
      // The write runs inside the pool, so the pool's thread count is the one in force while the
      // records are formatted.
      auto paths = pool.run([&] { return write_generated_graph(out, p, format); });
      ASSERT_TRUE(paths) << paths.error().display();
      // Golden files are found by the written file's own name, so renaming an output also means
      // renaming its stored copy.
      for (auto const& path : *paths)
        EXPECT_EQ(read(path), read(fs::path(ORBEL_TEST_DATA) / "gen" / name / path.filename())) << path;
    }
  }
  // Larger outputs span many formatting batches; the bytes still agree.
  const auto big = params(Topology::Temporal, 30000, 70000, 50, 8);
  core::PrivatePool one(1), many(8);
  auto a = one.run([&] { return write_generated_graph(dir_ / "big1", big, GeneratedFormat::Jsonl); });
  auto b = many.run([&] { return write_generated_graph(dir_ / "big8", big, GeneratedFormat::Jsonl); });
  ASSERT_TRUE(a && b);
  // No stored bytes exist for this size; the single-thread run serves as the reference for the run
  // with eight. A mismatch prints the path only after both contents, which can be long.
  for (std::size_t i = 0; i < a->size(); ++i) EXPECT_EQ(read((*a)[i]), read((*b)[i])) << (*a)[i];
}

// Under umask 027 a file created with 0666 ends as 0640 and a folder created with 0777 as 0750.
// Output first written to a private 0600 file and then moved into place would fail here unless its
// mode were adjusted.
TEST_F(GeneratedFiles, FilesAndFoldersFollowTheUmask) {
  // The umask belongs to the whole process. It is put back right after the write and before the
  // first assertion, because a failing ASSERT leaves the test at once and would carry 027 into
  // later tests.
  const mode_t old = ::umask(027);
  auto paths = write_generated_graph(dir_ / "deep" / "out", params(Topology::Chain, 5, 4), GeneratedFormat::Csv);
  ::umask(old);
  ASSERT_TRUE(paths);
  struct stat st {};
  for (auto const& path : *paths) {
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << path;
  }
  // Looks at the intermediate folder, not the output folder itself, since parents created on the
  // way must follow the umask too.
  ASSERT_EQ(::stat((dir_ / "deep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(GeneratedFiles, FailuresLeaveTheFolderAsItWas) {
  // Validation comes before the folder and any file.
  auto bad = write_generated_graph(dir_ / "v", params(Topology::Mixed, 0, 5), GeneratedFormat::Csv);
  // Five edges on zero nodes have no possible endpoints, so the parameters are refused and the
  // output folder must not appear.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "cannot generate edges without nodes");
  EXPECT_FALSE(fs::exists(dir_ / "v"));

  // A folder in the place of edges.csv: the table set is refused whole, and
  // no table of it stands beside the earlier ones.
  fs::create_directories(dir_ / "f" / "edges.csv" / "x");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // writer runs. nodes.csv comes first in the table set, so its old content survives only if the
  // obstacle at edges.csv is found before any table is replaced.
  std::ofstream(dir_ / "f" / "nodes.csv") << "earlier";
  auto r = write_generated_graph(dir_ / "f", params(Topology::Mixed, 10, 20), GeneratedFormat::Csv);
  ASSERT_FALSE(r);
  // display() puts the error's kind in front of the message, while text(), used for the other two
  // failures, gives the message alone.
  EXPECT_EQ(r.error().display(),
            "validation error: " + (dir_ / "f" / "edges.csv").string() + " is a folder, not a file; refusing to replace it");
  // Comparing the full listing also catches a stray graph.json or a temporary file left in the
  // folder, which checks on single files would miss.
  std::set<std::string> names;
  for (auto const& e : fs::directory_iterator(dir_ / "f")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"edges.csv", "nodes.csv"}));
  EXPECT_EQ(read(dir_ / "f" / "nodes.csv"), "earlier");

  // The output folder's place is taken by a file.
  std::ofstream(dir_ / "file") << "x";
  auto f = write_generated_graph(dir_ / "file", params(Topology::Mixed, 1, 1), GeneratedFormat::Jsonl);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().text(), (dir_ / "file").string() + " is a file, not a folder; nothing can be written below it");
}

// Table files differ in name by format, so the CSV tables stay when JSONL is written beside them.
// graph.json is shared by both formats and is replaced, so it describes the latest write. The edge
// counts, 20 and then 30, keep the two outputs apart.
TEST_F(GeneratedFiles, AnotherFormatLeavesEarlierOutputsInPlace) {
  auto out = dir_ / "both";
  ASSERT_TRUE(write_generated_graph(out, params(Topology::Mixed, 10, 20), GeneratedFormat::Csv));
  const auto edges_csv = read(out / "edges.csv");
  ASSERT_TRUE(write_generated_graph(out, params(Topology::Mixed, 10, 30), GeneratedFormat::Jsonl));
  EXPECT_EQ(read(out / "edges.csv"), edges_csv);
  EXPECT_NE(read(out / "graph.json").find("\"edges.jsonl\""), std::string::npos);
  // JSONL has one record per line, no header, and a newline after the last record, so 30 edges
  // give exactly 30 newlines.
  EXPECT_EQ(std::ranges::count(read(out / "edges.jsonl"), '\n'), 30);
}

// ---- round trip through the import --------------------------------------------------

// Everything that identifies the graph, by IDs: endpoints and property texts
// per edge ID, property texts per node ID, the roles and directedness.
struct Snapshot {
  bool directed = false;
  // Property texts by node ID and then by property name. An absent value is an empty optional and
  // stays distinct from an empty string. Ordered maps keyed by ID make the comparison independent
  // of how a bundle numbers its nodes.
  std::map<std::string, std::map<std::string, std::optional<std::string>>> nodes;
  std::map<std::string, std::pair<std::string, std::string>> endpoints;
  std::map<std::string, std::map<std::string, std::optional<std::string>>> edges;
  // Field names the dataset's edge semantics assign to type, weight and time. Each stays empty
  // when the manifest has no such role, so a role lost in the import shows as a difference.
  std::optional<std::string> type_field, weight_field, time_field;
  std::optional<std::int64_t> time_min_us, time_max_us;
  bool operator==(Snapshot const&) const = default;
};

// Reads a bundle back into ID-keyed maps. It uses EXPECT because ASSERT can only return from void
// functions. A bundle that doesn't open records a failure and yields an empty snapshot.
Snapshot snapshot(fs::path const& bundle) {
  Snapshot s;
  auto opened = store::open_dataset(bundle);
  EXPECT_TRUE(opened) << opened.error().display();
  if (!opened) return s;
  auto const& d = **opened;
  s.directed = d.directed();
  for (std::uint32_t v = 0; v < d.node_count(); ++v) {
    auto row = store::dataset_property_row(d, store::PropertyEntity::Nodes, v);
    EXPECT_TRUE(row);
    // Indexing the map creates the entry even when the row has no properties, so the map's size
    // still counts the node.
    auto& cells = s.nodes[store::node_id_text(d, v)];
    for (auto& [name, text] : *row) cells[name] = text;
  }
  for (std::uint32_t e = 0; e < d.edge_count(); ++e) {
    const auto id = store::edge_id_text(d, e);
    // src and dst hold node numbers local to this bundle. They are turned into ID texts because an
    // import may number the same nodes differently.
    s.endpoints[id] = {store::node_id_text(d, d.src()[e]), store::node_id_text(d, d.dst()[e])};
    auto row = store::dataset_property_row(d, store::PropertyEntity::Edges, e);
    EXPECT_TRUE(row);
    auto& cells = s.edges[id];
    for (auto& [name, text] : *row) cells[name] = text;
  }
  auto const& sem = d.manifest().edge_semantics;
  if (sem.type) s.type_field = sem.type->field;
  if (sem.weight) s.weight_field = sem.weight->field;
  if (sem.time) {
    s.time_field = sem.time->start;
    s.time_min_us = sem.time->min_us;
    s.time_max_us = sem.time->max_us;
  }
  return s;
}

// Generates one graph twice from the same parameters, once directly as a bundle and once as files
// that go through the import pipeline, then compares both by ID. A writer that drops or reformats
// a value, or a manifest that misstates a role, shows up here.
TEST_F(GeneratedFiles, EveryFormatImportsToTheGeneratedBundle) {
  for (auto topology : {Topology::Mixed, Topology::Temporal}) {
    SCOPED_TRACE(std::string(topology_name(topology)));
    auto p = params(topology, 300, 1200, 20, 5);
    // Edges are matched by ID, so the files have to carry the IDs for the imported edges to line
    // up with the generated ones.
    p.explicit_edge_ids = true;
    const auto root = dir_ / topology_name(topology);
    auto bundle = write_generated_bundle(p, root / "generated.orbel");
    ASSERT_TRUE(bundle) << bundle.error().display();
    const Snapshot expected = snapshot(*bundle);
    // These sizes keep the later comparisons from passing on two empty snapshots. As the maps are
    // keyed by ID, they also show that no two nodes and no two edges share an ID.
    ASSERT_EQ(expected.nodes.size(), 300u);
    ASSERT_EQ(expected.edges.size(), 1200u);
    ASSERT_EQ(expected.type_field, "kind");

    for (auto format : {GeneratedFormat::Csv, GeneratedFormat::Jsonl, GeneratedFormat::NodeLink}) {
      const auto files = root / fmt::format("files-{}", static_cast<int>(format));
      // The last path returned is what the import opens: graph.json for a table set, or the
      // document itself for node-link.
      auto paths = write_generated_graph(files, p, format);
      ASSERT_TRUE(paths) << paths.error().display();
      import::ImportSource source = format == GeneratedFormat::NodeLink
                                        ? import::ImportSource(import::NodeLinkJson{paths->back()})
                                        : import::ImportSource(import::TableSetManifest{paths->back()});
      const auto dest = root / fmt::format("imported-{}.orbel", static_cast<int>(format));
      auto report = import::run_import_pipeline(source, dest, import::default_import_options());
      ASSERT_TRUE(report) << static_cast<int>(format) << ": " << report.error().display();
      const Snapshot got = snapshot(dest);
      // Parts are compared one by one instead of as whole snapshots, so a failure names the part
      // that differs.
      EXPECT_EQ(got.directed, expected.directed);
      EXPECT_EQ(got.endpoints, expected.endpoints) << static_cast<int>(format);
      EXPECT_EQ(got.nodes, expected.nodes) << static_cast<int>(format);
      EXPECT_EQ(got.edges, expected.edges) << static_cast<int>(format);
      EXPECT_EQ(got.type_field, expected.type_field);
      EXPECT_EQ(got.weight_field, expected.weight_field);
      EXPECT_EQ(got.time_field, expected.time_field);
      EXPECT_EQ(got.time_min_us, expected.time_min_us);
      EXPECT_EQ(got.time_max_us, expected.time_max_us);
    }
  }
}

}  // namespace
}  // namespace orbel::gen
