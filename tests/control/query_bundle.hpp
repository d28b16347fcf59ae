/*
 * Writes small datasets to disk and reads them back, so query tests run against real bundles. A
 * QuerySpec goes through the dataset builder, and the reopened handle is what stored results and
 * scopes are then made from. Failures are reported with EXPECT, which does not stop the test, so a
 * caller has to check for a null handle or an empty result ID before using it.
 */
#pragma once
// Bundles for the query tests: nodes with chosen property fields and an
// optional label field, plain edges, stored results, and frozen scopes over
// them, all in a temporary folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/bitset.hpp"
#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "control/fingerprint.hpp"
#include "control/scope.hpp"
#include "core/budget.hpp"
#include "store/builder.hpp"
#include "store/bundle_fixture.hpp"
#include "store/dataset.hpp"

namespace orbel::control::testing {

struct QuerySpec {
  std::vector<store::FieldDef> fields;
  std::vector<std::string> ids;
  std::vector<std::vector<store::PropValue>> cells;  // per node, one per field; empty: all null
  // Source and target as positions in `ids`: {0, 2} joins ids[0] to ids[2].
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::optional<std::string> label_field;
  bool directed = true;
};

inline store::FieldDef query_field(std::string name, store::PropType type) {
  return store::FieldDef{std::move(name), std::move(type), true};
}

// Returns null when the builder cannot be made or the finished bundle cannot be opened. Failures
// in between are only recorded, and the build goes on.
inline store::DatasetHandle build_query_bundle(std::filesystem::path const& dest, QuerySpec const& spec) {
  using namespace store;
  EntitySchema nodes;
  nodes.fields = spec.fields;
  nodes.label_field = spec.label_field;
  auto b = new_dataset_builder(dest, "query", spec.directed, nodes, EntitySchema{}, true);
  EXPECT_TRUE(b) << b.error().display();
  if (!b) return nullptr;
  for (std::size_t i = 0; i < spec.ids.size(); ++i) {
    // `cells` may be shorter than `ids`: with three IDs and one row of cells, the second and third
    // nodes get a null for each field.
    std::vector<PropValue> cells = i < spec.cells.size() && !spec.cells[i].empty()
                                       ? spec.cells[i]
                                       : std::vector<PropValue>(spec.fields.size(), PropValue::Null{});
    auto pushed = push_node_row(*b, IdRef{std::string_view(spec.ids[i])}, cells);
    EXPECT_TRUE(pushed) << pushed.error().display();
  }
  // Parallel arrays: src[i] and dst[i] are the ends of edge i. The rows pushed below carry only a
  // count, and the ends follow when the build is finished.
  std::vector<std::uint32_t> src, dst;
  for (auto [s, d] : spec.edges) {
    src.push_back(s);
    dst.push_back(d);
  }
  EXPECT_TRUE(push_plain_edge_rows(*b, spec.edges.size()));
  // The builder is moved from here, so `b` must not be used afterwards. The memory budget is 4
  // GiB.
  auto done = finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32));
  EXPECT_TRUE(done) << done.error().display();
  auto ds = open_dataset(dest);
  EXPECT_TRUE(ds) << ds.error().display();
  return ds ? *ds : nullptr;
}

// IDs "n0", "n1", ... without properties.
inline QuerySpec plain_nodes(std::uint32_t n) {
  QuerySpec spec;
  for (std::uint32_t i = 0; i < n; ++i) spec.ids.push_back("n" + std::to_string(i));
  return spec;
}

// Saves a one-column node result and returns its result_id.
inline std::string save_node_result(store::Dataset const& ds, std::string const& name, std::string const& column,
                                    analysis::ColumnKind kind, analysis::ColumnValues values,
                                    analysis::ResultStatus status = analysis::result_status::Completed{}) {
  auto r = analysis::new_analysis_result(name, "alg", "directed");
  r.meta.dataset_id = ds.manifest().dataset_id;
  r.meta.status = std::move(status);
  analysis::add_result_column(r, column, analysis::ColumnEntity::Node, std::move(kind), "what it says",
                              std::move(values));
  auto st = analysis::save_result(ds, r);
  EXPECT_TRUE(st) << st.error().display();
  // An empty string means that no ID was found for the name.
  return published_result_id(ds, name).value_or("");
}

// A scope over the given nodes (none: every node) and every edge.
inline FrozenScope scope_of(store::Dataset const& ds, std::optional<std::vector<std::uint32_t>> nodes,
                            std::string id = "scp_000000000001") {
  FrozenScope scope;
  scope.scope_id = std::move(id);
  scope.dataset_fingerprint = dataset_fingerprint(ds);
  // Without a list `node_set` stays null, which stands for every node. An empty list is different:
  // it gives a set with no node in it.
  if (nodes) {
    analysis::BitSet set = analysis::bitset_with_len(ds.node_count());
    // Each number must be below the node count, which is the length of the set; a repeated number
    // changes nothing.
    for (auto n : *nodes) analysis::bitset_insert(set, n);
    scope.node_set = std::make_shared<const analysis::BitSet>(std::move(set));
  }
  return scope;
}

}  // namespace orbel::control::testing
