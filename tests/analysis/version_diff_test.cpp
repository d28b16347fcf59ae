// The comparison of two revisions: matching by external ID, pair sets and
// kept edges, the mover lists, stored communities and statistics, and the
// pandas / scikit-learn peers on exported revisions.

#include "analysis/version_diff.hpp"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "analysis/partition_nmi.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "python_peer.hpp"
#include "result_fixture.hpp"
#include "timed_bundle.hpp"

namespace orbel::analysis {
namespace {

using store::testing::SmallGraph;
using testing::cliques;

// A chain of `n` nodes named n<first>..., edge i -> i+1, plus an edge from
// every node to node 0 for the first `hub` nodes (so in-degrees differ).
SmallGraph chain(std::uint32_t n, std::uint32_t first = 0, std::uint32_t hub = 0) {
  SmallGraph g;
  for (std::uint32_t v = 0; v < n; ++v) g.nodes.push_back("n" + std::to_string(first + v));
  // The bound is v + 1 < n rather than v < n - 1 because n is unsigned: for n = 0 the subtraction
  // would wrap to a huge value and the loop would run on.
  for (std::uint32_t v = 0; v + 1 < n; ++v) g.edges.emplace_back(v, v + 1);
  // Starting at 1 spares node 0 a self-loop, so it gains hub - 1 incoming edges, and a hub of 0 or
  // 1 adds none. No chain edge ends at node 0, so these edges are its whole in-degree.
  for (std::uint32_t v = 1; v < hub; ++v) g.edges.emplace_back(v, 0);
  return g;
}

class VersionDiffTest : public testing::RegistryRunTest {};

// Passing one handle as both revisions fixes the no-change answer for each part of the result:
// counts, kept edges, movers, communities and statistics.
TEST_F(VersionDiffTest, RevisionAgainstItself) {
  auto ds = open(cliques(3, 20));
  ASSERT_TRUE(ds);
  ASSERT_TRUE(run(*ds, "leiden"));
  ASSERT_TRUE(run(*ds, "clustering"));
  auto d = diff_versions(*ds, *ds, nullptr);
  ASSERT_TRUE(d) << d.error().display();
  // The older count comes first and the newer second; three cliques of 20 nodes make 60.
  EXPECT_EQ(d->nodes, std::make_pair(std::uint64_t{60}, std::uint64_t{60}));
  EXPECT_EQ(d->nodes_added + d->nodes_removed + d->pairs_added + d->pairs_removed, 0u);
  // edge_pairs counts distinct pairs while edge_count counts rows, so the two agree here because
  // no pair of the cliques is written twice.
  EXPECT_EQ(d->edge_pairs.first, ds->edge_count());
  EXPECT_EQ(bitset_count(d->kept_edges), ds->edge_count());
  // Nothing moved: no node is listed rising or falling.
  EXPECT_TRUE(d->rising.empty());
  EXPECT_TRUE(d->falling.empty());
  ASSERT_TRUE(d->communities);
  EXPECT_EQ(d->communities->community_nmi, 1.0);
  EXPECT_EQ(d->communities->older_top, (std::vector<std::uint32_t>{0, 1, 2}));
  // The 16 cells read as a flattened 4 x 4 table, one row and one column more than the three top
  // communities. The diagonal holds 20 + 20 + 20 = 60, which is every node, so the extra row and
  // column stay zero.
  EXPECT_EQ(d->communities->contingency,
            (std::vector<std::uint64_t>{20, 0, 0, 0, 0, 20, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0}));
  ASSERT_FALSE(d->stats.empty());
  // Leiden ran first and yet comes last, so the statistics do not follow the order of the runs.
  EXPECT_EQ(d->stats.back().stat.substr(0, 7), "leiden/");
  EXPECT_EQ(d->stats.front().stat.substr(0, 11), "clustering/");
  for (auto const& s : d->stats) {
    // NaN compares unequal even to itself, so a statistic without a number would fail the equality
    // check although both sides agree.
    if (std::isnan(s.older)) continue;
    EXPECT_EQ(s.older, s.newer) << s.stat;
  }
}

// The first half shares no ID between the revisions, so nothing can be matched. The second half
// matches all nodes and changes the in-degree of one.
TEST_F(VersionDiffTest, DisjointIdsAndMoverCounts) {
  auto a = open(cliques(2, 5, 0), "a");
  auto b = open(cliques(2, 6, 100), "b");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(run(*a, "leiden") && run(*b, "leiden"));
  auto d = diff_versions(*a, *b, nullptr);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->nodes_added, 12u);
  EXPECT_EQ(d->nodes_removed, 10u);
  // A pair whose endpoints have no match cannot exist in the other revision, so each newer pair
  // counts as added and, below, each older pair as removed.
  EXPECT_EQ(d->pairs_added, d->edge_pairs.second);
  EXPECT_EQ(d->pairs_removed, d->edge_pairs.first);
  EXPECT_EQ(bitset_count(d->kept_edges), 0u);
  EXPECT_TRUE(d->rising.empty() && d->falling.empty());
  ASSERT_TRUE(d->communities);
  // With no matched node there is nothing to disagree about: the score is then 1.0, not NaN or a
  // missing value, and the table beneath it is all zero.
  EXPECT_EQ(d->communities->community_nmi, 1.0);
  for (auto cell : d->communities->contingency) EXPECT_EQ(cell, 0u);

