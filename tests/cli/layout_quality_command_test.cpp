// layout-quality run through the program's main routine on bundles built in
// a scratch folder with imported positions.

#include "cli/layout_quality_command.hpp"

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/budget.hpp"
#include "core/json/json.hpp"
#include "run_fixture.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

// n nodes with a categorical property "side" ("l" for the first half) and
// the given undirected edges; with positions, also the active slot
// "imported" holding them, its wall time set to `wall_seconds`.
fs::path make_bundle(fs::path const& dest, std::uint32_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges,
                     std::vector<std::array<float, 2>> positions, double wall_seconds = 0.0) {
  // Nodes carry the single property `side`; the edge schema stays empty, which is why the edge
  // rows below are pushed with no cells.
  store::EntitySchema nodes, edge_schema;
  nodes.fields.push_back({"side", store::PropType::of(store::PropKind::Categorical), true});
  auto b = store::new_dataset_builder(dest, "quality", false, nodes, edge_schema, true);
  EXPECT_TRUE(b) << b.error().display();
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string const id = "n" + std::to_string(i);
    // Integer division puts the odd node of an uneven count in "r": with n = 3, node 0 is "l" and
    // nodes 1 and 2 are "r". `spread` splits at the same index, so changing one without the other
    // would break the match between property and position.
    std::vector<store::PropValue> cells{store::PropValue(store::PropValue::Str{i < n / 2 ? "l" : "r"})};
    EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
  }
  std::vector<std::uint32_t> src, dst;
  // An edge row holds neither id nor endpoints. The endpoints travel in `src` and `dst`, handed
  // over when the build finishes, so entry i of both must describe the i-th row pushed.
  for (auto [s, d] : edges) {
    EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
    src.push_back(s);
    dst.push_back(d);
  }
  auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
  EXPECT_TRUE(root) << root.error().display();
  // Empty positions leave the bundle without any slot, which is how the test of a dataset with no
  // layout gets its input.
  if (!positions.empty()) {
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds);
    auto slot = store::import_layout_positions(**ds, std::move(positions), "imported", "test");
    EXPECT_TRUE(slot) << slot.error().display();
    // Set before the slot is saved, since the command reads the stored slot; the golden report
    // expects this value back as `layout_seconds`.
    slot->meta.wall_seconds = wall_seconds;
    EXPECT_TRUE(store::save_layout_slot(**ds, *slot));
    // Most runs below give no --layout and so depend on this slot being the active one.
    EXPECT_TRUE(store::set_active_slot(**ds, "imported"));
  }
  return *root;
}

// Lays nodes on a grid of 17 columns, 3 apart across and 2 apart down, with the second half moved
// 200 to the right. For n = 60, node 30 has column 13 and row 1, so it lands at (13 * 3 + 200, 2)
// = (239, 2). No two nodes share a point.
std::vector<std::array<float, 2>> spread(std::uint32_t n) {
  std::vector<std::array<float, 2>> p(n);
  for (std::uint32_t i = 0; i < n; ++i) p[i] = {static_cast<float>(i % 17) * 3.0f + (i < n / 2 ? 0.0f : 200.0f),
                                                static_cast<float>(i / 17) * 2.0f};
  return p;
}

// A path of n nodes.
std::vector<std::pair<std::uint32_t, std::uint32_t>> path_edges(std::uint32_t n) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  // Written as i + 1 < n because n - 1 would wrap around for an unsigned zero; 0 or 1 nodes give
  // no edges, and 60 nodes give 59.
  for (std::uint32_t i = 0; i + 1 < n; ++i) e.emplace_back(i, i + 1);
  return e;
}

// Returns a set, so the order of keys in the report plays no part. Text that does not parse
// records a failure and gives an empty set; a parsed value that is not an object gives an empty
// set without one.
std::set<std::string> top_keys(std::string const& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  std::set<std::string> keys;
  if (v && v->as_object())
    for (auto const& [k, _] : *v->as_object()) keys.insert(k);
  return keys;
}

