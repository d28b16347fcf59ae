// The four distance and clustering analyses through the registry's run path
// on a bundle: they run, store and name nodes by their external IDs.

#include <string>

#include <gtest/gtest.h>

#include "analysis/result_store.hpp"
#include "result_fixture.hpp"
#include "run_fixture.hpp"

namespace orbel::analysis {
namespace {

using DistanceRuns = testing::RegistryRunTest;

TEST_F(DistanceRuns, RunThroughTheRegistryOnABundle) {
  // a ⇄ b → c → d (plus a loop on d): b and c each lie inside 2 of the 12 ordered pairs' paths.
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  for (std::string name : {"closeness", "hyperball", "betweenness", "clustering"}) {
    SCOPED_TRACE(name);
    auto r = run(*ds, name);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->meta.name, name);
    EXPECT_TRUE(load_result_meta(*ds, name).has_value());
  }
  auto r = run(*ds, "betweenness", {{"epsilon", "0.01"}});
  ASSERT_TRUE(r);
  auto rows = testing::table_row_texts(*r, "top");
  ASSERT_EQ(rows.size(), 2u);
  auto node_of = [](std::string const& row) { return row.substr(0, row.find('|')); };
  EXPECT_TRUE((node_of(rows[0]) == "b" && node_of(rows[1]) == "c") || (node_of(rows[0]) == "c" && node_of(rows[1]) == "b"));
  auto values = testing::column_of<double>(*r, "betweenness");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_NEAR(values[1], 2.0 / 12, 0.01);
  EXPECT_NEAR(values[2], 2.0 / 12, 0.01);
  EXPECT_EQ(values[3], 0.0);
}

}  // namespace
}  // namespace orbel::analysis
