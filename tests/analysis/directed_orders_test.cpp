// Directed analyses on one graph imported in two file orders (nodes listed in
// another order, edges shuffled): every output, node by node ID, is the same.

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "result_fixture.hpp"
#include "run_fixture.hpp"

namespace orbel::analysis {
namespace {

// `g` with its nodes listed in reverse and its edges shuffled; the edges
// keep their ends by ID.
store::testing::SmallGraph reordered(store::testing::SmallGraph const& g) {
  store::testing::SmallGraph out;
  out.directed = g.directed;
  auto const n = static_cast<std::uint32_t>(g.nodes.size());
  for (std::uint32_t v = 0; v < n; ++v) out.nodes.push_back(g.nodes[n - 1 - v]);
  for (auto [a, b] : g.edges) out.edges.emplace_back(n - 1 - a, n - 1 - b);
  std::mt19937_64 rng(11);
  std::shuffle(out.edges.begin(), out.edges.end(), rng);
  return out;
}

// A DAG of 12 nodes: every strong component is one node.
store::testing::SmallGraph dag() {
  store::testing::SmallGraph g;
  for (int v = 0; v < 12; ++v) g.nodes.push_back("v" + std::to_string(v));
  g.edges = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {5, 3}, {4, 6}, {7, 6}, {8, 9}, {9, 10}, {6, 11}};
  return g;
}

// Two 3-cycles of equal size joined one way, with a tail on each.
store::testing::SmallGraph twin_cycles() {
  store::testing::SmallGraph g;
  for (int v = 0; v < 9; ++v) g.nodes.push_back("w" + std::to_string(v));
  g.edges = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {2, 3}, {6, 0}, {5, 7}, {8, 8}};
  return g;
}

class DirectedOrders : public testing::RegistryRunTest {
 protected:
  // Each numeric or categorical node column of the run, keyed by node ID.
  std::map<std::string, std::map<std::string, double>> by_id(store::Dataset const& ds, AnalysisResult const& r) {
    std::map<std::string, std::map<std::string, double>> out;
    for (std::size_t c = 0; c < r.meta.columns.size(); ++c) {
      auto& column = out[r.meta.columns[c].name];
      std::visit(
          [&](auto const& values) {
            using V = std::decay_t<decltype(values)>;
            if constexpr (std::is_same_v<V, std::vector<double>> || std::is_same_v<V, std::vector<std::uint8_t>> ||
                          std::is_same_v<V, std::vector<std::uint32_t>>) {
              for (std::size_t v = 0; v < values.size(); ++v)
                column[std::string(store::node_id_text(ds, static_cast<std::uint32_t>(v)))] =
                    static_cast<double>(values[v]);
            }
          },
          r.values[c]);
    }
    return out;
  }
  // Equal statistics, a NaN (an undefined value or z) equal to a NaN.
  static bool same_number(double x, double y) { return std::isnan(x) ? std::isnan(y) : x == y; }
  void expect_same_stats(StatMap const& a, StatMap const& b) {
    ASSERT_EQ(a.size(), b.size());
    for (auto const& [name, x] : a) {
      ASSERT_TRUE(b.contains(name)) << name;
      auto const& y = b.at(name);
      EXPECT_TRUE(same_number(x.value, y.value)) << name << " " << x.value << " " << y.value;
      ASSERT_EQ(x.null.has_value(), y.null.has_value()) << name;
      if (!x.null) continue;
      EXPECT_EQ(x.null->replicas, y.null->replicas) << name;
      EXPECT_TRUE(same_number(x.null->mean, y.null->mean)) << name;
      EXPECT_TRUE(same_number(x.null->sd, y.null->sd)) << name;
      EXPECT_TRUE(same_number(x.null->z, y.null->z)) << name;
    }
  }
  void expect_same(std::map<std::string, std::map<std::string, double>> const& a,
                   std::map<std::string, std::map<std::string, double>> const& b) {
    ASSERT_EQ(a.size(), b.size());
    for (auto const& [column, values] : a) {
      ASSERT_TRUE(b.contains(column)) << column;
      for (auto const& [id, x] : values) {
        double const y = b.at(column).at(id);
        if (std::isnan(x)) EXPECT_TRUE(std::isnan(y)) << column << " " << id;
        else EXPECT_EQ(x, y) << column << " " << id;
      }
    }
  }
};

TEST_F(DirectedOrders, EveryOutputAgreesNodeByNodeId) {
  struct Case {
    char const* name;
    store::testing::SmallGraph graph;
    std::string note;  // the run's note, the same in both orders
  };
  Case const cases[] = {
      {"a DAG", dag(),
       "no strongly connected component has more than one node: the giant is the node `v0`, the least by ID, and "
       "every class is relative to it"},
      {"two equal cycles", twin_cycles(),
       "2 strongly connected components share the largest size, 3 nodes: the giant is the one holding `w0`, the "
       "least node ID among them"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = open(c.graph, std::string(c.name) + "-1");
    auto second = open(reordered(c.graph), std::string(c.name) + "-2");
    ASSERT_TRUE(first && second);
    for (auto const& [analysis, params] :
         {std::pair<char const*, std::vector<ParamText>>{"bowtie", {}},
          {"ppr", {{"seeds", c.graph.nodes[0]}, {"epsilon", "1e-9"}}},
          {"ppr", {{"seeds", c.graph.nodes[0]}, {"direction", "reverse"}}},
          {"closeness", {{"method", "sampled"}, {"pivots", "3"}}},
          {"hyperball", {{"method", "hyperball"}, {"registers", "16"}}},
          {"maglap", {{"eigenvectors", "2"}}},
          {"null", {{"replicas", "4"}}}}) {
      SCOPED_TRACE(analysis);
      auto a = run(*first, analysis, params);
      auto b = run(*second, analysis, params);
      ASSERT_TRUE(a && b);
      expect_same(by_id(*first, *a), by_id(*second, *b));
      expect_same_stats(a->meta.stats, b->meta.stats);
      if (std::string_view(analysis) == "bowtie") {
        for (auto const* r : {&*a, &*b}) {
          auto const* note = r->meta.summary.find("note");
          ASSERT_NE(note, nullptr);
          EXPECT_EQ(*note->as_string(), c.note);
        }
      }
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