  // Only nodes whose in-degree changed move: rising ones up in z (largest
  // first), falling ones down (most negative first), at most 25 each.
  for (std::uint32_t matched : {20u, 30u, 80u}) {
    // Both chains use the same names, so all nodes match. The newer one adds edges into node 0
    // alone, which lifts its in-degree from 0 to matched / 2 - 1: 9, 14 and 39 for the three
    // sizes.
    auto older = open(chain(matched, 0, 0), "older" + std::to_string(matched));
    auto newer = open(chain(matched, 0, matched / 2), "newer" + std::to_string(matched));
    ASSERT_TRUE(older && newer);
    auto m = diff_versions(*older, *newer, nullptr);
    ASSERT_TRUE(m);
    ASSERT_FALSE(m->rising.empty());
    EXPECT_LE(m->rising.size(), 25u);
    EXPECT_LE(m->falling.size(), 25u);
    EXPECT_EQ(m->rising.front().node, 0u);
    EXPECT_EQ(m->rising.front().in_now, matched / 2 - 1);
    for (auto const& c : m->rising) {
      EXPECT_GT(c.dz, 0.0);
      // A shift in z is not enough to be listed. For 20 nodes the mean in-degree goes from 19/20 =
      // 0.95 to 28/20 = 1.4, so the z of each node moves, although 19 of them keep their in-degree
      // and must stay out of both lists.
      EXPECT_NE(c.in_before, c.in_now);
    }
    for (auto const& c : m->falling) {
      EXPECT_LT(c.dz, 0.0);
      EXPECT_NE(c.in_before, c.in_now);
    }
    for (std::size_t i = 1; i < m->rising.size(); ++i) EXPECT_GE(m->rising[i - 1].dz, m->rising[i].dz);
    for (std::size_t i = 1; i < m->falling.size(); ++i) EXPECT_LE(m->falling[i - 1].dz, m->falling[i].dz);
  }
}

TEST_F(VersionDiffTest, PairsDirectionAndParallelEdges) {
  SmallGraph older, newer;
  older.nodes = {"a", "b", "c"};
  older.edges = {{0, 1}, {1, 2}};
  // The shared nodes stand in another order, so row indices mean different nodes in the two
  // revisions: (0, 1) is a->b in the older and c->b in the newer. Comparing indices instead of IDs
  // would keep an edge that is not there.
  newer.nodes = {"c", "b", "a", "d"};
  newer.edges = {{1, 2}, {0, 1}, {0, 1}, {2, 0}, {3, 2}};  // b->a reversed, c->b twice, a->c new, d->a unmatched
  auto o = open(older, "o");
  auto n = open(newer, "n");
  ASSERT_TRUE(o && n);
  auto d = diff_versions(*o, *n, nullptr);
  ASSERT_TRUE(d);
  // One bit per edge row of the newer revision, packed in 64-bit words: five rows fit in one word,
  // and none of them is kept.
  EXPECT_EQ(d->kept_edges.words, (std::vector<std::uint64_t>{0}));
  // The newer revision has five rows but four distinct pairs, since c->b is written twice. None of
  // the four is in the older one, so all count as added, d->a with its unmatched end among them.
  EXPECT_EQ(d->edge_pairs, std::make_pair(std::uint64_t{2}, std::uint64_t{4}));
  EXPECT_EQ(d->pairs_added, 4u);
  EXPECT_EQ(d->pairs_removed, 2u);
  EXPECT_EQ(d->nodes_added, 1u);
  // No community result was computed for either revision, so the community part is absent rather
  // than empty.
  EXPECT_FALSE(d->communities);

  SmallGraph same = older;
  // The rows are a->b twice, b->c and b->a. Both parallel rows set their bits, giving 0b0111,
  // while the reversed row 3 stays clear and is the single added pair.
  same.edges = {{0, 1}, {0, 1}, {1, 2}, {1, 0}};
  auto s = open(same, "s");
  ASSERT_TRUE(s);
  d = diff_versions(*o, *s, nullptr);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->kept_edges.words, (std::vector<std::uint64_t>{0b0111}));
  EXPECT_EQ(d->pairs_added, 1u);
  EXPECT_EQ(d->pairs_removed, 0u);

