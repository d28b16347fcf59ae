/*
 * Tests the share export from node choice to the written folder. Most tests build a small graph
 * bundle on disk, turn it into a prepared view with prepare_view, and pass that to
 * choose_share_nodes, build_share_data or write_share_bundle; share_data_script turns the data
 * into the text of data.js. Colours, sizes, positions and edges travel as Base64, so the checks
 * decode them with decode_base64 and words, and an edge is a pair of places in the shared node
 * list, not of dataset indices. LineBundle supplies a ten-node graph whose results can be worked
 * out by hand, and WrittenBundle adds a destination folder for the tests that write files or run
 * the command. The last tests read the written files with node and with Chromium, and are skipped
 * where that program is not installed.
 */
#include "cli/file_size_limit.hpp"
#include "cli/headless/share.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "analysis/bitset.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "cli/headless/svg_render.hpp"
#include "cli/headless/svg_writer.hpp"
#include "render/legend_rows.hpp"
#include "headless_fixture.hpp"
#include "peer_script.hpp"
#include "run_fixture.hpp"
#include "spawn_program.hpp"

namespace orbel::cli::headless {
namespace {

namespace fs = std::filesystem;

// The bytes of a Base64 text (the standard alphabet, padded).
std::string decode_base64(std::string_view text) {
  std::string out;
  // Bits not yet written wait in the low end of acc, at most 12 of them. Older bits are shifted
  // off the top or masked away by 0xFF, so the unsigned accumulator never needs clearing. "AQ=="
  // gives 0 and 16: after twelve bits, 16 >> 4 writes the byte 1 and four bits stay behind.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    std::string_view const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto const k = alphabet.find(c);
    // The padding sign is not in the alphabet, so decoding ends there and the leftover bits are
    // dropped. A foreign character ends it the same way, which shows up later as a wrong length
    // rather than as an error.
    if (k == std::string_view::npos) break;
    acc = acc << 6 | static_cast<std::uint32_t>(k);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xFF));
    }
  }
  return out;
}