// Keys expected in each report whatever metrics are chosen, even with an empty list; the block
// names are added to these.
std::string const kHeader[] = {"algorithm", "dataset_id", "layout", "layout_seconds", "stochastic"};

TEST(ParseMetricList, SplitsTrimsAndComparesExactly) {
  struct Case {
    char const* text;
    MetricSelection want;
  };
  // The flags stand in the order np, global, trust, leaves, silhouette, followed by the unknown
  // words in the order met. Empty items are dropped, so a doubled or trailing comma is harmless, a
  // repeated name counts once, and names are case-sensitive: `NP` is unknown.
  Case const cases[] = {
      {"np,global,trust,leaves", {true, true, true, true}},
      {"", {}},
      {"bogus,,NP,Trust", {false, false, false, false, false, {"bogus", "NP", "Trust"}}},
      {"np,np", {true, false, false, false}},
      {" np,\ttrust ", {true, false, true, false}},
      {"np, trust", {true, false, true, false}},
      {"silhouette", {false, false, false, false, true}},
      {"leaves,", {false, false, false, true}},
  };
  for (Case const& c : cases) EXPECT_EQ(parse_metric_list(c.text), c.want) << '"' << c.text << '"';
}

TEST(LayoutQualityCommand, BlocksFollowMetricsAndPartition) {
  ScratchDir dir;
  std::uint32_t const n = 60;
  fs::path const bundle = make_bundle(dir / "b", n, path_edges(n), spread(n));
  struct Case {
    // Needs at least two words, because the second one labels the case in failure messages.
    std::vector<std::string> options;
    std::vector<std::string> blocks;
  };
  // The metric `np` appears in the report as `quality`. A partition adds the silhouette even when
  // --metrics leaves it out, and leaving out --metrics selects the other four blocks.
  std::vector<Case> const cases{
      {{"--metrics", ""}, {}},
      {{"--metrics", "np,np"}, {"quality"}},
      {{"--metrics", " trust , leaves "}, {"leaves", "trust"}},
      {{"--metrics", "silhouette", "--partition", "side"}, {"silhouette"}},
      {{"--metrics", "np,trust", "--partition", "side"}, {"quality", "silhouette", "trust"}},
      {{"--partition", "side"}, {"global", "leaves", "quality", "silhouette", "trust"}},
  };
  for (Case const& c : cases) {
    std::vector<std::string> words{"layout-quality", bundle.string()};
    words.insert(words.end(), c.options.begin(), c.options.end());
    auto const r = run(words);
    ASSERT_EQ(r.status, 0) << r.err;
    // The comparison is for equality, so an unrequested block fails the case just as a missing one
    // does.
    std::set<std::string> want(std::begin(kHeader), std::end(kHeader));
    want.insert(c.blocks.begin(), c.blocks.end());
    EXPECT_EQ(top_keys(r.out), want) << c.options[1];
  }
  // Two well separated halves by "side": a silhouette near 1.
  auto const r = run({"layout-quality", bundle.string(), "--metrics", "", "--partition", "side"});
  auto v = json::parse(r.out);
  ASSERT_TRUE(v);
  // Each half is at most 48 wide while the gap between them is at least 200 - 48 = 152, so
  // distances inside a half are small beside those across.
  EXPECT_GT(*v->find("silhouette")->find("mean")->as_float(), 0.9);
  EXPECT_EQ(*v->find("silhouette")->find("partition")->as_string(), "side");
}