  // The flag is already set when the call starts, so the comparison has to notice it and return an
  // error instead of a result.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(diff_versions(*o, *s, &cancel).error().display(), "cancelled");
}

// Results stored under the right name can still be unfit for a comparison. Each step here keeps
// the name `leiden` and its column `community` and spoils one property, and the diff must leave
// the communities out without failing.
TEST_F(VersionDiffTest, UnusableCommunitiesAndIdTypes) {
  auto a = open(cliques(2, 5), "a");
  auto b = open(cliques(2, 5), "b");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(run(*a, "leiden"));
  EXPECT_FALSE(diff_versions(*a, *b, nullptr)->communities);  // in one revision only
  auto floats = new_analysis_result("leiden", "test", "none");
  floats.meta.dataset_id = b->manifest().dataset_id;
  // The ten values match the 2 x 5 nodes, so length and entity are right and the floating-point
  // type is what makes the column unusable.
  add_result_column(floats, "community", ColumnEntity::Node, column_kind::Partition{1, 0}, "floats",
                    ColumnValues(std::vector<double>(10, 0.0)));
  ASSERT_TRUE(save_result(*b, floats));
  EXPECT_FALSE(diff_versions(*a, *b, nullptr)->communities);
  // An edge column under the name.
  auto edges = new_analysis_result("leiden", "test", "none");
  edges.meta.dataset_id = b->manifest().dataset_id;
  // Here the values are unsigned integers as labels should be, and the column has one value per
  // edge, so the entity alone rules it out.
  add_result_column(edges, "community", ColumnEntity::Edge, column_kind::Partition{1, 0}, "per edge",
                    ColumnValues(std::vector<std::uint32_t>(b->edge_count(), 0)));
  ASSERT_TRUE(save_result(*b, edges));
  EXPECT_FALSE(diff_versions(*a, *b, nullptr)->communities);

  // Text IDs against integer IDs: "7" matches 7, "x" matches nothing.
  testing::TimedGraph ints;
  ints.timed = false;
  // The negative ID checks that integers are matched by their signed decimal text: -2 pairs up
  // with "-2".
  ints.nodes = {std::int64_t{7}, std::int64_t{-2}, std::int64_t{9}};
  ints.edges = {{0, 1, 0, {}}, {1, 2, 0, {}}};
  auto older = testing::build_timed(path("ints"), ints);
  SmallGraph texts;
  texts.nodes = {"x", "7", "-2"};
  // Row 0 is 7->-2, which the integer revision has too; row 1 is x->7, whose source has no match.
  // Hence bit 0 alone is set, x counts as added and 9 as removed.
  texts.edges = {{1, 2}, {0, 1}};
  auto newer = open(texts, "texts");
  ASSERT_TRUE(older && newer);
  auto d = diff_versions(*older, *newer, nullptr);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->nodes_added, 1u);
  EXPECT_EQ(d->nodes_removed, 1u);
  EXPECT_EQ(d->kept_edges.words, (std::vector<std::uint64_t>{0b01}));
}