// Reads the bytes as little-endian 32-bit words whatever the byte order of the machine, so the
// checks pin the byte order that the page receives. T must be a trivially copyable type of four
// bytes, as bit_cast requires; here it is uint32_t or float.
template <typename T>
std::vector<T> words(std::string_view base64) {
  std::string const bytes = decode_base64(base64);
  // Integer division: one to three bytes left over at the end are ignored, so a test that cares
  // about the exact length has to check the size itself.
  std::vector<T> out(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t v = 0;
    // From the highest byte down, so that byte 0 ends up lowest: the bytes 1, 0, 0, 0 give 1.
    for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<unsigned char>(bytes[4 * i + static_cast<std::size_t>(b)]);
    out[i] = std::bit_cast<T>(v);
  }
  return out;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so a missing file shows up as a failed comparison in the caller.
std::string slurp(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Ten nodes on the x axis at x = 0 … 9, party a/b alternating, a stored
// partition "leiden" {0,0,0,1,1,1,1,2,2,2}, and the edges e0 … e8: 0→1,
// 1→2, 2→2, 2→9, 3→0, 4→5, 5→6, 1→0, 2→0.
struct LineBundle : ::testing::Test {
  // The bundle and whatever a test writes lie below this folder. googletest builds a new fixture
  // object for each test, so no test sees the files of another.
  store::testing::ScratchDir dir;
  fs::path root;
  void SetUp() override {
    testing::DrawFixture f;
    for (int i = 0; i < 10; ++i) {
      // Even nodes are party a and odd ones party b, so a filter on "a" leaves 0, 2, 4, 6 and 8.
      // Many expected values below rest on this.
      f.party.push_back(i % 2 == 0 ? "a" : "b");
      f.positions.push_back({static_cast<float>(i), 0.0f});
    }
    // Chosen for its edge cases: a self-loop (e2), the same two ends joined twice in opposite
    // directions (e0 and e7), one long edge that most scopes cut off (e3), and nodes 7 and 8 with
    // no edge at all.
    f.edges = {{0, 1}, {1, 2}, {2, 2}, {2, 9}, {3, 0}, {4, 5}, {5, 6}, {1, 0}, {2, 0}};
    root = testing::build_draw_bundle(dir.path() / "b", f);
    // Community 0 is the nodes 0 to 2, community 1 the nodes 3 to 6 and community 2 the nodes 7 to
    // 9; "leiden/community=1" in the tests therefore means four nodes.
    testing::store_partition(root, "leiden", {0, 0, 0, 1, 1, 1, 1, 2, 2, 2});
  }
  // Prepares the fixture's bundle with defaults for whatever a test does not care about. The check
  // is an EXPECT because googletest's ASSERT macros return without a value and do not compile in a
  // function that returns one.
  PreparedView prepare(HeadlessView view = {}, CanvasSize canvas = {100, 100}, std::string_view script = {}) {
    auto prepared = prepare_view(root, std::move(view), script, canvas, RenderBudgets{}, false);
    EXPECT_TRUE(prepared) << prepared.error().text();
    return std::move(*prepared);
  }
};

// Every scope keeps all of its nodes that pass the filter when they fit,
// else exactly --max of them, and says so, an analysis scope as well.
TEST_F(LineBundle, NodeChoiceByScopeFilterAndExactCut) {
  HeadlessView filtered;
  filtered.filters.push_back({{render::Field::Kind::Prop, "party"}, render::PredicateOp::Eq, "a"});
  HeadlessView zoomed;  // x from 1.5 to 4.5 on a 30 × 10 canvas
  // The camera is a centre and a scale in pixels per unit: 30 px at 10 px per unit show three
  // units around x = 3, so nodes 2, 3 and 4 are in view.
  zoomed.camera = AbsoluteCamera{{3.0, 0.0}, 10.0};
  // The filter comes before the cut: party a leaves five of ten nodes, and --max 4 then keeps four
  // of those five. In community 1, the nodes 3 to 6, it leaves 4 and 6.
  struct Case {
    char const* what;
    HeadlessView view;
    CanvasSize canvas;
    std::string scope;
    std::uint64_t max;
    std::vector<std::uint32_t> population;  // the scope's nodes that pass the filter
    std::size_t kept;                       // all of them, or --max
  } const cases[] = {
      {"all under the ceiling", {}, {100, 100}, "all", 1000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},
      {"all, cut to 3", {}, {100, 100}, "all", 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3},
      {"all, cut to 9 (a stride would keep 5)", {}, {100, 100}, "all", 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 9},
      {"all at exactly the ceiling", {}, {100, 100}, "all", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},
      {"all, filtered", filtered, {100, 100}, "all", 1000, {0, 2, 4, 6, 8}, 5},
      {"all, filtered, then cut", filtered, {100, 100}, "all", 4, {0, 2, 4, 6, 8}, 4},
      {"the fitted view", {}, {100, 100}, "view", 1000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},
      {"a zoomed view", zoomed, {30, 10}, "view", 1000, {2, 3, 4}, 3},
      {"a zoomed view, cut", zoomed, {30, 10}, "view", 2, {2, 3, 4}, 2},
      {"an analysis scope", {}, {100, 100}, "leiden/community=1", 1000, {3, 4, 5, 6}, 4},
      {"an analysis scope, cut", {}, {100, 100}, "leiden/community=1", 3, {3, 4, 5, 6}, 3},
      {"an analysis scope, filtered", filtered, {100, 100}, "leiden/community=1", 1000, {4, 6}, 2},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto prepared = prepare(c.view, c.canvas);
    // The canvas is passed again because a view scope depends on it, and it has to be the one the
    // view was prepared with for the expected population to hold.
    auto chosen = choose_share_nodes(prepared, c.scope, c.canvas, c.max);
    ASSERT_TRUE(chosen) << chosen.error().text();
    ASSERT_EQ(chosen->nodes.size(), c.kept);
    EXPECT_TRUE(std::is_sorted(chosen->nodes.begin(), chosen->nodes.end()));  // n0 … n9 sort as their indices
    // std::includes needs both ranges sorted. The populations above are written in ascending
    // order, and the line before checks the chosen nodes.
    EXPECT_TRUE(std::includes(c.population.begin(), c.population.end(), chosen->nodes.begin(), chosen->nodes.end()));
    EXPECT_EQ(chosen->population, c.population.size());
    // Strictly less: ten nodes under a ceiling of ten are the whole scope and must not be called a
    // sample.
    EXPECT_EQ(chosen->sampled, c.kept < c.population.size());
    // The sample order is a permutation, and a smaller --max keeps its prefix.
    std::vector<std::uint32_t> order = chosen->sample_order;
    // Sorted, the ranks of a permutation read 0, 1, 2 and so on, so a duplicate or a gap shows at
    // its index. The copy is needed because the unsorted ranks are used again below.
    std::sort(order.begin(), order.end());
    for (std::uint32_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    // With one node kept, the smaller ceiling would be 0, which the command refuses as a --max.
    if (c.kept > 1) {
      auto smaller = choose_share_nodes(prepared, c.scope, c.canvas, c.kept - 1);
      ASSERT_TRUE(smaller);
      // sample_order[i] is the rank of chosen->nodes[i]. Lowering the ceiling by one must drop
      // just the node of the highest rank: with three kept and ranks {2, 0, 1}, the first node
      // goes and the other two stay. Walking the nodes in their own order keeps the expected list
      // sorted like the result.
      std::vector<std::uint32_t> prefix;
      for (std::size_t i = 0; i < c.kept; ++i)
        if (chosen->sample_order[i] + 1 < c.kept) prefix.push_back(chosen->nodes[i]);
      EXPECT_EQ(smaller->nodes, prefix);
    }
  }
}

// Cut by --max, an analysis scope and a view say on the page that they are
// a sample, and of how many nodes.
TEST_F(LineBundle, ACutScopeSaysItIsASampleOfItsOwnCount) {
  HeadlessView zoomed;
  // Three units wide around x = 3, so the view holds nodes 2 to 4 and a ceiling of 2 cuts it.
  zoomed.camera = AbsoluteCamera{{3.0, 0.0}, 10.0};
  struct Case {
    char const* what;
    HeadlessView view;
    CanvasSize canvas;
    std::string scope;
    std::uint64_t max;
    std::string said;  // in the subtitle
  } const cases[] = {
      {"all", {}, {100, 100}, "all", 4, " (uniform sample) · scope: all"},
      {"an analysis scope", {}, {100, 100}, "leiden/community=1", 2,
       " (uniform sample of the scope's 4 nodes) · scope: leiden/community=1"},
      {"a view", zoomed, {30, 10}, "view", 2, " (uniform sample of the scope's 3 nodes) · scope: view"},
      {"an analysis scope that fits", {}, {100, 100}, "leiden/community=1", 4, " · scope: leiden/community=1"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = build_share_data(prepare(c.view, c.canvas), c.scope, c.canvas, c.max);
    ASSERT_TRUE(data) << data.error().text();
    // The count at the front is what the share holds, the smaller of the ceiling and the scope's
    // own nodes, while "of 10" is always the dataset's total here.
    EXPECT_TRUE(data->subtitle.starts_with(std::to_string(std::min<std::uint64_t>(c.max, data->population)) +
                                           " of 10 nodes, "))
        << data->subtitle;
    EXPECT_NE(data->subtitle.find(c.said), std::string::npos) << data->subtitle;
  }
  // The arguments are whether the nodes were sampled, the scope's node count and the dataset's.
  // The scope's count is spelled out only when it differs from the dataset's, since the subtitle
  // already gives the latter.
  EXPECT_EQ(share_node_sample_text(false, 4, 10), "");
  EXPECT_EQ(share_node_sample_text(true, 10, 10), " (uniform sample)");
  EXPECT_EQ(share_node_sample_text(true, 2, 10), " (uniform sample of the scope's 2 nodes)");
}

// A scope can be empty for three reasons: the camera looks elsewhere, the filter drops each node,
// or no node has the analysis value. All three must give the same message, while a result that is
// not stored has to fail without its wording being fixed here.
TEST_F(LineBundle, EmptyScopesAndBadAnalysisScopesFail) {
  HeadlessView away;
  away.camera = AbsoluteCamera{{500.0, 500.0}, 10.0};
  HeadlessView none_pass;
  none_pass.filters.push_back({{render::Field::Kind::Prop, "party"}, render::PredicateOp::Eq, "zzz"});
  struct Case {
    char const* what;
    HeadlessView view;
    std::string scope;
    std::string message;  // empty: any message
  } const cases[] = {
      {"no node in the view", away, "view", "the scope holds no nodes"},
      {"the filter drops every candidate", none_pass, "all", "the scope holds no nodes"},
      {"an analysis value no node has", {}, "leiden/community=7", "the scope holds no nodes"},
      {"a result that is not stored", {}, "louvain/community=1", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto prepared = prepare(c.view);
    auto chosen = choose_share_nodes(prepared, c.scope, {100, 100}, 1000);
    ASSERT_FALSE(chosen);
    if (!c.message.empty()) {
      EXPECT_EQ(chosen.error().text(), c.message);
    }
    // Nothing is written when the data cannot be built.
    fs::path const out = dir.path() / "never" / "here";
    ASSERT_FALSE(write_share_bundle(prepared, c.scope, {100, 100}, 1000, out));
    EXPECT_FALSE(fs::exists(out.parent_path()));
  }
}

TEST_F(LineBundle, ScopeEdgesKeepInsideEdgesOnceFromTheirSource) {
  auto ds = render::testing::open_bundle(root);
  ASSERT_TRUE(ds);
  // One bit for each of the nine edges, set for all but e1. Bit positions are edge indices, not
  // places in a scope.
  auto without_e1 = analysis::bitset_with_len(9);
  for (std::uint64_t e : {0, 2, 3, 4, 5, 6, 7, 8}) analysis::bitset_insert(without_e1, e);
  // Each node of the scope contributes its outgoing edges in row order, provided that the other
  // end is in the scope too. For {3, 0, 1, 2}, node 3 gives e4, node 0 gives e0, node 1 gives e1
  // and e7, and node 2 gives e2 and e8; e3 leads to node 9 and is left out. Going by the source
  // alone is what yields an edge, even a self-loop, once.
  struct Case {
    char const* what;
    std::vector<std::uint32_t> scope;
    analysis::BitSet const* mask;
    bool show;
    std::vector<std::uint32_t> edges;
  } const cases[] = {
      {"inside edges in scope then row order", {3, 0, 1, 2}, nullptr, true, {4, 0, 1, 7, 2, 8}},
      {"an edge mask drops its clear edges", {0, 1, 2, 3}, &without_e1, true, {0, 7, 2, 8, 4}},
      {"hidden edges select none", {0, 1, 2, 3}, nullptr, false, {}},
      {"a self-loop once", {2}, nullptr, true, {2}},
      {"one node without a self-loop selects none", {0}, nullptr, true, {}},
      {"an edge to a node outside is left out", {2, 9}, nullptr, true, {2, 3}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // The inverse of the scope list, one entry for each node of the dataset: local[node] is the
    // node's place, or kNotShared outside the scope. For {3, 0, 1, 2}, local[3] is 0 and local[0]
    // is 1. The two must agree for the selection to be right.
    std::vector<std::uint32_t> local(10, kNotShared);
    for (std::size_t i = 0; i < c.scope.size(); ++i) local[c.scope[i]] = static_cast<std::uint32_t>(i);
    EXPECT_EQ(share_scope_edges(*ds, c.scope, local, c.mask, c.show), c.edges);
  }
}

// Follows the edges through all three steps: selected within the scope, cut to the ceiling, then
// written as sorted pairs of places. Since e0 and e7 join the same two nodes, the pair 0, 1
// appears twice; parallel edges are not merged.
TEST_F(LineBundle, EdgesAreSortedSampledToTheCeilingAndWrittenAsPlaces) {
  auto prepared = prepare();
  auto data = build_share_data(prepared, "all", {100, 100}, 1000);
  ASSERT_TRUE(data) << data.error().text();
  // Undirected: each edge from its end of smaller ID, the edges by their
  // ends' places (e0, e7, e8, e4, e1, e2, e3, e5, e6), not by edge index.
  EXPECT_EQ(words<std::uint32_t>(data->edges),
            (std::vector<std::uint32_t>{0, 1, 0, 1, 0, 2, 0, 3, 1, 2, 2, 2, 2, 9, 4, 5, 5, 6}));

  // The filter leaves 0, 2, 4, 6, 8 (places 0 … 4): the self-loop e2 and e8.
  HeadlessView filtered;
  filtered.filters.push_back({{render::Field::Kind::Prop, "party"}, render::PredicateOp::Eq, "a"});
  auto kept = build_share_data(prepare(filtered), "all", {100, 100}, 1000);
  ASSERT_TRUE(kept) << kept.error().text();
  // Places, not indices: node 2 sits at place 1 after the filter, so the self-loop on it is
  // written 1, 1 and the edge between 2 and 0 is written 0, 1.
  EXPECT_EQ(words<std::uint32_t>(kept->edges), (std::vector<std::uint32_t>{0, 1, 1, 1}));

  // Nodes 0, 1, 2 select e0, e1, e7, e2, e8; the ceiling of 3 keeps three of
  // the five, written among the three nodes' places.
  auto cut = build_share_data(prepared, "leiden/community=0", {100, 100}, 3);
  ASSERT_TRUE(cut) << cut.error().text();
  EXPECT_EQ(cut->node_count, 3u);
  auto const pairs = words<std::uint32_t>(cut->edges);
  // Six numbers are three pairs. Which three of the five edges survive is left open here; the
  // check is that each end is a valid place among the three shared nodes.
  ASSERT_EQ(pairs.size(), 6u);
  for (std::uint32_t place : pairs) EXPECT_LT(place, 3u);
  // The page says that edges were left out, and how they were chosen.
  EXPECT_EQ(cut->scope_edges, 5u);
  // The whole subtitle is compared, so no note on a node sample can slip in: the nodes are
  // complete and the edges alone were cut. The dataset is named by the first 12 characters of its
  // ID.
  EXPECT_EQ(cut->subtitle, "3 of 10 nodes, 3 edges, a uniform sample of 3 of 5 edges (--max) · scope: "
                           "leiden/community=0 · dataset " +
                               prepared.scene.dataset->manifest().dataset_id.substr(0, 12));
  EXPECT_EQ(share_edge_cut_text(5, 5), "");

  HeadlessView hidden;
  // Hidden edges are left out of the data altogether instead of being sent and not drawn, and the
  // subtitle then counts 0.
  hidden.style.show_edges = false;
  auto none = build_share_data(prepare(hidden), "all", {100, 100}, 1000);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->edges, "");
  EXPECT_EQ(none->edge_count, 0u);
  EXPECT_NE(none->subtitle.find(" 0 edges"), std::string::npos) << none->subtitle;
}

TEST_F(LineBundle, MetaCameraSpanSubtitleAndEdgeAlpha) {
  HeadlessView view;
  // The span is the canvas width in graph units: 1600 px at 2 px per unit is 800. The height plays
  // no part, as 1000 px would have given 500.
  view.camera = AbsoluteCamera{{4.5, 0.0}, 2.0};
  auto prepared = prepare(view, {1600, 1000});
  auto data = build_share_data(prepared, "view", {1600, 1000}, 1000);
  ASSERT_TRUE(data) << data.error().text();
  ASSERT_TRUE(data->camera);
  EXPECT_FLOAT_EQ(data->camera->span, 800.0f);
  EXPECT_FLOAT_EQ(data->camera->cx, 4.5f);
  EXPECT_FLOAT_EQ(data->camera->cy, 0.0f);
  std::string const id = prepared.scene.dataset->manifest().dataset_id.substr(0, 12);
  EXPECT_EQ(data->subtitle, "10 of 10 nodes, 9 edges · scope: view · dataset " + id);
  // LineBundle gives its bundle no name, so the title is the default name of the drawing fixture.
  EXPECT_EQ(data->title, "test");

  // The scope "all" carries no camera, which reaches the page as null, even though the view was
  // prepared with one. The four sampled nodes share a single edge, so the singular "1 edge" is
  // covered as well.
  auto all = build_share_data(prepared, "all", {1600, 1000}, 4);
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->camera);
  EXPECT_EQ(all->subtitle, "4 of 10 nodes, 1 edge (uniform sample) · scope: all · dataset " + id);
  EXPECT_NE(share_data_script(*all).find("\"camera\":null"), std::string::npos);

  // The opacity is clamped to 0.03 … 1: 0.01 is raised, 2.5 is lowered, and 0.5 and the lower
  // bound itself pass unchanged.
  struct Alpha {
    float style;
    float written;
  } const alphas[] = {{0.01f, 0.03f}, {2.5f, 1.0f}, {0.5f, 0.5f}, {0.03f, 0.03f}};
  for (auto const& a : alphas) {
    HeadlessView v;
    v.style.edge_alpha = a.style;
    auto d = build_share_data(prepare(v), "all", {100, 100}, 1000);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->edge_alpha, a.written) << a.style;
    // The expected text is made from the float widened to double, as the double nearest to 0.03f
    // is not the one nearest to 0.03.
    EXPECT_NE(share_data_script(*d).find("\"edgeAlpha\":" + json::f64_text(static_cast<double>(a.written))),
              std::string::npos);
  }
}

// Checks the decoded arrays against the prepared columns first, then the form of the script that
// carries them.
TEST_F(LineBundle, ColoursSizesAndTheScriptForm) {
  HeadlessView view;
  view.style.base_node_px = 7.0f;
  // Colouring by party is what gives the legend its two categories and makes neighbouring nodes
  // differ in colour.
  auto prepared = prepare(view, {100, 100}, "color party");
  auto data = build_share_data(prepared, "all", {100, 100}, 1000);
  ASSERT_TRUE(data) << data.error().text();
  std::string const rgba = decode_base64(data->colors);
  // Four bytes for each of the ten nodes, in the order red, green, blue, alpha.
  ASSERT_EQ(rgba.size(), 40u);
  for (std::uint32_t v = 0; v < 10; ++v) {
    // The byte is the clamped channel times 255, rounded to nearest: 0.5 gives 127.5 and so 128,
    // where plain truncation would give 127.
    auto const c = render::node_color_at(prepared.columns, v);
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_EQ(static_cast<long>(static_cast<unsigned char>(rgba[4 * v + k])),
                std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f));
  }
  EXPECT_NE(rgba.substr(0, 3), rgba.substr(4, 3));  // the two parties differ
  EXPECT_EQ(words<float>(data->sizes), std::vector<float>(10, 7.0f));
  EXPECT_EQ(words<float>(data->positions).size(), 20u);
  // Positions are stored as x, y pairs, so index 18 is the x of node 9.
  EXPECT_EQ(words<float>(data->positions)[18], 9.0f);
  EXPECT_EQ(data->legend_title, prepared.columns.legend.title);
  ASSERT_EQ(data->categories.size(), 2u);
  // Seven characters, a # and six hexadecimal digits.
  EXPECT_EQ(data->categories[0].second.size(), 7u);
  EXPECT_EQ(data->categories[0].second[0], '#');

  std::string const script = share_data_script(*data);
  ASSERT_TRUE(script.starts_with("window.ORBEL_DATA = "));
  ASSERT_TRUE(script.ends_with("};\n"));
  // Cuts the 20 characters of "window.ORBEL_DATA = " from the front and the ";" with its line
  // break from the end, 22 in all, which leaves a plain JSON object. The view points into script,
  // so script has to stay alive and unchanged while body is used.
  std::string_view const body(script.data() + 20, script.size() - 22);
  auto parsed = json::parse(body);
  ASSERT_TRUE(parsed) << parsed.error().display();
  // Keys in byte order at the top and in meta; no white space outside strings.
  for (auto [a, b] : {std::pair{"\"colors\"", "\"edges\""}, std::pair{"\"edges\"", "\"labels\""},
                      std::pair{"\"labels\"", "\"legend\""}, std::pair{"\"legend\"", "\"meta\""},
                      std::pair{"\"meta\"", "\"positions\""}, std::pair{"\"positions\"", "\"sizes\""},
                      std::pair{"\"bounds\"", "\"camera\""}, std::pair{"\"camera\"", "\"edgeAlpha\""},
                      std::pair{"\"edgeAlpha\"", "\"subtitle\""}})
    EXPECT_LT(body.find(a), body.find(b)) << a << " " << b;
  EXPECT_TRUE(body.starts_with("{\"colors\":\""));
  // Bounds are least x, least y, greatest x, greatest y. The nodes lie on the x axis, so the box
  // has no height and is still written as it is.
  EXPECT_NE(body.find("\"bounds\":[0.0,0.0,9.0,0.0]"), std::string::npos) << body.substr(body.find("\"meta\""));
}

// A node with a label reads "label (ID)", one without reads as its bare ID. Labels stay raw in the
// data, "<b>&" included; no markup is escaped at this stage.
TEST(ShareLabels, LabelColumnEmptyLabelAndNumericIds) {
  store::testing::ScratchDir dir;
  testing::DrawFixture labelled;
  labelled.party = {"a", "a", "b", "b"};
  labelled.label = {"Alice", "", "<b>&", "Dora"};
  labelled.positions = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  testing::DrawFixture numeric;
  numeric.party = {"a", "b"};
  numeric.positions = {{0, 0}, {1, 0}};
  numeric.numeric_ids = true;
  struct Case {
    char const* what;
    testing::DrawFixture fixture;
    std::vector<std::string> labels;
  } const cases[] = {
      {"a label column, an empty label", labelled, {"Alice (n0)", "n1", "<b>& (n2)", "Dora (n3)"}},
      {"numeric IDs without a label field", numeric, {"100", "101"}},
  };
  // Numbers the bundle folders from 1, since each case needs a folder of its own. The part after
  // the loop opens folder 1, the labelled bundle, again, so the order of the cases matters.
  int k = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path const root = testing::build_draw_bundle(dir.path() / std::to_string(++k), c.fixture);
    auto prepared = prepare_view(root, HeadlessView{}, {}, {100, 100}, RenderBudgets{}, false);
    ASSERT_TRUE(prepared) << prepared.error().text();
    auto data = build_share_data(*prepared, "all", {100, 100}, 1000);
    ASSERT_TRUE(data) << data.error().text();
    EXPECT_EQ(data->labels, c.labels);
  }

  // The label map alone: no entry, an empty entry and an absent value all
  // give the ID text.
  fs::path const root = dir.path() / "1";
  auto ds = render::testing::open_bundle(root);
  ASSERT_TRUE(ds);
  // Keys are node indices. Node 3 has no entry at all, node 1 an empty label and node 2 an entry
  // without a value, and all three must fall back to the ID.
  ShareLabelMap const map{{0, "x"}, {1, ""}, {2, std::nullopt}};
  // In descending order, to show that the labels follow the scope's order and not that of the map
  // or of the dataset.
  std::vector<std::uint32_t> const scope{3, 2, 1, 0};
  EXPECT_EQ(share_node_labels(*ds, scope, map), (std::vector<std::string>{"n3", "n2", "n1", "x (n0)"}));
}

// A NaN coordinate is skipped on its own axis only: the node with x = NaN and y = 1 still sets the
// least y to 1. An axis on which all values are NaN has no bounds and is written as null, because
// JSON has no NaN.
TEST(ShareBounds, NanCoordinatesLeaveTheirBoundsAlone) {
  store::testing::ScratchDir dir;
  float const nan = std::nanf("");
  struct Case {
    std::vector<std::array<float, 2>> positions;
    std::string bounds;
  } const cases[] = {
      {{{nan, 1}, {2, nan}, {3, 5}}, "[2.0,1.0,3.0,5.0]"},
      {{{nan, 1}, {nan, -2}}, "[null,-2.0,null,1.0]"},
  };
  int k = 0;
  for (auto const& c : cases) {
    testing::DrawFixture f;
    f.party.assign(c.positions.size(), "a");
    f.positions = c.positions;
    fs::path const root = testing::build_draw_bundle(dir.path() / std::to_string(++k), f);
    HeadlessView view;  // a fitted camera needs one finite coordinate per axis
    view.camera = AbsoluteCamera{{0.0, 0.0}, 1.0};
    auto prepared = prepare_view(root, view, {}, {100, 100}, RenderBudgets{}, false);
    ASSERT_TRUE(prepared) << prepared.error().text();
    auto data = build_share_data(*prepared, "all", {100, 100}, 1000);
    ASSERT_TRUE(data) << data.error().text();
    std::string const script = share_data_script(*data);
    EXPECT_NE(script.find("\"bounds\":" + c.bounds), std::string::npos) << script.substr(script.find("\"meta\""));
  }
}

// The legend stops at 24 rows: of 30 categories 24 are listed, and the remaining 6 are counted in
// the first note.
TEST(ShareLegend, ThirtyCategoriesGiveTwentyFourPairsAndANote) {
  store::testing::ScratchDir dir;
  testing::DrawFixture f;
  for (int i = 0; i < 30; ++i) {
    // Starting at 100 gives all names the same length, p100 to p129, so their order as text is
    // also their order as numbers.
    f.party.push_back("p" + std::to_string(100 + i));
    f.positions.push_back({static_cast<float>(i), static_cast<float>(i % 3)});
  }
  fs::path const root = testing::build_draw_bundle(dir.path() / "b", f);
  auto prepared = prepare_view(root, HeadlessView{}, "color party", {100, 100}, RenderBudgets{}, false);
  ASSERT_TRUE(prepared) << prepared.error().text();
  auto data = build_share_data(*prepared, "all", {100, 100}, 1000);
  ASSERT_TRUE(data) << data.error().text();
  ASSERT_EQ(data->categories.size(), 24u);
  for (auto const& [label, color] : data->categories) {
    EXPECT_TRUE(label.starts_with("p")) << label;
    ASSERT_EQ(color.size(), 7u);
    EXPECT_EQ(color.find_first_not_of("#0123456789abcdef"), std::string::npos) << color;
  }
  ASSERT_FALSE(data->notes.empty());
  EXPECT_NE(data->notes.front().find("6 more"), std::string::npos) << data->notes.front();
}

TEST(ShareData, TheSameBytesOnOneThreadAndOnAll) {
  // Enough nodes for the per-node passes and the Base64 encoding to split
  // into parallel pieces.
  store::testing::ScratchDir dir;
  testing::DrawFixture f;
  std::uint32_t const n = 60'000;
  for (std::uint32_t i = 0; i < n; ++i) {
    f.party.push_back(i % 3 == 0 ? "a" : "b");
    f.positions.push_back({static_cast<float>(i % 250), static_cast<float>(i / 250)});
    // Each node is joined to the one at half its index, which makes a binary tree with long edges,
    // so the ends of an edge mostly fall into different parallel pieces.
    if (i > 0) f.edges.emplace_back(i, i / 2);
  }
  fs::path const root = testing::build_draw_bundle(dir.path() / "b", f);
  auto prepared = prepare_view(root, HeadlessView{}, "color party", {400, 300}, RenderBudgets{}, false);
  ASSERT_TRUE(prepared) << prepared.error().text();
  // The first ceiling is far above the node count, so nothing is cut; the second keeps 25,000 of
  // the nodes, so that the sampling runs in parallel as well.
  for (auto [scope, max] : {std::pair{"all", std::uint64_t{1'000'000}}, std::pair{"view", std::uint64_t{25'000}}}) {
    SCOPED_TRACE(scope);
    auto script_of = [&] {
      auto data = build_share_data(*prepared, scope, {400, 300}, max);
      EXPECT_TRUE(data) << data.error().text();
      return data ? share_data_script(*data) : std::string{};
    };
    // An arena of one slot keeps the parallel loops inside it on the calling thread. The second
    // run uses the default arena with as many threads as it offers.
    std::string const one = tbb::task_arena(1).execute(script_of);
    std::string const all = script_of();
    // Makes sure that the data is big enough to be worth splitting. Uncut, the positions alone are
    // 60,000 × 8 bytes, which is 640,000 characters of Base64.
    EXPECT_GT(one.size(), 600'000u);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts, more than a megabyte,
    // when they differ.
    EXPECT_TRUE(one == all);
  }
}

// A grid of `columns` × `rows` nodes, each joined to its right and lower
// neighbour; `reversed` stores the edges in the opposite order, each turned
// around.
fs::path build_grid(fs::path const& dest, std::uint32_t columns, std::uint32_t rows, bool reversed) {
  testing::DrawFixture f;
  for (std::uint32_t i = 0; i < columns * rows; ++i) {
    f.party.push_back(i % 7 == 0 ? "a" : "b");
    f.positions.push_back({static_cast<float>(i % columns), static_cast<float>(i / columns)});
    // No right neighbour in the last column and no lower one in the last row. A 3 × 2 grid gets 2
    // × 2 edges across and 1 × 3 down, 7 in all.
    if (i % columns + 1 < columns) f.edges.emplace_back(i, i + 1);
    if (i + columns < columns * rows) f.edges.emplace_back(i, i + columns);
  }
  // Only the edges change. The nodes keep their indices, IDs and positions, so the places in two
  // shares can be compared directly.
  if (reversed) {
    std::reverse(f.edges.begin(), f.edges.end());
    for (auto& [a, b] : f.edges) std::swap(a, b);
  }
  return testing::build_draw_bundle(dest, f);
}

// The ceiling keeps a seeded uniform sample of the scope's edges: the same
// edges twice, whatever order the file stored them in, and every region of
// the map keeps its share of them (a cut by index or by ID emptied whole
// regions).
TEST(ShareEdgeSample, UniformSeededAndFreeOfStoredOrder) {
  store::testing::ScratchDir dir;
  std::uint32_t const columns = 600, rows = 500;  // 300,000 nodes, 599,400 edges
  fs::path const forward = build_grid(dir.path() / "forward", columns, rows, false);
  fs::path const reversed = build_grid(dir.path() / "reversed", columns, rows, true);
  // Just as many as there are nodes: no node is dropped, so any difference between two shares
  // comes from the choice of edges, of which there are about twice as many.
  std::uint64_t const max = columns * rows;
  // Prepares the view anew on each call, so that nothing kept in a prepared view can make two
  // shares equal.
  auto data_of = [&](fs::path const& root) {
    auto prepared = prepare_view(root, HeadlessView{}, {}, {400, 300}, RenderBudgets{}, false);
    EXPECT_TRUE(prepared) << prepared.error().text();
    auto data = build_share_data(*prepared, "all", {400, 300}, max);
    EXPECT_TRUE(data) << data.error().text();
    return std::move(*data);
  };
  ShareData const a = data_of(forward);
  ASSERT_EQ(a.node_count, max);
  // One edge fewer than nodes in each row and each column: 599 × 500 + 499 × 600 = 598,900.
  std::uint64_t const in_scope = std::uint64_t{columns - 1} * rows + std::uint64_t{rows - 1} * columns;
  EXPECT_EQ(a.scope_edges, in_scope);
  EXPECT_EQ(a.edge_count, max);
  EXPECT_EQ(data_of(forward).edges, a.edges) << "the same share twice";
  // Compares the Base64 text, which covers the choice of edges, the order in which they are
  // written and which end comes first.
  EXPECT_EQ(data_of(reversed).edges, a.edges) << "the stored edge order changed the sample";

  // Per region of 60 × 50 nodes, the share of its edges kept (by the place
  // of the edge's first end, whose position is in the data).
  auto const pairs = words<std::uint32_t>(a.edges);
  auto const xy = words<float>(a.positions);
  // Ten regions across and ten down. The node at x = 130, y = 70 counts for region 70 / 50 × 10 +
  // 130 / 60 = 12. The float coordinates are whole numbers, so the conversion to integers loses
  // nothing.
  std::vector<std::uint64_t> kept(100, 0);
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    auto const x = static_cast<std::uint32_t>(xy[2 * pairs[i]]), y = static_cast<std::uint32_t>(xy[2 * pairs[i] + 1]);
    ++kept[(y / 50) * 10 + x / 60];
  }
  // 300,000 of 598,900 edges is about 0.501. A region starts about 6,000 edges, so roughly 3,005
  // are expected in each, and the limits below accept about 2,404 to 3,606. That leaves room for
  // chance and for the fewer edges at the rim, but not for a region that was emptied.
  double const expected = static_cast<double>(max) / static_cast<double>(in_scope);
  for (std::size_t region = 0; region < kept.size(); ++region) {
    double const edges_there = 2.0 * 60 * 50;  // about two edges start at each node
    double const fraction = static_cast<double>(kept[region]) / edges_there;
    EXPECT_GT(fraction, 0.8 * expected) << "region " << region;
    EXPECT_LT(fraction, 1.2 * expected) << "region " << region;
  }
}

TEST(ShareScriptSize, ABrowserSizedDataFileIsRefusedWithAMaxThatFits) {
  store::testing::ScratchDir dir;
  fs::path const root = build_grid(dir.path() / "grid", 80, 60, false);  // 4,800 nodes, 9,460 edges
  auto prepared = prepare_view(root, HeadlessView{}, {}, {400, 300}, RenderBudgets{}, false);
  ASSERT_TRUE(prepared) << prepared.error().text();
  // Builds and writes the share at another ceiling, to compare the estimates with real sizes.
  // After a failed build it returns 0, since an ASSERT cannot be used in a lambda that returns a
  // value.
  auto script_at = [&](std::uint64_t max) {
    auto data = build_share_data(*prepared, "all", {400, 300}, max);
    EXPECT_TRUE(data) << data.error().text();
    return data ? share_data_script(*data).size() : 0;
  };
  // At 4,800 all nodes fit and the edges alone are cut, while at 3,000 nodes are dropped too. The
  // estimate has to hold from both starting points.
  for (std::uint64_t const written : {std::uint64_t{4800}, std::uint64_t{3000}}) {
    SCOPED_TRACE(written);
    auto data = build_share_data(*prepared, "all", {400, 300}, written);
    ASSERT_TRUE(data) << data.error().text();
    std::uint64_t const bytes = share_data_script(*data).size();
    // The limit is inclusive: a file of exactly the permitted size is accepted.
    EXPECT_TRUE(check_share_script_size(*data, bytes, bytes));
    // What a smaller --max writes is known before it is written: the sizes
    // differ only in the subtitle's words and digits and the bounds' digits.
    for (std::uint64_t const max : {std::uint64_t{1}, std::uint64_t{17}, std::uint64_t{1200}, written / 2,
                                    written / 2 + 1, written - 1}) {
      SCOPED_TRACE(max);
      // Signed on both sides, because the estimate may be above or below the real size and an
      // unsigned difference would wrap around.
      auto const estimate = static_cast<std::int64_t>(share_script_bytes_at(*data, bytes, max));
      EXPECT_LE(std::abs(estimate - static_cast<std::int64_t>(script_at(max))), 128);
    }
    // Refused, the message names the largest --max within three quarters of
    // the limit and what that --max writes.
    std::uint64_t const limit = bytes / 2;
    auto refused = check_share_script_size(*data, bytes, limit);
    ASSERT_FALSE(refused);
    std::string const text = refused.error().text();
    EXPECT_TRUE(text.starts_with(fmt::format("this share's data.js would be {} MB, more than a browser can load (at "
                                             "most {} MB); write fewer nodes and edges with --max ",
                                             bytes / 1'000'000, limit / 1'000'000)))
        << text;
    EXPECT_TRUE(text.ends_with(" MB), or share a smaller scope (--scope view of a zoomed-in view, or an analysis "
                               "scope such as leiden/community=3)"))
        << text;
    // Reads the number after the first "--max ", six characters long; stoull stops at the first
    // character that is not a digit.
    std::uint64_t const suggested = std::stoull(text.substr(text.find("--max ") + 6));
    ASSERT_GT(suggested, 1u);
    ASSERT_LT(suggested, written);
    // Divided before it is multiplied, so the result may be a few bytes below the exact three
    // quarters. The 128 bytes of slack used below are the error allowed for the estimate.
    std::uint64_t const target = limit / 4 * 3;
    EXPECT_LE(script_at(suggested), target + 128);
    // Shows that the suggestion is the largest that fits: with one node more, the script reaches
    // the target, give or take the slack.
    EXPECT_GT(script_at(suggested + 1) + 128, target);
    // Megabytes in the message are whole millions of bytes, rounded down.
    EXPECT_NE(text.find(fmt::format("(about {} MB)", script_at(suggested) / 1'000'000)), std::string::npos) << text;
  }
}

// One directed graph stored in two orders, its nodes and its edges shuffled:
// every scope cut by --max shares the same nodes and edges, by ID.
TEST(ShareNodeSample, ADirectedGraphInTwoStoredOrdersGivesOneShare) {
  store::testing::ScratchDir dir;
  std::uint32_t const n = 400, side = 20;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // by ID number
  for (std::uint32_t k = 0; k < n; ++k) {
    // Three edges start or end at each node: a scattered one from the multiplication, one to the
    // next number, and one pointing back from the row after it. Direction matters in this test, so
    // the last one is deliberately stored the other way round.
    edges.emplace_back(k, (k * 7 + 3) % n);
    edges.emplace_back(k, (k + 1) % n);
    edges.emplace_back((k + side) % n, k);
  }
  auto build = [&](std::string const& name, std::uint32_t step) {
    // ID k stored at index (k × step + 11) mod n; the edges rotated.
    std::vector<std::uint32_t> at(n);
    // Both steps, 1 and 137, share no factor with 400, so each ID gets an index of its own; with a
    // common factor two IDs would collide and others would be missing. With step 137, ID 2 is
    // stored at 2 × 137 + 11 = 285, with step 1 at 13.
    for (std::uint32_t k = 0; k < n; ++k) at[k] = (k * step + 11) % n;
    testing::DrawFixture f;
    f.directed = true;
    f.ids.resize(n);
    f.party.resize(n);
    f.positions.resize(n);
    std::vector<std::uint32_t> community(n);
    for (std::uint32_t k = 0; k < n; ++k) {
      // Party, position and community all follow the ID number k and are merely stored at at[k],
      // so both bundles describe the same graph.
      f.ids[at[k]] = "v" + std::to_string(k);
      f.party[at[k]] = k % 2 == 0 ? "a" : "b";
      f.positions[at[k]] = {static_cast<float>(k % side), static_cast<float>(k / side)};
      community[at[k]] = k % 3;
    }
    // Where the edge list starts: 37 for step 1, and 137 × 37 mod 1200 = 269 for step 137.
    std::size_t const turn = step * 37 % edges.size();
    for (std::size_t i = 0; i < edges.size(); ++i) {
      auto const [s, t] = edges[(i + turn) % edges.size()];
      f.edges.emplace_back(at[s], at[t]);
    }
    fs::path const root = testing::build_draw_bundle(dir.path() / name, f);
    testing::store_partition(root, "leiden", community);
    return root;
  };
  fs::path const stored[] = {build("first", 1), build("second", 137)};
  HeadlessView half;  // the lower half of the grid
  // 200 px at 12 px per unit show about 16.7 units each way: columns 2 to 17 and rows 0 to 12,
  // some 208 nodes, well above the ceiling of 60.
  half.camera = AbsoluteCamera{{9.5, 4.5}, 12.0};
  struct Case {
    char const* scope;
    HeadlessView view;
    std::uint64_t max;
  } const cases[] = {{"all", {}, 100}, {"all", {}, 399}, {"view", half, 60}, {"leiden/community=1", {}, 50}};
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.scope) + " --max " + std::to_string(c.max));
    std::vector<std::string> nodes[2];
    std::vector<std::pair<std::string, std::string>> links[2];
    for (int k = 0; k < 2; ++k) {
      auto prepared = prepare_view(stored[k], c.view, {}, {200, 200}, RenderBudgets{}, false);
      ASSERT_TRUE(prepared) << prepared.error().text();
      auto data = build_share_data(*prepared, c.scope, {200, 200}, c.max);
      ASSERT_TRUE(data) << data.error().text();
      EXPECT_TRUE(data->sampled);
      EXPECT_EQ(data->node_count, c.max);
      // The fixture sets no labels, so these are the bare IDs. They are the common name for a node
      // in both bundles, as indices and places differ between the two.
      nodes[k] = data->labels;
      auto const pairs = words<std::uint32_t>(data->edges);
      // The first end is the source in a directed graph, and the pair is not put in order, so an
      // edge turned around would make the lists differ.
      for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
        links[k].emplace_back(data->labels.at(pairs[i]), data->labels.at(pairs[i + 1]));
      // The two shares may list their nodes and edges in different orders, as only the sets have
      // to agree.
      std::sort(nodes[k].begin(), nodes[k].end());
      std::sort(links[k].begin(), links[k].end());
    }
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(links[0], links[1]);
    // Two empty lists would be equal as well, so this makes sure that edges were compared at all.
    EXPECT_FALSE(links[0].empty());
  }
}

// Coloured by a number, the page's legend carries the render's colour bar
// and its end values; the size note says what a node's size stands for, and
// the legend of a scope counts the scope's nodes, not the dataset's.
TEST_F(LineBundle, TheLegendIsTheRendersWithItsBarAndSize) {
  // Community 1 is the nodes 3 to 6, two of each party, hence counts of 2 there against 5 in the
  // whole dataset. Colouring by a number gives a bar and no categories.
  struct Case {
    char const* what;
    char const* script;
    char const* scope;
    bool ramp;
    std::string size;
    std::vector<std::string> categories;
  } const cases[] = {
      {"by degree", "color degree\nsize degree\n", "all", true, "node size: degree, 3 to 18 px", {}},
      {"by category in one community", "color party\n", "leiden/community=1", false,
       "node size: the same for every node", {"a  2", "b  2"}},
      {"by category, the whole dataset", "color party\n", "all", false, "node size: the same for every node",
       {"a  5", "b  5"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto prepared = prepare({}, {100, 100}, c.script);
    auto data = build_share_data(prepared, c.scope, {100, 100}, 1000);
    ASSERT_TRUE(data) << data.error().text();
    // Built from the same prepared columns with the 24-row limit, so the expected bar comes from
    // the renderer's own rows and not from values copied into the test.
    auto const rows = render::build_legend_rows(prepared.columns.legend, prepared.columns.palette, 24);
    auto const found = std::find_if(rows.begin(), rows.end(),
                                    [](render::LegendRow const& r) { return std::holds_alternative<render::LegendRampRow>(r); });
    ASSERT_EQ(data->ramp.has_value(), c.ramp);
    // Both sides must agree on whether there is a bar, and the rows must hold one before it is
    // read below.
    ASSERT_EQ(found != rows.end(), c.ramp);
    if (c.ramp) {
      auto const& bar = std::get<render::LegendRampRow>(*found);
      EXPECT_EQ(data->ramp->low, bar.low_label);
      EXPECT_EQ(data->ramp->high, bar.high_label);
      ASSERT_EQ(data->ramp->stops.size(), bar.stops.size());
      EXPECT_EQ(data->ramp->stops.front(), svg_color(bar.stops.front()));
      std::string const script = share_data_script(*data);
      EXPECT_NE(script.find("\"ramp\":{\"high\":"), std::string::npos);
    }
    EXPECT_TRUE(data->size_note.starts_with(c.size)) << data->size_note;
    std::vector<std::string> labels;
    for (auto const& [label, color] : data->categories) labels.push_back(label);
    EXPECT_EQ(labels, c.categories);
  }
}

// The legend a picture draws as (swatch colour, row text) and the notes'
// texts, read from the SVG.
struct SvgLegend {
  std::vector<std::pair<std::string, std::string>> categories;
  std::vector<std::string> notes;
};

// Takes the legend out of the picture by the fixed position, radius and font sizes that the SVG
// writer gives its rows. Each pair holds the row's text first and its swatch colour second, the
// reverse of the order in which they are matched. Text stays escaped as it stands in the SVG, so
// names with & or < would not compare equal to the page's.
SvgLegend read_svg_legend(std::string const& svg) {
  SvgLegend legend;
  std::regex const swatch(
      R"re(<circle cx="33.80" cy="[0-9.]+" fill="(#[0-9a-f]{6})" r="5.00"/>\s*(?:<g>\s*<title>[^<]*</title>\s*)?<text [^>]*font-size="12.50"[^>]*>([^<]*)</text>)re");
  // The iterators keep pointers to both the pattern and the text, so the pattern must be a named
  // object that outlives the loop.
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), swatch); it != std::sregex_iterator(); ++it)
    legend.categories.emplace_back((*it)[2], (*it)[1]);
  std::regex const note(R"re(<text [^>]*font-size="11.00"[^>]*>([^<]*)</text>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), note); it != std::sregex_iterator(); ++it)
    legend.notes.push_back((*it)[1]);
  return legend;
}

// The picture of a view filtered to one community and the share of that
// community list the same legend rows, counted over the community, whichever
// order the node table stores the nodes in.
TEST(ShareLegend, ACommunityShareListsTheRendersRowsOfTheCommunity) {
  store::testing::ScratchDir dir;
  // (party, community): community 1 holds alpha 1, beta 3, gamma 2 of the
  // dataset's alpha 5, beta 4, gamma 3, delta 2.
  std::vector<std::pair<std::string, std::uint32_t>> const nodes = {
      {"alpha", 0}, {"alpha", 0}, {"alpha", 0}, {"alpha", 0}, {"beta", 0},  {"alpha", 1}, {"beta", 1},
      {"beta", 1},  {"beta", 1},  {"gamma", 1}, {"gamma", 1}, {"gamma", 2}, {"delta", 2}, {"delta", 2}};
  CanvasSize const canvas{1600, 1000};
  // The legend from the first storage order, with which the second is compared.
  std::optional<SvgLegend> first;
  for (bool const reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "stored in reverse" : "stored in order");
    testing::DrawFixture f;
    std::vector<std::uint32_t> communities;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      // The position comes from i and not from k, so a node keeps its place on the map whichever
      // way the table is stored.
      std::size_t const i = reversed ? nodes.size() - 1 - k : k;
      f.party.push_back(nodes[i].first);
      communities.push_back(nodes[i].second);
      f.positions.push_back({static_cast<float>(i), static_cast<float>(nodes[i].second)});
    }
    fs::path const root = testing::build_draw_bundle(dir.path() / (reversed ? "reversed" : "forward"), f);
    testing::store_partition(root, "leiden", communities);

    // The picture narrows the graph with a filter, the share below with its scope. These are two
    // different paths to the same four counts, and that is what the comparison is about.
    auto pictured = prepare_view(root, HeadlessView{}, "color party\nfilter analysis:leiden/community = 1", canvas,
                                 RenderBudgets{}, false, LegendLayout::Svg);
    ASSERT_TRUE(pictured) << pictured.error().text();
    std::string svg;
    auto written = write_svg(*pictured, canvas, {0, 0, 0}, true, [&](std::string_view bytes) -> core::Status {
      // write_svg hands over its output piece by piece; the default status returned here means
      // success and lets it continue.
      svg += bytes;
      return {};
    });
    ASSERT_TRUE(written) << written.error().text();
    SvgLegend const drawn = read_svg_legend(svg);

    auto shared = prepare_view(root, HeadlessView{}, "color party", canvas, RenderBudgets{}, false);
    ASSERT_TRUE(shared) << shared.error().text();
    auto data = build_share_data(*shared, "leiden/community=1", canvas, 1000);
    ASSERT_TRUE(data) << data.error().text();
    // As data.js carries them.
    std::string script = share_data_script(*data);
    // From the first { to the last }, which drops the assignment in front and the semicolon behind
    // and leaves JSON that can be parsed.
    script = script.substr(script.find('{'), script.rfind('}') - script.find('{') + 1);
    auto page = json::parse(script);
    ASSERT_TRUE(page) << page.error().display();
    SvgLegend on_page;
    auto const* legend = page->find("legend");
    ASSERT_NE(legend, nullptr);
    for (auto const& row : *legend->find("categories")->as_array())
      on_page.categories.emplace_back(*(*row.as_array())[0].as_string(), *(*row.as_array())[1].as_string());
    for (auto const& note : *legend->find("notes")->as_array()) on_page.notes.push_back(*note.as_string());

    std::vector<std::string> labels;
    for (auto const& [label, color] : drawn.categories) labels.push_back(label);
    // The number is the count within the community: alpha 1 and not 5. Delta has no node there and
    // must not get a row of zero.
    EXPECT_EQ(labels, (std::vector<std::string>{"alpha  1", "beta  3", "gamma  2"}));
    EXPECT_EQ(on_page.categories, drawn.categories);
    EXPECT_EQ(on_page.notes, drawn.notes);
    if (first) {
      EXPECT_EQ(drawn.categories, first->categories);
      EXPECT_EQ(drawn.notes, first->notes);
    } else {
      first = drawn;
    }
  }
}

// None of the three nested folders exists at first, so a test can tell whether they were made or
// taken away again. The base SetUp has to run as well, since it builds the bundle that is being
// shared.
struct WrittenBundle : LineBundle {
  fs::path out;
  void SetUp() override {
    LineBundle::SetUp();
    out = dir.path() / "deep" / "er" / "share";
  }
};

TEST_F(WrittenBundle, FilesCarryTheUmaskedModeAndReplaceOnlyTheirOwn) {
  fs::create_directories(out);
  std::ofstream(out / "notes.txt") << "keep";
  // A file with one of the share's own names, which has to be overwritten, beside one with a
  // foreign name, which has to survive.
  std::ofstream(out / "data.js") << "old";
  // A new file asks for mode 0666 and the umask clears bits from it: 0666 without 027 is 0640.
  // Each round replaces the files of the round before, so a mode carried over from the old file
  // would fail here.
  struct Case {
    mode_t umask;
    fs::perms mode;
  } const cases[] = {{022, fs::perms(0644)}, {027, fs::perms(0640)}, {0, fs::perms(0666)}};
  auto prepared = prepare();
  for (auto const& c : cases) {
    // The umask belongs to the whole process, so it is put back straight after the write and
    // before any ASSERT can leave the test.
    mode_t const before = ::umask(c.umask);
    auto summary = write_share_bundle(prepared, "all", {100, 100}, 4, out);
    ::umask(before);
    ASSERT_TRUE(summary) << summary.error().text();
    EXPECT_EQ(summary->nodes, 4u);
    EXPECT_EQ(summary->edges, 1u);
    EXPECT_TRUE(summary->sampled);
    for (char const* name : {"index.html", "viewer.js", "data.js"})
      EXPECT_EQ(fs::status(out / name).permissions(), c.mode) << name << " under umask " << c.umask;
  }
  EXPECT_EQ(slurp(out / "notes.txt"), "keep");
  EXPECT_EQ(slurp(out / "index.html"), share_index_html());
  EXPECT_EQ(slurp(out / "viewer.js"), share_viewer_js());
  EXPECT_TRUE(slurp(out / "data.js").starts_with("window.ORBEL_DATA = {"));
  std::vector<std::string> names;
  // A directory is listed in no particular order, hence the sort. Comparing the full list also
  // catches temporary files left behind.
  for (auto const& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data.js", "index.html", "notes.txt", "viewer.js"}));
}

// A share goes into a free place, an empty folder or an earlier share;
// a folder of other things only with --force.
TEST_F(WrittenBundle, AFolderOfOtherFilesIsRefusedUnlessForced) {
  fs::path const bundle = root;
  std::string const refusal =
      "Error: " + out.string() + " already exists. Choose another destination, or allow replacing it (--force)\n";
  fs::create_directories(out);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the command looks at the folder.
  std::ofstream(out / "notes.txt") << "keep";
  auto refused = testing::run({"share", bundle.string(), "--out", out.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with(refusal)) << refused.err;
  // The refusal comes before anything is written.
  EXPECT_FALSE(fs::exists(out / "index.html"));
  auto forced = testing::run({"share", bundle.string(), "--out", out.string(), "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(slurp(out / "notes.txt"), "keep");
  // Without the other file it is an earlier share, written over freely.
  fs::remove(out / "notes.txt");
  // Runs without --force: the folder now holds nothing but the three files of a share.
  auto again = testing::run({"share", bundle.string(), "--out", out.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  fs::path const empty = dir.path() / "empty";
  fs::create_directories(empty);
  auto into_empty = testing::run({"share", bundle.string(), "--out", empty.string()});
  ASSERT_EQ(into_empty.status, 0) << into_empty.err;
  // A file in the way is refused as well, even with --force, and kept.
  fs::path const file = dir.path() / "file";
  std::ofstream(file) << "x";
  // --force allows writing into a folder of other things but never turns a file into a folder, so
  // both rounds expect the same refusal.
  for (bool const force : {false, true}) {
    std::vector<std::string> words{"share", bundle.string(), "--out", file.string()};
    if (force) words.push_back("--force");
    auto onto_file = testing::run(words);
    EXPECT_EQ(onto_file.status, 1);
    EXPECT_TRUE(onto_file.err.starts_with("Error: --out " + file.string() + " is a file, not a folder; this command "
                                          "writes a folder there and never replaces a file, even with --force"))
        << onto_file.err;
    EXPECT_EQ(slurp(file), "x");
  }
}

// A write that fails half-way (here at the file-size limit, after the first
// file) takes away the folders it made; in an existing folder, the files.
TEST_F(WrittenBundle, AFailedWriteLeavesNoHalfFolder) {
  // The precondition of the limit below: index.html fits under it and viewer.js does not, so the
  // write fails after one file has succeeded.
  ASSERT_GT(share_viewer_js().size(), share_index_html().size());
  auto prepared = prepare();
  fs::path const existing = dir.path() / "existing";
  fs::create_directories(existing);
  std::ofstream(existing / "index.html") << "earlier";
  testing::FileSizeLimit limit(share_index_html().size() + 1);
  auto fresh = write_share_bundle(prepared, "all", {100, 100}, 4, out);
  // This folder existed before, so the folder itself must stay and only the files of the failed
  // share may go.
  auto into_existing = write_share_bundle(prepared, "all", {100, 100}, 4, existing);
  // Lifted before the checks, so that just the two writes run under the limit.
  limit.lift();
  EXPECT_FALSE(fresh);
  // The topmost of the three folders is checked, as removing the innermost one alone would leave
  // the others behind.
  EXPECT_FALSE(fs::exists(dir.path() / "deep")) << "the folders made for --out stay";
  EXPECT_FALSE(into_existing);
  std::vector<std::string> names;
  for (auto const& entry : fs::directory_iterator(existing)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"index.html"});
}

TEST_F(WrittenBundle, TheCommandChecksItsNumbersAndPrintsItsSummary) {
  fs::path const bundle = root;
  // The numbers are checked before the destination is touched, so the folder must still be absent
  // after each refusal.
  struct Refused {
    std::vector<std::string> extra;
    std::string message;
  } const refused[] = {
      {{"--max", "0"}, "--max must be at least 1"},
      {{"--width", "0"}, "--width and --height must be at least 1"},
      {{"--height", "0"}, "--width and --height must be at least 1"},
  };
  for (auto const& r : refused) {
    std::vector<std::string> words{"share", bundle.string(), "--out", out.string()};
    words.insert(words.end(), r.extra.begin(), r.extra.end());
    auto ran = testing::run(words);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(r.message), std::string::npos) << ran.err;
    EXPECT_FALSE(fs::exists(out));
  }
  auto ran = testing::run({"share", bundle.string(), "--out", out.string(), "--scope", "all", "--max", "4"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The summary goes to the error stream. The time it took varies, so the text before it and the
  // text after it are checked apart.
  std::string const prefix = "wrote " + out.string() + " (4 nodes, 1 edge, sampled) in ";
  EXPECT_TRUE(ran.err.starts_with(prefix)) << ran.err;
  EXPECT_TRUE(ran.err.ends_with("s; open " + (out / "index.html").string() + "\n")) << ran.err;

  // An analysis scope cut by the ceiling says so, with its own node count.
  auto community = testing::run(
      {"share", bundle.string(), "--out", out.string(), "--scope", "leiden/community=1", "--max", "2"});
  ASSERT_EQ(community.status, 0) << community.err;
  EXPECT_TRUE(community.err.starts_with("wrote " + out.string() + " (2 nodes, ")) << community.err;
  EXPECT_NE(community.err.find(", sampled from the scope's 4 nodes) in "), std::string::npos) << community.err;
  EXPECT_NE(slurp(out / "data.js").find("(uniform sample of the scope's 4 nodes)"), std::string::npos);

  // A ceiling the nodes fit under but their edges do not: the line says so.
  testing::DrawFixture full;
  // Five nodes, each joined to all the others, have 5 × 4 / 2 = 10 edges. With --max 5 the nodes
  // just fit and half of the edges are dropped.
  for (std::uint32_t i = 0; i < 5; ++i) {
    full.party.push_back("a");
    full.positions.push_back({static_cast<float>(i), static_cast<float>(i * i)});
    for (std::uint32_t j = i + 1; j < 5; ++j) full.edges.emplace_back(i, j);
  }
  fs::path const dense = testing::build_draw_bundle(dir.path() / "dense", full);
  auto cut = testing::run({"share", dense.string(), "--out", out.string(), "--scope", "all", "--max", "5"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_TRUE(cut.err.starts_with("wrote " + out.string() +
                                  " (5 nodes, 5 edges, a uniform sample of 5 of 10 edges (--max)) in "))
      << cut.err;
  EXPECT_NE(slurp(out / "data.js").find("5 of 5 nodes, 5 edges, a uniform sample of 5 of 10 edges (--max)"),
            std::string::npos);

  // The defaults leave this small graph whole, so the summary mentions no sample. The folder holds
  // the earlier share by now, so no --force is needed.
  auto whole = testing::run({"share", bundle.string(), "--out", out.string()});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_NE(whole.err.find("(10 nodes, 9 edges) in "), std::string::npos) << whole.err;

  fs::path const script = dir.path() / "look.orbs";
  // One interactive command and one that changes the view: the first is skipped and reported,
  // while the zoom is not counted among the skipped.
  std::ofstream(script) << "select n0\nzoom 2\n";
  auto scripted = testing::run({"share", bundle.string(), "--out", out.string(), "--script", script.string()});
  ASSERT_EQ(scripted.status, 0) << scripted.err;
  EXPECT_TRUE(scripted.err.starts_with("skipped 1 interactive command(s): select n0\nwrote ")) << scripted.err;
  auto unreadable =
      testing::run({"share", bundle.string(), "--out", out.string(), "--script", (dir.path() / "none").string()});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find((dir.path() / "none").string()), std::string::npos) << unreadable.err;

  auto bad_scope = testing::run({"share", bundle.string(), "--out", out.string(), "--scope", "leiden/community=7"});
  EXPECT_EQ(bad_scope.status, 1);
  EXPECT_NE(bad_scope.err.find("the scope holds no nodes"), std::string::npos) << bad_scope.err;
}

// node evaluates data.js in a fresh context and decodes its arrays with the
// viewer's own functions.
TEST_F(WrittenBundle, NodeReadsTheWrittenDataWithTheViewer) {
  // The shell's exit status tells whether node is on the path; its output is thrown away.
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  HeadlessView view;
  // A size that shows up in the decoded text as 5 for each of the four nodes.
  view.style.base_node_px = 5.0f;
  auto prepared = prepare(view);
  for (char const* scope : {"all", "view"}) {
    SCOPED_TRACE(scope);
    auto summary = write_share_bundle(prepared, scope, {100, 100}, 4, out);
    ASSERT_TRUE(summary) << summary.error().text();
    auto text = test::run_peer("node", "cli", "share_data.cjs", out.string());
    ASSERT_TRUE(text) << "the node peer failed";
    std::string const id = prepared.scene.dataset->manifest().dataset_id.substr(0, 12);
    if (std::string_view(scope) == "all") {
      // The seeded sample keeps nodes 2, 3, 4, 8; the one edge among them is
      // the self-loop 2→2: places 0 → 0.
      EXPECT_EQ(*text, "count 4\npositions 2,0,3,0,4,0,8,0\ncolors 16\nsizes 5,5,5,5\nedges 0,0\n"
                       "subtitle 4 of 10 nodes, 1 edge (uniform sample) · scope: all · dataset " +
                           id + "\ncamera null\n");
    } else {
      EXPECT_TRUE(text->starts_with("count 4\n")) << *text;
      // The fitted view is centred on the nodes, halfway between x = 0 and x = 9. The span that
      // follows is left open here.
      EXPECT_NE(text->find("\ncamera 4.5,0,"), std::string::npos) << *text;
    }
  }
}

// One written bundle opened in headless chromium with software WebGL: the
// panel shows the data's texts as text, and the viewer starts without error.
TEST(ShareBrowser, ChromiumShowsThePanelAsText) {
  std::string chromium;
  // The last candidate that exists wins; it makes no difference which of the two it is.
  for (char const* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (fs::exists(candidate)) chromium = candidate;
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
  store::testing::ScratchDir dir;
  testing::DrawFixture f;
  // Markup in the title, the legend and a label. If the page inserted any of them as HTML, the
  // browser would build elements from them and the dumped page would look different.
  f.name = "<b>bold</b> & co";
  f.party = {"<b>", "x", "x"};
  f.label = {"<b>hi</b>", "", "z"};
  f.edges = {{0, 1}, {1, 2}};
  f.positions = {{0, 0}, {1, 0}, {0, 1}};
  fs::path const root = testing::build_draw_bundle(dir.path() / "b", f);
  // Coloured by category, the legend lists the categories; by a number, it
  // draws the render's colour bar with its end values.
  struct Case {
    char const* script;
    std::vector<std::string> present;
  } const cases[] = {
      {"color party", {"<h1>&lt;b&gt;bold&lt;/b&gt; &amp; co</h1>", "</span>&lt;b&gt; ", "node size: the same"}},
      {"color degree\nsize degree", {"class=\"ramp\" style=\"background: linear-gradient(to right, rgb(",
                                      "node size: degree, 3 to 18 px"}},
  };
  int k = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.script);
    auto prepared = prepare_view(root, HeadlessView{}, c.script, {400, 300}, RenderBudgets{}, false);
    ASSERT_TRUE(prepared) << prepared.error().text();
    fs::path const out = dir.path() / ("share" + std::to_string(++k));
    auto data = build_share_data(*prepared, "all", {400, 300}, 1000);
    ASSERT_TRUE(data);
    std::vector<std::string> present = c.present;
    // The end values are taken from the data itself, so the check does not depend on how the
    // numbers are formatted.
    if (data->ramp) present.push_back("<span>" + data->ramp->low + "</span><span>" + data->ramp->high + "</span>");
    ASSERT_TRUE(write_share_bundle(*prepared, "all", {400, 300}, 1000, out));
    // Bounded by timeout(1): a browser that hangs fails the test instead of stalling the run.
    auto ran = test::run_program({"/usr/bin/timeout", "300", chromium, "--headless", "--no-sandbox",
                                  "--disable-gpu-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                                  "--disable-dev-shm-usage", "--user-data-dir=" + (dir.path() / "profile").string(),
                                  "--virtual-time-budget=3000", "--enable-logging=stderr", "--v=0", "--dump-dom",
                                  "file://" + (out / "index.html").string()});
    ASSERT_TRUE(ran) << "chromium did not start";
    ASSERT_EQ(ran->status, 0) << ran->err;
    std::string const& dom = ran->out;
    // The viewer sets this attribute itself, so finding it shows that the script ran and got as
    // far as being ready.
    EXPECT_NE(dom.find("data-viewer=\"ready\""), std::string::npos) << dom << ran->err;
    for (auto const& text : present) EXPECT_NE(dom.find(text), std::string::npos) << text << "\n" << dom;
    // In the dumped page, text has its < written as &lt;, so a raw "<b>bold" could only come from
    // a real element.
    EXPECT_EQ(dom.find("<b>bold"), std::string::npos) << dom;
    EXPECT_EQ(ran->err.find("Uncaught"), std::string::npos) << ran->err;
  }
}

// A viewer's actions on one share in headless chromium, driven over the
// DevTools protocol by tests/cli/peers/share_page.py: mouse, touch, keys with
// and without Ctrl, resize and pixel-ratio change in place, a shrink below
// the panel's small size, a lost context, no WebGL2, JavaScript off, a
// missing viewer.js and a missing or cut data.js, at three page sizes,
// over file:// and a loopback server, with hostile names. Every line the
// driver prints is one action at one size; "fails" is a fault. The
// screenshots it takes go with the scratch folder, or stay in the folder
// ORBEL_SHARE_PAGE_KEEP names, for a person to look at.
TEST(ShareBrowser, AViewerDrivesThePageAtThreeSizes) {
  std::string chromium;
  for (char const* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (fs::exists(candidate)) chromium = candidate;
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
  store::testing::ScratchDir scratch;
  // With the variable set, the work goes to the named folder, which outlives the test; otherwise
  // it is removed together with the scratch folder.
  fs::path const work = std::getenv("ORBEL_SHARE_PAGE_KEEP") ? fs::path(std::getenv("ORBEL_SHARE_PAGE_KEEP"))
                                                             : scratch.path();
  fs::create_directories(work);
  testing::DrawFixture f;
  f.name = "</title><script>alert('title')</script> &amp; \u202Eright-to-left\u200F";
  std::uint32_t const columns = 24, rows = 12;
  for (std::uint32_t i = 0; i < columns * rows; ++i) {
    // Three kinds of category: active markup, text that looks already escaped and must be shown
    // literally with its &lt;, and a plain name to compare with.
    f.party.push_back(i % 3 == 0 ? "<img src=x onerror=alert('legend')>" : i % 3 == 1 ? "&lt;b&gt;" : "plain");
    f.positions.push_back({static_cast<float>(i % columns), static_cast<float>(i / columns)});
    f.label.push_back("node " + std::to_string(i));
    if (i % columns + 1 < columns) f.edges.emplace_back(i, i + 1);
    if (i + columns < columns * rows) f.edges.emplace_back(i, i + columns);
  }
  f.label[0] = "<script>alert('label')</script>";
  // Hebrew letters and a direction mark after the markup, so that one name covers both injected
  // HTML and right-to-left text.
  f.label[1] = "<img src=x onerror=alert('tip')> \u05E9\u05DC\u05D5\u05DD \u200F";
  // The last node, alone at the right edge, carries a 10 kB name.
  f.party.push_back("plain");
  // At x = 28 and y = 6, four units beyond where the next column would be, and without any edge,
  // so it can be pointed at without meeting a neighbour.
  f.positions.push_back({static_cast<float>(columns + 4), static_cast<float>(rows / 2)});
  std::string long_name;
  while (long_name.size() < 10'000) long_name += "a-long-name-" + std::to_string(long_name.size()) + " ";
  f.label.push_back(long_name);
  fs::path const root = testing::build_draw_bundle(work / "bundle", f);
  auto prepared = prepare_view(root, HeadlessView{}, "color party", {1600, 1000}, RenderBudgets{}, false);
  ASSERT_TRUE(prepared) << prepared.error().text();
  fs::path const shares = work / "shares";
  fs::path const share = shares / "a share <&> name";
  // 289 nodes and 540 edges both stay below 1000, so this share is complete.
  ASSERT_TRUE(write_share_bundle(*prepared, "view", {1600, 1000}, 1000, share));
  // The broken copies: data.js missing, and cut in half; viewer.js missing.
  fs::path const missing = shares / "missing", cut = shares / "cut", no_viewer = shares / "no-viewer";
  for (auto const& folder : {missing, cut}) {
    fs::create_directories(folder);
    for (char const* name : {"index.html", "viewer.js"}) fs::copy_file(share / name, folder / name);
  }
  fs::create_directories(no_viewer);
  for (char const* name : {"index.html", "data.js"}) fs::copy_file(share / name, no_viewer / name);
  std::string const data = slurp(share / "data.js");
  // Half of the file ends inside the object. A script with a syntax error does not run at all, so
  // the page finds no data, as if the file were missing.
  std::ofstream(cut / "data.js") << data.substr(0, data.size() / 2);

  // The driver takes its settings as one JSON text: the browser, the folders to work in, the good
  // share and the three broken ones.
  json::Writer config(json::Layout::Compact);
  config.begin_object();
  config.key("broken");
  config.begin_object();
  config.key("data-cut");
  config.string(cut.string());
  config.key("data-missing");
  config.string(missing.string());
  config.key("viewer-missing");
  config.string(no_viewer.string());
  config.end_object();
  config.key("chromium");
  config.string(chromium);
  config.key("profile");
  config.string((work / "profile").string());
  config.key("share");
  config.string(share.string());
  config.key("shots");
  config.string((work / "shots").string());
  config.end_object();
  auto config_text = config.finish();
  ASSERT_TRUE(config_text);
  auto out = test::run_peer(test::kPython, "cli", "share_page.py", *config_text);
  ASSERT_TRUE(out) << "the page driver failed";
  // Printed even when all is well, so that the log shows which actions were run.
  std::cout << *out;
  std::istringstream lines(*out);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_TRUE(line.find(" works") != std::string::npos || line.find(" words") != std::string::npos) << line;
  // 24 viewer actions plus the 5 pages that cannot draw, at three sizes, over
  // file:// and http (which also checks the requests).
  EXPECT_EQ(count, 2 * 3 * (24 + 5) + 3);
}

}  // namespace
}  // namespace orbel::cli::headless
