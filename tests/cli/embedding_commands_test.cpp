// The similar, index and suggest commands, run through the program's main
// routine on small bundles.

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/embedding_store.hpp"
#include "core/half_float.hpp"
#include "core/pool.hpp"
#include "analysis/result_fixture.hpp"
#include "analysis/result_store.hpp"
#include "headless_fixture.hpp"
#include "run_fixture.hpp"
#include "store/manifest.hpp"
#include "store/writer_lock.hpp"

namespace orbel::cli {
namespace {

namespace an = orbel::analysis;
using testing::run;

// Writes embeddings by hand so that every cosine is known beforehand, and builds the expected
// table text with the same column widths for header and rows. Tests that need realistic vectors
// run the analysis instead.
class EmbeddingCommands : public an::testing::BundleTest {
 protected:
  // Node "q" and `ones` nodes whose rows equal q's, then `others` nodes at
  // cosine 0.5 and one isolated node "lone" with a zero row; q is joined to
  // every node but the last two (a star: no node shares a neighbour with q).
  store::DatasetHandle bundle(int ones, int others) {
    store::testing::SmallGraph g;
    g.directed = false;
    // The order of insertion fixes the node indices: q is 0, then the `same` nodes, the `half`
    // nodes and lone. The embedding rows below must follow the same order, since a row belongs to
    // a node by position only.
    g.nodes = {"q"};
    for (int i = 0; i < ones; ++i) g.nodes.push_back(fmt::format("same{}", i));
    for (int i = 0; i < others; ++i) g.nodes.push_back(fmt::format("half{}", i));
    g.nodes.push_back("lone");
    auto const n = static_cast<std::uint32_t>(g.nodes.size());
    // The bound leaves out the last `half` node as well as lone. For bundle(2, 2), n is 6 and v
    // runs from 1 to 3, which gives three edges.
    for (std::uint32_t v = 1; v + 2 < n; ++v) g.edges.emplace_back(0, v);
    // Both counts go into the name, so one test can hold two differently sized bundles at once.
    auto ds = open(g, fmt::format("b{}-{}", ones, others));
    if (!ds) return nullptr;
    std::vector<float> rows = {1, 0};
    for (int i = 0; i < ones; ++i) rows.insert(rows.end(), {1, 0});
    // The row has length 1, as 0.25 + 0.75 = 1, so its cosine with (1, 0) is its first component,
    // 0.5.
    for (int i = 0; i < others; ++i) rows.insert(rows.end(), {0.5f, 0.8660254f});
    // A zero vector has no direction and so no cosine, which keeps lone out of the results.
    rows.insert(rows.end(), {0, 0});
    std::vector<std::uint16_t> bits(rows.size());
    core::f32_to_f16_vec(rows, bits);
    an::EmbeddingMeta const meta{"fastrp", ds->manifest().dataset_id, 2, n, "FastRP", json::Value()};
    // ASSERT cannot be used in a function that returns a value, so a failed write is recorded here
    // and the bundle is returned all the same.
    EXPECT_TRUE(an::write_embedding(*ds, meta, bits));
    return ds;
  }
  static std::string row(std::string const& node, double cosine, int shared, std::string const& same) {
    return fmt::format("{:<40} {:>8.4f} {:>8} {:>6}\n", node, cosine, shared, same);
  }
  static std::string const header;
};

// The widths must match those in row(), or the expected tables no longer line up with the printed
// ones.
std::string const EmbeddingCommands::header = fmt::format("{:<40} {:>8} {:>8} {:>6}\n", "node", "cosine", "shared", "same");

TEST_F(EmbeddingCommands, SimilarTableTiesWarningAndSearchLine) {
  // Six ties among ten results warn and five among ten do not, yet further down three among three
  // do. The number of ties alone therefore does not decide; how many results were asked for
  // matters too.
  std::string const warning =
      "warning: 6 matches score within 0.001 of the best; their neighbourhoods are near-identical and the order "
      "among them is arbitrary\n";
  auto six = bundle(6, 5);
  ASSERT_TRUE(six);
  auto ran = run({"similar", six->root().string(), "q", "--k", "10"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::string expected = header;
  for (int i = 0; i < 6; ++i) expected += row(fmt::format("same{}", i), 1.0, 0, "-");
  // Six matches at 1.0 leave four places of ten for the nodes at 0.5, so half4 is cut off. Equal
  // scores are listed by node ID, and q itself is not listed.
  for (int i = 0; i < 3; ++i) expected += row(fmt::format("half{}", i), 0.5, 0, "-");
  expected += row("half3", 0.5, 0, "-");
  EXPECT_EQ(ran.out, expected);
  // The elapsed time differs from run to run, so only the text around it is compared.
  EXPECT_TRUE(ran.err.starts_with(warning + "exact scan in ")) << ran.err;
  EXPECT_TRUE(ran.err.ends_with("s\n"));

  auto five = bundle(5, 6);
  ASSERT_TRUE(five);
  auto quiet = run({"similar", five->root().string(), "q", "--k", "10"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_TRUE(quiet.err.starts_with("exact scan in ")) << quiet.err;

  // With an index built, an embedding this small is still scanned: the
  // scan is quick and exact. The isolated node finds nothing.
  auto indexed = run({"index", six->root().string()});
  EXPECT_EQ(indexed.status, 0) << indexed.err;
  // The bundle has 13 nodes, but lone with its zero row is not indexed, which leaves 12.
  EXPECT_TRUE(indexed.err.starts_with("indexed 12 nodes in ")) << indexed.err;
  EXPECT_EQ(indexed.out, "");
  // All copies of same0 score 1.0, so the three places go by ID: q sorts before same1 and same2.
  auto fast = run({"similar", six->root().string(), "same0", "--k", "3"});
  EXPECT_EQ(fast.status, 0) << fast.err;
  EXPECT_TRUE(fast.err.starts_with("warning: 3 matches") && fast.err.find("exact scan in ") != std::string::npos)
      << fast.err;
  // Both other copies share q with same0.
  EXPECT_EQ(fast.out, header + row("q", 1.0, 0, "-") + row("same1", 1.0, 1, "-") + row("same2", 1.0, 1, "-"));
  auto exact = run({"similar", six->root().string(), "same0", "--k", "3", "--exact"});
  EXPECT_EQ(exact.out, fast.out);
  EXPECT_NE(exact.err.find("exact scan in "), std::string::npos) << exact.err;
  auto lone = run({"similar", six->root().string(), "lone"});
  EXPECT_EQ(lone.out, header);

  auto unknown = run({"similar", six->root().string(), "zz"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "Error: node zz not found\n");
}

TEST_F(EmbeddingCommands, SimilarGivesTheSameAnswerWhateverTheIndexBuild) {
  // The index's graph depends on how the threads interleave; the answer of
  // `similar` must not: here the exact scan's, with or without an index
  // built on one thread or on three.
  auto ds = open(an::testing::cliques(6, 7));
  ASSERT_TRUE(ds);
  auto const path = ds->root().string();
  ASSERT_EQ(run({"analyze", path, "--only", "fastrp"}).status, 0);
  // Joins the tables for nodes spread over the whole graph into one string, so that a single
  // comparison covers all of them. Exit codes are not looked at here; the line count below catches
  // a query that printed nothing.
  auto answers = [&] {
    std::string out;
    for (char const* node : {"n0", "n9", "n20", "n41"}) out += run({"similar", path, node, "--k", "8"}).out;
    return out;
  };
  // This must be taken before the first index is built, as it is the answer that the later runs
  // are held against.
  std::string const scanned = answers();
  // Four queries with one header line and eight rows each make 36 lines.
  EXPECT_EQ(std::count(scanned.begin(), scanned.end(), '\n'), 4 * 9);
  for (std::size_t threads : {1u, 3u}) {
    // The command runs inside a pool of its own, so the thread count of the build is set by the
    // test and not by the machine. The second round builds again on the same bundle.
    auto built = core::PrivatePool(threads).run([&] { return run({"index", path, "--m", "4", "--ef", "16"}); });
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(answers(), scanned) << threads;
  }
}

TEST_F(EmbeddingCommands, SimilarComparesNodeGroupsOnly) {
  auto ds = bundle(2, 2);
  ASSERT_TRUE(ds);
  auto r = an::new_analysis_result("parts", "test", "none");
  r.meta.dataset_id = ds->manifest().dataset_id;
  // One label per node in index order: q, same0, same1, half0, half1, lone. With q in group 0,
  // same0 and half1 read "yes", same1 and half0 read "no".
  an::add_result_column(r, "team", an::ColumnEntity::Node, an::column_kind::Partition{2, 0}, "",
                        an::ColumnValues(std::vector<std::uint32_t>{0, 0, 1, 1, 0, 0}));
  // Holds three values because bundle(2, 2) has three edges. The column exists so that naming it
  // as a node grouping can be refused.
  an::add_result_column(r, "edges", an::ColumnEntity::Edge, an::column_kind::Numeric{}, "",
                        an::ColumnValues(std::vector<std::uint32_t>{0, 1, 2}));
  ASSERT_TRUE(an::save_result(*ds, r));
  auto grouped = run({"similar", ds->root().string(), "q", "--groups", "parts/team"});
  EXPECT_EQ(grouped.out, header + row("same0", 1, 0, "yes") + row("same1", 1, 0, "no") + row("half0", 0.5, 0, "no") +
                             row("half1", 0.5, 0, "yes"));
  // A source that cannot be read is refused, not shown as a column of "-".
  struct Refusal {
    char const* groups;
    std::string error;
  } const refusals[] = {
      {"parts/edges", "Error: validation error: `parts/edges` is not a node partition or category\n"},
      {"missing", "Error: no stored result `missing` (stored: parts)\n"},
      {"analysis:missing/x", "Error: no stored result `missing` (stored: parts)\n"},
      {"parts/none", "Error: validation error: analysis `parts` has no column `none`\n"},
      {"prop:party", "Error: validation error: no node property `party`\n"},
  };
  for (auto const& r : refusals) {
    auto refused = run({"similar", ds->root().string(), "q", "--groups", r.groups});
    EXPECT_EQ(refused.status, 1) << r.groups;
    // Not even the table header may be printed, so the grouping has to be resolved before any
    // output.
    EXPECT_EQ(refused.out, "") << r.groups;
    EXPECT_EQ(refused.err, r.error) << r.groups;
  }
}

TEST_F(EmbeddingCommands, SimilarGroupsByACategoricalProperty) {
  store::testing::ScratchDir dir;
  testing::DrawFixture f;
  f.party = {"a", "a", "b", "b"};
  f.edges = {{0, 1}, {2, 3}};
  auto ds = store::open_dataset(testing::build_draw_bundle(dir.path() / "b", f));
  ASSERT_TRUE(ds);
  // Two numbers for each of the four nodes: n0 and n1 point the same way, n2 and n3 lie at cosine
  // 0.5. The parties a, a, b, b split them alike, so only n1 is in n0's group.
  std::vector<float> const rows = {1, 0, 1, 0, 0.5f, 0.8660254f, 0.5f, 0.8660254f};
  std::vector<std::uint16_t> bits(rows.size());
  core::f32_to_f16_vec(rows, bits);
  ASSERT_TRUE(an::write_embedding(**ds, {"fastrp", (*ds)->manifest().dataset_id, 2, 4, "FastRP", json::Value()}, bits));
  std::string const expected = header + row("n1", 1, 0, "yes") + row("n2", 0.5, 0, "no") + row("n3", 0.5, 0, "no");
  // No result is stored in this bundle, and the bare name must reach the same property as the one
  // with the `prop:` prefix.
  for (std::string const groups : {"party", "prop:party"}) {
    auto grouped = run({"similar", (*ds)->root().string(), "n0", "--groups", groups});
    EXPECT_EQ(grouped.status, 0) << grouped.err;
    EXPECT_EQ(grouped.out, expected) << groups;
  }
}

TEST_F(EmbeddingCommands, IndexRefusals) {
  auto bare = open(an::testing::cliques(2, 3), "bare");
  ASSERT_TRUE(bare);
  for (auto const& words : {std::vector<std::string>{"index", bare->root().string()},
                            std::vector<std::string>{"similar", bare->root().string(), "n0"}}) {
    // Both commands need a stored embedding and must give the same advice, with the bundle's path
    // filled in so that it can be run as it stands.
    auto missing = run(words);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Error: no FastRP embedding stored; run `orbel-graph analyze " + bare->root().string() +
                               " --only fastrp` first\n")
        << words[0];
  }
  // The refusal has to come before any folder is made.
  EXPECT_FALSE(std::filesystem::exists(bare->root() / "derived/index"));

  auto ds = bundle(3, 3);
  ASSERT_TRUE(ds);
  auto const dir = ds->root() / "derived/index/fastrp";
  {
    // The lock lives as long as `held`, so the braces matter: without them the index runs further
    // down would be refused as busy too.
    auto held = store::acquire_writer_lock(ds->root(), "another writer");
    ASSERT_TRUE(held);
    auto busy = run({"index", ds->root().string()});
    EXPECT_EQ(busy.status, 1);
    EXPECT_TRUE(busy.err.starts_with("Error: WRITER_BUSY: ")) << busy.err;
  }
  // 300 lies above the upper limit of 256 and the 1 tried next lies below the lower limit of 2, so
  // both ends of the range are covered.
  auto wide = run({"index", ds->root().string(), "--m", "300"});
  EXPECT_EQ(wide.status, 1);
  EXPECT_EQ(wide.out, "error max_nb_connection must be less equal than 256\n");
  EXPECT_EQ(wide.err, "");
  auto narrow = run({"index", ds->root().string(), "--m", "1"});
  EXPECT_EQ(narrow.status, 1);
  EXPECT_EQ(narrow.err, "Error: `--m` must be at least 2\n");
  // A scope names a stored result and its column. This bundle holds an embedding but no saved
  // result, hence "stored: none".
  auto bad_scope = run({"index", ds->root().string(), "--scope", "nothing/here"});
  EXPECT_EQ(bad_scope.status, 1);
  EXPECT_EQ(bad_scope.err, "Error: no stored result `nothing` (stored: none)\n");
  // After all the refusals neither the description nor the graph file may exist, so a failed build
  // leaves no half of an index.
  EXPECT_FALSE(std::filesystem::exists(dir / "hnsw.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / "hnsw.hnsw.graph"));
  // The lock was released on every path: a later build succeeds.
  EXPECT_EQ(run({"index", ds->root().string()}).status, 0);
}

TEST_F(EmbeddingCommands, SuggestListsTwoHopCandidates) {
  store::testing::SmallGraph g;
  g.directed = false;
  g.nodes = {"a", "b", "c", "d", "iso"};
  // The edges form a square a-b-d-c, so d is reached from a by two routes, and iso has no edge at
  // all.
  g.edges = {{0, 1}, {0, 2}, {1, 3}, {2, 3}};
  auto ds = open(g);
  ASSERT_TRUE(ds);
  std::string const head = fmt::format("{:<40} {:>10} {:>10} {:>7}\n", "node", "adamic", "resource", "common");
  // A node without neighbours is a valid question with an empty answer: the header alone and exit
  // code 0.
  auto lone = run({"suggest", ds->root().string(), "iso"});
  EXPECT_EQ(lone.status, 0);
  EXPECT_EQ(lone.out, head);
  auto a = run({"suggest", ds->root().string(), "a", "--k", "100"});
  EXPECT_EQ(a.status, 0) << a.err;
  // The shared neighbours b and c each have degree 2. Adamic adds 1/ln 2 twice, about 2.8854, and
  // resource adds 1/2 twice, giving 1. The direct neighbours b and c are not suggested, and a `k`
  // beyond the candidates adds no rows.
  EXPECT_EQ(a.out, head + fmt::format("{:<40} {:>10.4f} {:>10.6f} {:>7}\n", "d", 2 / std::log(2.0), 1.0, 2));
  auto unknown = run({"suggest", ds->root().string(), "x y"});
  EXPECT_EQ(unknown.err, "Error: node x y not found\n");
}

TEST_F(EmbeddingCommands, AnalyzeIndexSimilarSuggestEndToEnd) {
  auto ds = open(an::testing::cliques(4, 6));
  ASSERT_TRUE(ds);
  auto const path = ds->root().string();
  auto analyzed = run({"analyze", path, "--only", "fastrp"});
  ASSERT_EQ(analyzed.status, 0) << analyzed.err;
  auto indexed = run({"index", path, "--m", "8", "--ef", "64"});
  ASSERT_EQ(indexed.status, 0) << indexed.err;
  // Four cliques of six nodes make 24, and here every node is indexed.
  EXPECT_TRUE(indexed.err.starts_with("indexed 24 nodes in ")) << indexed.err;
  // The clique holds five other nodes, but `k` is 4. The peers n1 to n4 are looked up with a
  // trailing space, so that "n1 " cannot be satisfied by n10.
  auto similar = run({"similar", path, "n0", "--k", "4"});
  ASSERT_EQ(similar.status, 0) << similar.err;
  EXPECT_NE(similar.err.find("exact scan in "), std::string::npos);
  // The nearest nodes of n0 are the other members of its clique.
  for (std::string const peer : {"n1 ", "n2 ", "n3 ", "n4 "}) EXPECT_NE(similar.out.find(peer), std::string::npos) << similar.out;
  // The candidates are n7 to n11, all through n6, whose degree is 6: five clique members and n5.
  // Each scores 1/ln 6 and 1/6. Compared as text, n10 and n11 come before n7, so `k` 3 cuts off n8
  // and n9.
  auto suggested = run({"suggest", path, "n5", "--k", "3"});
  EXPECT_EQ(suggested.status, 0) << suggested.err;
  // n5 bridges to n6; the other members of n6's clique are two hops away
  // through it, of one score, so listed by ID (texts byte-wise).
  EXPECT_EQ(suggested.out, fmt::format("{:<40} {:>10} {:>10} {:>7}\n", "node", "adamic", "resource", "common") +
                               fmt::format("{:<40} {:>10.4f} {:>10.6f} {:>7}\n", "n10", 1 / std::log(6.0), 1 / 6.0, 1) +
                               fmt::format("{:<40} {:>10.4f} {:>10.6f} {:>7}\n", "n11", 1 / std::log(6.0), 1 / 6.0, 1) +
                               fmt::format("{:<40} {:>10.4f} {:>10.6f} {:>7}\n", "n7", 1 / std::log(6.0), 1 / 6.0, 1));
  auto cands = run({"analyze", path, "--only", "cands", "--param", "property=x"});
  EXPECT_EQ(cands.status, 1);
}

// Each FastRP result keeps its own embedding: a second run under another
// name leaves the first as it was, and `similar` reads the one it names.
TEST_F(EmbeddingCommands, SimilarReadsTheEmbeddingItNames) {
  auto ds = open(an::testing::cliques(4, 6));
  ASSERT_TRUE(ds);
  auto const path = ds->root().string();
  ASSERT_EQ(run({"analyze", path, "--only", "fastrp"}).status, 0);
  // Both runs are finished before either embedding is read. Had the second overwritten the first,
  // `fastrp` would report 16 dimensions instead of 64.
  auto second = run({"analyze", path, "--only", "fastrp", "--name", "fr2", "--param", "dim=16"});
  ASSERT_EQ(second.status, 0) << second.err;
  for (auto const& [name, dim] : {std::pair<char const*, int>{"fastrp", 64}, {"fr2", 16}}) {
    std::vector<std::string> args{"similar", path, "n0", "--k", "4"};
    // For `fastrp` the option is left out, so this round also checks which embedding is read by
    // default.
    if (std::string_view(name) != "fastrp") args.insert(args.end(), {"--embedding", name});
    auto similar = run(args);
    ASSERT_EQ(similar.status, 0) << similar.err;
    // The line on stderr with the name and the number of dimensions is what tells the two apart;
    // the tables are not compared.
    EXPECT_NE(similar.err.find(fmt::format("embedding `{}`: {} dimensions\n", name, dim)), std::string::npos)
        << similar.err;
  }
  // The advice has to carry the missing name in `--name fr3`, since running the analysis without
  // it would store the embedding under another name.
  auto absent = run({"similar", path, "n0", "--embedding", "fr3"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err, fmt::format("Error: no embedding `fr3` stored; run `orbel-graph analyze {} --only fastrp "
                                    "--name fr3` first\n",
                                    path));
}

}  // namespace
}  // namespace orbel::cli
