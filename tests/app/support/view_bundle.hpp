#pragma once
// A small bundle for the view tests (directed unless asked otherwise): node IDs "n0" … "n{n-1}" (so
// an ID never reads as an index), a text property "name", a categorical
// property "side" and a numeric property "rank", each optional per node.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::app::testing {

struct ViewNode {
  std::optional<std::string> name;
  std::optional<std::string> side;
  std::optional<double> rank;
};

class ViewBundles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-views-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // The folder goes when the fixture object does, not at TearDown: a derived
  // fixture's members (an AppState and the jobs it started) are destroyed
  // first, and a job still writing its staging folder there would race the
  // removal. remove_all's error code form never throws from a destructor.
  ~ViewBundles() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  store::DatasetHandle bundle(std::vector<ViewNode> const& nodes,
                              std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges,
                              bool directed = true) {
    store::EntitySchema node_schema, edge_schema;
    node_schema.fields.push_back({"name", store::PropType::of(store::PropKind::Utf8), true});
    node_schema.fields.push_back({"side", store::PropType::of(store::PropKind::Categorical), true});
    node_schema.fields.push_back({"rank", store::PropType::of(store::PropKind::F64), true});
    auto b = store::new_dataset_builder(dir_ / std::to_string(next_++), "views", directed, node_schema, edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      std::string const id = "n" + std::to_string(i);
      auto text = [](std::optional<std::string> const& v) {
        return v ? store::PropValue(store::PropValue::Str{*v}) : store::PropValue(store::PropValue::Null{});
      };
      std::vector<store::PropValue> cells{text(nodes[i].name), text(nodes[i].side),
                                          nodes[i].rank ? store::PropValue(store::PropValue::F64{*nodes[i].rank})
                                                        : store::PropValue(store::PropValue::Null{})};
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

  // Finishes a build and opens the bundle.
  static store::DatasetHandle finish_and_open(store::DatasetBuilder builder, std::vector<std::uint32_t> const& src,
                                              std::vector<std::uint32_t> const& dst) {
    auto root =
        store::finish_dataset_build(std::move(builder), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();
    return *ds;
  }

  // n nodes without property values.
  store::DatasetHandle plain(std::uint32_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges) {
    return bundle(std::vector<ViewNode>(n), edges);
  }

  std::filesystem::path dir_;
  int next_ = 0;
};

}  // namespace orbel::app::testing