TEST_F(VersionDiffTest, UndirectedRevisionsCompareUnorderedPairsAndDegreesAsNetworkxPeer) {
  if (!testing::python_module_available("networkx")) GTEST_SKIP() << "python3-networkx is missing";
  // Karate club, then the same edges written with the two columns swapped,
  // some dropped and a few added (one pair twice, once each way). networkx's
  // Graph gives the pair sets, its MultiGraph the degrees that rows count.
  std::string const script = R"PY(
import networkx as nx
old = [(u, v) for u, v in nx.karate_club_graph().edges()]
new = [(v, u) for i, (u, v) in enumerate(old) if i % 9 != 4] + [(5, 33), (33, 5), (2, 24), (11, 30)]
print(" ".join(f"{u}-{v}" for u, v in old))
print(" ".join(f"{u}-{v}" for u, v in new))
go, gn = nx.Graph(old), nx.Graph(new)
eo = {frozenset(e) for e in go.edges()}; en = {frozenset(e) for e in gn.edges()}
print(len(eo), len(en), len(en - eo), len(eo - en))
def z(edges):
    g = nx.MultiGraph(); g.add_nodes_from(range(34)); g.add_edges_from(edges)
    d = [g.degree(v) for v in range(34)]
    mean = sum(d) / 34; sd = max((sum((x - mean) ** 2 for x in d) / 34) ** 0.5, 1e-12)
    return d, [(x - mean) / sd for x in d]
do, zo = z(old); dn, zn = z(new)
for v in range(34): print(v, repr(zn[v] - zo[v]), do[v], dn[v])
)PY";
  // The script builds its own graph, so the graph handed over is a one-node filler. Its output has
  // two lines of edges, one line of four counts and 34 node rows, and has to be read in that
  // order.
  auto const out = testing::run_python_peer(script, testing::make_graph(1, {}), "diff-undirected-peer");
  std::istringstream lines(out);
  // Each call takes the next line from the shared stream, so the first call must be the one for
  // the older edges and the second for the newer.
  auto read_edges = [&] {
    std::string line, pair;
    std::getline(lines, line);
    std::istringstream pairs(line);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    while (pairs >> pair) {
      auto const dash = pair.find('-');
      edges.emplace_back(std::stoul(pair.substr(0, dash)), std::stoul(pair.substr(dash + 1)));
    }
    return edges;
  };
  SmallGraph older, swapped, newer;
  // The ID of a node is its row number as text, which lets the node numbers printed by networkx be
  // used directly as row indices below.
  for (std::uint32_t v = 0; v < 34; ++v) older.nodes.push_back(std::to_string(v));
  older.directed = swapped.directed = newer.directed = false;
  swapped.nodes = newer.nodes = older.nodes;
  older.edges = read_edges();
  newer.edges = read_edges();
  ASSERT_EQ(older.edges.size(), 78u) << out;
  for (auto [u, v] : older.edges) swapped.edges.emplace_back(v, u);
  auto o = open(older, "karate");
  auto s = open(swapped, "karate-swapped");
  auto n = open(newer, "karate-edited");
  ASSERT_TRUE(o && s && n);

  // The same graph with its columns swapped is no change at all.
  auto same = diff_versions(*o, *s, nullptr);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->undirected);
  EXPECT_EQ(same->edge_pairs, std::make_pair(std::uint64_t{78}, std::uint64_t{78}));
  EXPECT_EQ(same->pairs_added + same->pairs_removed, 0u);
  // All 78 rows are kept although each is stored the other way round, because an undirected pair
  // has no first and second end.
  EXPECT_EQ(bitset_count(same->kept_edges), 78u);
  EXPECT_TRUE(same->rising.empty() && same->falling.empty()) << "no node's degree changed";

  auto d = diff_versions(*o, *n, nullptr);
  ASSERT_TRUE(d);
  std::uint64_t pairs_old, pairs_new, added, removed;
  lines >> pairs_old >> pairs_new >> added >> removed;
  ASSERT_TRUE(lines) << out;
  EXPECT_EQ(d->edge_pairs, std::make_pair(pairs_old, pairs_new));
  EXPECT_EQ(d->pairs_added, added);
  EXPECT_EQ(d->pairs_removed, removed);
  // Both lists go into one map, which works as an exact check only while neither list is cut at
  // 25. Nine of the 78 edges are dropped and the added ones touch six nodes, so at most 9 x 2 + 6
  // = 24 nodes change.
  std::map<std::uint32_t, NodeChange> ours;
  for (auto const* list : {&d->rising, &d->falling})
    for (auto const& c : *list) ours[c.node] = c;
  // Every node whose degree changed is listed with networkx's figures; the
  // others are not.
  std::size_t changed = 0;
  for (std::uint32_t k = 0; k < 34; ++k) {
    std::uint32_t v = 0;
    double dz = 0;
    std::uint64_t before = 0, now = 0;
    lines >> v >> dz >> before >> now;
    ASSERT_TRUE(lines) << out;
    // The z of such a node still moves when the mean changes, so its printed shift may differ from
    // zero; the equal degrees are what keep it out.
    if (before == now) {
      EXPECT_EQ(ours.count(v), 0u) << v;
      continue;
    }
    ++changed;
    ASSERT_EQ(ours.count(v), 1u) << v;
    EXPECT_NEAR(ours[v].dz, dz, 1e-9) << v;
    // For undirected revisions these fields hold the full degree. The pair 5-33, written once each
    // way, adds two to the degree of both nodes but one to the pair set.
    EXPECT_EQ(ours[v].in_before, before) << v;
    EXPECT_EQ(ours[v].in_now, now) << v;
  }
  // Together with the checks per node this rules out extra entries, and the next line makes sure
  // that the comparison was not made over nothing.
  EXPECT_EQ(ours.size(), changed);
  EXPECT_GT(changed, 0u);
  for (std::size_t i = 1; i < d->rising.size(); ++i) EXPECT_GE(d->rising[i - 1].dz, d->rising[i].dz);
}

