// Which stored columns hold node rows, found from the stored result, and the
// node a stored entry names.

#include "analysis/node_row_columns.hpp"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/result_fixture.hpp"

namespace orbel::analysis {
namespace {

class NodeRowColumns : public testing::BundleTest {};

// The declaration goes with the analysis that stored the result, whatever
// name it was stored under; a column of the same name stored by another
// analysis, or another integer column beside it, holds no rows. An entry
// names a node only when it is one of the dataset's rows.
TEST_F(NodeRowColumns, FoundByTheAnalysisAndBoundedByTheNodes) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  std::vector<std::int64_t> const stored{-1, 3, 4, 0};
  struct Case {
    char const* analysis;
    char const* name;
  };
  Case const cases[] = {{"decompose", "decompose"}, {"decompose", "hubs_again"}, {"wcc", "not_hubs"}};
  for (auto const& c : cases) {
    auto r = new_analysis_result(c.name, "alg", "directed");
    r.meta.analysis = c.analysis;
    r.meta.dataset_id = ds->manifest().dataset_id;
    add_result_column(r, "leaf_hub", ColumnEntity::Node, column_kind::Numeric{}, "", stored);
    add_result_column(r, "leaves", ColumnEntity::Node, column_kind::Numeric{}, "", stored);
    ASSERT_TRUE(save_result(*ds, r).has_value()) << c.name;
    auto loaded = load_result_columns(*ds, c.name);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    bool const decompose = std::string_view(c.analysis) == "decompose";
    EXPECT_EQ(column_holds_node_rows(*loaded, loaded->columns[0]), decompose) << c.name;
    EXPECT_FALSE(column_holds_node_rows(*loaded, loaded->columns[1])) << c.name;
  }
  auto loaded = load_result_columns(*ds, "decompose");
  ASSERT_TRUE(loaded.has_value());
  auto const& hubs = loaded->columns[0];
  std::vector<std::optional<std::uint32_t>> rows;
  for (std::uint64_t v = 0; v < 5; ++v) rows.push_back(stored_node_row(hubs, v, ds->node_count()));
  EXPECT_EQ(rows, (std::vector<std::optional<std::uint32_t>>{std::nullopt, 3u, std::nullopt, 0u, std::nullopt}));
  EXPECT_EQ(stored_node_row(hubs, 1, 3), std::nullopt) << "row 3 of a dataset of three nodes";
}

}  // namespace
}  // namespace orbel::analysis
