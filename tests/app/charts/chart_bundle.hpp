#pragma once
// Small bundles for the chart tests: node IDs "n0" …, an optional u64
// property "big", an optional f64 property "score" and an optional
// categorical property "kind" per node.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/support/view_bundle.hpp"

namespace orbel::app::testing {

struct ChartNode {
  std::optional<std::uint64_t> big;
  std::optional<double> score;
  std::optional<std::string> kind;
};

class ChartBundles : public ViewBundles {
 protected:
  store::DatasetHandle chart_bundle(std::vector<ChartNode> const& nodes,
                                    std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges = {}) {
    store::EntitySchema node_schema, edge_schema;
    node_schema.fields.push_back({"big", store::PropType::of(store::PropKind::U64), true});
    node_schema.fields.push_back({"score", store::PropType::of(store::PropKind::F64), true});
    node_schema.fields.push_back({"kind", store::PropType::of(store::PropKind::Categorical), true});
    auto b = store::new_dataset_builder(dir_ / ("c" + std::to_string(next_++)), "charts", true, node_schema,
                                        edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    using V = store::PropValue;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      std::string const id = "n" + std::to_string(i);
      auto const& n = nodes[i];
      std::vector<V> cells{n.big ? V(V::U64{*n.big}) : V(V::Null{}), n.score ? V(V::F64{*n.score}) : V(V::Null{}),
                           n.kind ? V(V::Str{*n.kind}) : V(V::Null{})};
      auto pushed = store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells);
      EXPECT_TRUE(pushed) << pushed.error().display();
    }
    std::vector<std::uint32_t> src, dst;
    for (auto [s, d] : edges) {
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(s);
      dst.push_back(d);
    }
    return finish_and_open(std::move(*b), src, dst);
  }

  // `n` nodes with the given properties, every value absent.
  store::DatasetHandle property_bundle(std::vector<std::pair<std::string, store::PropKind>> const& fields,
                                       std::size_t n) {
    store::EntitySchema node_schema, edge_schema;
    for (auto const& [name, kind] : fields) node_schema.fields.push_back({name, store::PropType::of(kind), true});
    auto b = store::new_dataset_builder(dir_ / ("p" + std::to_string(next_++)), "charts", true, node_schema,
                                        edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    std::vector<store::PropValue> const cells(fields.size(), store::PropValue(store::PropValue::Null{}));
    for (std::size_t i = 0; i < n; ++i) {
      std::string const id = "n" + std::to_string(i);
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
    }
    return finish_and_open(std::move(*b), {}, {});
  }

  // The degree ladder (node i < 10 has in-degree i + 1, node 10 has none) with
  // one f64 property of the given name whose value, 20 - in-degree, runs
  // against the degrees: a condition that reads the degree instead of the
  // property selects other nodes.
  store::DatasetHandle ladder_with_property(std::string const& name, bool directed = true) {
    store::EntitySchema node_schema, edge_schema;
    node_schema.fields.push_back({name, store::PropType::of(store::PropKind::F64), true});
    auto b = store::new_dataset_builder(dir_ / ("l" + std::to_string(next_++)), "charts", directed, node_schema,
                                        edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    using V = store::PropValue;
    for (std::uint32_t i = 0; i <= 10; ++i) {
      std::string const id = "n" + std::to_string(i);
      double const in_degree = i < 10 ? i + 1.0 : 0.0;
      std::vector<V> cells{V(V::F64{20.0 - in_degree})};
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
    }
    std::vector<std::uint32_t> src, dst;
    for (std::uint32_t i = 0; i < 10; ++i)
      for (std::uint32_t k = 0; k <= i; ++k) {
        EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
        src.push_back(10);
        dst.push_back(i);
      }
    return finish_and_open(std::move(*b), src, dst);
  }

  // Scores only.
  store::DatasetHandle score_bundle(std::vector<std::optional<double>> const& scores) {
    std::vector<ChartNode> nodes;
    for (auto s : scores) nodes.push_back({std::nullopt, s, std::nullopt});
    return chart_bundle(nodes);
  }

  // Nodes 0..9 with in-degrees 1..10 (all from node 10, whose in-degree is 0).
  store::DatasetHandle degree_ladder() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t i = 0; i < 10; ++i)
      for (std::uint32_t k = 0; k <= i; ++k) edges.emplace_back(10, i);
    return chart_bundle(std::vector<ChartNode>(11), edges);
  }
};

}  // namespace orbel::app::testing
