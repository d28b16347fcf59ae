/*
 * Gives layout tests real datasets on disk, built through the store's own builder and opened again
 * for reading. A temporary folder is made before the test and removed with its contents
 * afterwards, so a dataset must not be used beyond its test.
 */
#pragma once
// Small undirected bundles built in a temporary folder for the layout tests
// that read a dataset.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::layout::testing {

class TempBundles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string; dir_ is set
    // only once the folder exists.
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-bundles-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Nodes "0" … "n-1", undirected edges, and optionally one f64 node
  // property "rank" (NaN entries stored as nulls).
  store::DatasetHandle bundle(std::uint32_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges,
                              std::vector<double> rank = {}) {
    // The schema declares "rank" only when values are given, and the rows below follow the same
    // condition so that cells and fields match. A non-empty rank needs at least n values.
    store::EntitySchema nodes, edge_schema;
    if (!rank.empty()) nodes.fields.push_back({"rank", store::PropType::of(store::PropKind::F64), true});
    // The counter gives a new subfolder per call, so one test can build several bundles.
    auto b = store::new_dataset_builder(dir_ / std::to_string(next_++), "test", false, nodes, edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    for (std::uint32_t i = 0; i < n; ++i) {
      std::string id = std::to_string(i);
      std::vector<store::PropValue> cells;
      if (!rank.empty())
        cells.push_back(rank[i] == rank[i] ? store::PropValue(store::PropValue::F64{rank[i]})
                                           : store::PropValue(store::PropValue::Null{}));
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
    }
    std::vector<std::uint32_t> src, dst;
    for (auto [s, d] : edges) {
      // The row carries neither id nor properties; the endpoints are gathered separately in the
      // same order and handed over at the end.
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(s);
      dst.push_back(d);
    }
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();
    return *ds;
  }

  std::filesystem::path dir_;
  int next_ = 0;
};

}  // namespace orbel::layout::testing