TEST(LayoutQualityCommand, RefusesWhatWouldNotRun) {
  ScratchDir dir;
  std::uint32_t const n = 20;
  fs::path const bundle = make_bundle(dir / "b", n, path_edges(n), spread(n));
  struct Case {
    std::vector<std::string> options;
    // Looked for as a part of the error text. Entries ending in "(known: " or "(stored: " stop
    // before the list, so they hold whatever it contains.
    std::string error;
  } const cases[] = {
      {{"--metrics", "bogus"}, "unknown metric `bogus` (known: np, global, trust, leaves, silhouette)"},
      {{"--metrics", "np,NP"}, "unknown metric `NP` (known: "},
      {{"--metrics", "silhouette"}, "the silhouette needs a partition: give --partition"},
      {{"--metrics", "np", "--partition", "nope"}, "no stored result `nope` (stored: "},
      {{"--metrics", "np", "--partition", "analysis:nope/x"}, "no stored result `nope` (stored: "},
      {{"--metrics", "np", "--partition", "prop:nope"}, "no node property `nope`"},
  };
  // One bad word refuses the whole run, even beside a valid metric. A bare partition name that
  // matches nothing is reported as a missing stored result, while the `prop:` prefix gives the
  // node property message.
  for (auto const& c : cases) {
    std::vector<std::string> words{"layout-quality", bundle.string()};
    words.insert(words.end(), c.options.begin(), c.options.end());
    auto const r = run(words);
    EXPECT_EQ(r.status, 1) << c.options[1];
    EXPECT_TRUE(r.out.empty()) << c.options[1];
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST(LayoutQualityCommand, KAndSampleReachTheMetrics) {
  ScratchDir dir;
  // 200 hubs on a path, ten leaves each: 2200 nodes, 2000 leaves.
  std::uint32_t const hubs = 200, n = hubs * 11;
  // Only the first 200 nodes form the path. Leaf j of hub h gets index 200 + 10h + j, so the last
  // one, h = 199 and j = 9, is 2199 = n - 1.
  auto edges = path_edges(hubs);
  for (std::uint32_t h = 0; h < hubs; ++h)
    for (std::uint32_t j = 0; j < 10; ++j) edges.emplace_back(h, hubs + h * 10 + j);
  fs::path const bundle = make_bundle(dir / "b", n, edges, spread(n));

  // 667 is the smallest value refused here. The same k passes below with np alone, so the limit
  // applies only when trust is among the metrics.
  auto refused = run({"layout-quality", bundle.string(), "--k", "667"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--k 667 is too large for trustworthiness: it must be below 667"), std::string::npos)
      << refused.err;
  EXPECT_TRUE(refused.out.empty());
  EXPECT_EQ(run({"layout-quality", bundle.string(), "--k", "667", "--metrics", "np"}).status, 0);

  struct Case {
    char const* sample;
    std::uint64_t trust, leaves;
  };
  // A sample of 500 limits trust to 500 nodes, and 50000 still gives 2000 although the graph has
  // 2200, so trust has its own ceiling. The leaf count stays at 2000 in both cases: --sample does
  // not reduce it.
  for (Case const& c : {Case{"500", 500, 2000}, Case{"50000", 2000, 2000}}) {
    auto const r = run({"layout-quality", bundle.string(), "--metrics", "trust,leaves", "--sample", c.sample});
    ASSERT_EQ(r.status, 0) << r.err;
    auto v = json::parse(r.out);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v->find("trust")->find("sample")->as_unsigned(), c.trust) << c.sample;
    EXPECT_EQ(*v->find("leaves")->find("leaves")->as_unsigned(), c.leaves) << c.sample;
  }
}

TEST(LayoutQualityCommand, GoldenReportOfAnEdgelessBundle) {
  ScratchDir dir;
  // (A slot's wall time is stored as a JSON number; a non-finite one would
  // be written as null, which the slot reader refuses, so 2.5 stands here.)
  fs::path const bundle = make_bundle(dir / "b", 4, {}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 2.5);
  auto const r = run({"layout-quality", bundle.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Opened only to read the dataset id, which the expected text below takes from the manifest.
  auto ds = store::open_dataset(bundle);
  ASSERT_TRUE(ds);
  // Timings differ from run to run, so they are replaced by S. The pattern starts with the opening
  // quote and therefore skips `layout_seconds`, whose 2.5 is compared as it stands.
  std::string const text = std::regex_replace(r.out, std::regex(R"("seconds": [0-9.e+-]+)"), "\"seconds\": S");
  // Without edges all four nodes are skipped as isolated, so the means are null rather than 0,
  // while trust reports 1.0 over a sample of 0. The values k = 10 and seed = 1 come from defaults,
  // as the command line gives neither.
  std::string const want = R"({
  "algorithm": "Imported positions",
  "dataset_id": ")" + (*ds)->manifest().dataset_id + R"(",
  "global": {
    "normalized_stress": 0.0,
    "pairs": 0,
    "seconds": S,
    "spearman": 0.0
  },
  "layout": "imported",
  "layout_seconds": 2.5,
  "leaves": {
    "leaves": 0,
    "occlusion": 0.0,
    "radius": 0.25,
    "reach_median": null,
    "reach_p90": null,
    "seconds": S
  },
  "quality": {
    "edge_length_cv": null,
    "neighbourhood_cap": 10000,
    "np": [
      {
        "evaluated": 0,
        "mean": null,
        "r": 1,
        "skipped_isolated": 4,
        "skipped_over_cap": 0
      },
      {
        "evaluated": 0,
        "mean": null,
        "r": 2,
        "skipped_isolated": 4,
        "skipped_over_cap": 0
      }
    ],
    "sample": 4,
    "seconds": S,
    "seed": 1
  },
  "stochastic": false,
  "trust": {
    "continuity": 1.0,
    "k": 10,
    "sample": 0,
    "seconds": S,
    "trustworthiness": 1.0
  }
}
)";
  // Compares the full text, so key order, indentation, number format and the final line feed are
  // all fixed by this test.
  EXPECT_EQ(text, want);
}

TEST(LayoutQualityCommand, OutFileAndFailures) {
  ScratchDir dir;
  std::uint32_t const n = 30;
  fs::path const bundle = make_bundle(dir / "b", n, path_edges(n), spread(n));
  fs::path const out = dir / "report.json";
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the run, which must replace it and not append.
  std::ofstream(out) << "old";
  auto const r = run({"layout-quality", bundle.string(), "--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::stringstream saved;
  saved << std::ifstream(out).rdbuf();
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(saved.str() + "\n", r.out) << "the file is the printed text without its final line feed";

  // A missing folder: the report is printed first, then the save fails.
  fs::path const nowhere = dir / "missing" / "report.json";
  auto const failed = run({"layout-quality", bundle.string(), "--metrics", "np", "--out", nowhere.string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.out.find("\"quality\""), std::string::npos);
  EXPECT_NE(failed.err.find(nowhere.string()), std::string::npos) << failed.err;
  // The command does not create the missing parent folder either.
  EXPECT_FALSE(fs::exists(nowhere));

  fs::path const bare = make_bundle(dir / "bare", 3, {{0, 1}}, {});
  auto const no_layout = run({"layout-quality", bare.string()});
  EXPECT_EQ(no_layout.status, 1);
  // Compares the whole error output, so an extra warning would fail here too.
  EXPECT_EQ(no_layout.err, "Error: dataset has no layout; run `orbel-graph layout` first\n");
  EXPECT_TRUE(no_layout.out.empty());
  auto const unknown_slot = run({"layout-quality", bundle.string(), "--layout", "nope"});
  EXPECT_EQ(unknown_slot.status, 1);
  EXPECT_TRUE(unknown_slot.out.empty());
  // The default metrics could be computed on this bundle, yet none is printed: a bad partition
  // stops the report before any output, unlike the failed save above, which comes after printing.
  auto const unknown_partition = run({"layout-quality", bundle.string(), "--partition", "nothing"});
  EXPECT_EQ(unknown_partition.status, 1);
  EXPECT_TRUE(unknown_partition.out.empty()) << "a failed block prints nothing";
}

}  // namespace
}  // namespace orbel::cli