TEST_F(VersionDiffTest, MatchesPandasAndSklearnPeers) {
  if (!testing::python_module_available("pandas") || !testing::python_module_available("sklearn"))
    GTEST_SKIP() << "python3-pandas or python3-sklearn is missing";
  // Two revisions of a random graph: the newer drops some nodes, adds others
  // and rewires some edges.
  SmallGraph older, newer;
  // A xorshift generator with a fixed start makes the same draws in each run. The start must not
  // be zero, since shifts and XORs of zero give zero again.
  std::uint64_t x = 99;
  auto next = [&](std::uint64_t bound) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return static_cast<std::uint32_t>(x % bound);
  };
  for (std::uint32_t v = 0; v < 300; ++v) older.nodes.push_back("n" + std::to_string(v));
  // The names overlap in n20 to n299: 280 nodes match, 20 are removed and 30 added. Row v of the
  // newer revision is node n(v + 20), which is why copied edges subtract 20 from both ends.
  for (std::uint32_t v = 20; v < 330; ++v) newer.nodes.push_back("n" + std::to_string(v));
  for (int i = 0; i < 1500; ++i) older.edges.emplace_back(next(300), next(300));
  // An older edge survives if both its nodes do, and then with nine chances in ten.
  for (auto [s, t] : older.edges)
    if (s >= 20 && t >= 20 && next(10) != 0) newer.edges.emplace_back(s - 20, t - 20);
  for (int i = 0; i < 200; ++i) newer.edges.emplace_back(next(310), next(310));
  auto o = open(older, "o");
  auto n = open(newer, "n");
  ASSERT_TRUE(o && n);
  ASSERT_TRUE(run(*o, "leiden") && run(*n, "leiden"));
  auto d = diff_versions(*o, *n, nullptr);
  ASSERT_TRUE(d && d->communities);

  auto dir = path("peer");
  std::filesystem::create_directories(dir);
  // Writes one revision as two CSV files. The streams close when the lambda returns, so the files
  // are complete before the script opens them.
  auto write = [&](SmallGraph const& g, store::Dataset const& ds, std::string const& stem) {
    std::ofstream nodes(dir / (stem + "_nodes.csv")), edges(dir / (stem + "_edges.csv"));
    // The labels come from the stored result, so scikit-learn scores the very partition that the
    // diff read. Label v belongs to the node in row v.
    auto labels = column_values_to_u32(load_result_column(ds, "leiden", std::nullopt)->values);
    nodes << "id,leiden\n";
    for (std::size_t v = 0; v < g.nodes.size(); ++v) nodes << g.nodes[v] << "," << (*labels)[v] << "\n";
    edges << "src,dst\n";
    for (auto [s, t] : g.edges) edges << g.nodes[s] << "," << g.nodes[t] << "\n";
  };
  write(older, *o, "older");
  write(newer, *n, "newer");
  std::string const script = R"PY(
