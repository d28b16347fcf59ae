#include "app/ui/inspector/result_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/inspector/inspector_node_sections.hpp"
#include "core/budget.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

class ResultValues : public testing::ViewBundles {};

// The analyses' own "none" values, as the real runs store them, read "—" in
// the inspector, while a real value of the same look stays a number: a
// distance of -1 (a node one hop upstream of the core), a group 0, a hub in
// row 1.
TEST_F(ResultValues, NoneValuesOfTheAnalysesReadAsADash) {
  // 0 -> 1 -> 2 -> 0 is the core; 3 feeds it; 5 hangs off 1 alone; 4 and 6
  // have the same two neighbours (0 and 2); 7 stands apart.
  auto const ds = plain(8, {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {5, 1}, {4, 0}, {4, 2}, {6, 0}, {6, 2}});
  core::MemoryBudget budget(1ull << 32);
  std::vector<analysis::LoadedColumns> results;
  for (char const* name : {"decompose", "bowtie"}) {
    auto job = core::new_job_handle(name);
    auto run = analysis::run_analysis_by_name(*ds, analysis::new_analysis_request(name), job, budget);
    ASSERT_TRUE(run) << name << ": " << run.error().display();
    auto loaded = analysis::load_result_columns(*ds, name);
    ASSERT_TRUE(loaded) << loaded.error().display();
    results.push_back(std::move(*loaded));
  }
  auto const value = [&](std::uint32_t node, std::string const& key) {
    for (auto const& row : node_result_rows(results, node))
      if (row.key == key) return row.value;
    ADD_FAILURE() << "no row " << key;
    return std::string();
  };
  struct Case {
    std::uint32_t node;
    char const* key;
    std::string shown;
  };
  std::vector<Case> const cases = {
      {7, "bowtie/core_distance", "\u2014"},      // disconnected: NaN
      {3, "bowtie/core_distance", "-1"},          // one hop upstream
      {0, "bowtie/core_distance", "0"},           // in the core
      {7, "decompose/leaf_hub", "\u2014"},        // not a leaf: -1
      {5, "decompose/leaf_hub", "1"},             // its one neighbour
      {7, "decompose/connector_group", "\u2014"}, // no group: the largest u32
      {4, "decompose/connector_group", "0"},      // 4 and 6 share their neighbours
      {6, "decompose/connector_group", "0"},
  };
  for (auto const& c : cases) EXPECT_EQ(value(c.node, c.key), c.shown) << c.key << " of node " << c.node;

  // Where the node's name is at hand, the hub is shown as that node, not
  // its row; "none" stays a dash.
  auto const named = [&](std::uint32_t node) {
    for (auto const& row : node_result_rows(results, node, [&](std::uint32_t r) { return store::node_id_text(*ds, r); }))
      if (row.key == "decompose/leaf_hub") return row.value;
    return std::string("(no row)");
  };
  EXPECT_EQ(named(5), store::node_id_text(*ds, 1));
  EXPECT_NE(named(5), "1");
  EXPECT_EQ(named(7), "\u2014");
}

}  // namespace
}  // namespace orbel::app::ui