import sys, numpy as np, pandas as pd
from sklearn.metrics import normalized_mutual_info_score
d = ")PY" + dir.string() + R"PY("
on, oe = pd.read_csv(d + "/older_nodes.csv"), pd.read_csv(d + "/older_edges.csv")
nn, ne = pd.read_csv(d + "/newer_nodes.csv"), pd.read_csv(d + "/newer_edges.csv")
op = set(zip(oe.src, oe.dst)); np_ = set(zip(ne.src, ne.dst))
common = set(on.id) & set(nn.id)
print(len(nn) - len(common), len(on) - len(common), len(op), len(np_), len(np_ - op), len(op - np_))
def z(nodes, edges):
    deg = edges.dst.value_counts().reindex(nodes.id, fill_value=0).astype(float)
    return (deg - deg.mean()) / max(deg.std(ddof=0), 1e-12)
zo, zn = z(on, oe), z(nn, ne)
ids = [i for i in nn.id if i in common]
dz = pd.Series([zn[i] - zo[i] for i in ids], index=ids)
top = sorted(ids, key=lambda i: (-dz[i], list(nn.id).index(i)))[:25]
print(" ".join(top))
print(" ".join(repr(dz[i]) for i in top[:3]))
m = nn.merge(on, on="id", suffixes=("_n", "_o"))
print(repr(normalized_mutual_info_score(m.leiden_o, m.leiden_n)))
)PY";
  auto const out = testing::run_python_peer(script, testing::make_graph(1, {}), "diff-peer");
  std::istringstream lines(out);
  std::uint64_t added, removed, pairs_old, pairs_new, pairs_added, pairs_removed;
  // The extraction stops before the line break, so the first getline below takes only the rest of
  // this line and the second one reads the IDs.
  lines >> added >> removed >> pairs_old >> pairs_new >> pairs_added >> pairs_removed;
  ASSERT_TRUE(lines) << out;
  EXPECT_EQ(d->nodes_added, added);
  EXPECT_EQ(d->nodes_removed, removed);
  EXPECT_EQ(d->edge_pairs, std::make_pair(pairs_old, pairs_new));
  EXPECT_EQ(d->pairs_added, pairs_added);
  EXPECT_EQ(d->pairs_removed, pairs_removed);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  std::string ours;
  // The script ranks all matched nodes by shift, ties by row in the newer revision, and takes 25
  // without asking whether the in-degree changed. Equal text therefore checks membership, order
  // and tie-breaking at once.
  for (auto const& c : d->rising) ours += (ours.empty() ? "" : " ") + store::node_id_text(*n, c.node);
  EXPECT_EQ(line, ours);
  std::getline(lines, line);
  std::istringstream dzs(line);
  for (int i = 0; i < 3; ++i) {
    double v = 0;
    dzs >> v;
    EXPECT_NEAR(d->rising[static_cast<std::size_t>(i)].dz, v, 1e-9);
  }
  std::getline(lines, line);
  // The script joins the two node tables on the ID, so this score covers the matched nodes alone.
  EXPECT_NEAR(d->communities->community_nmi, std::stod(line), 1e-9);
}

}  // namespace
}  // namespace orbel::analysis
