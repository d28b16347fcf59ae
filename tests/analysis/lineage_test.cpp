// What a stored result was made from is closed when it is stored: its own
// reads and edge selection, and the closed sets of the stored results it
// read as they were then. A result stored over its own name keeps what the
// one it replaced was made from; one stored later changes nothing of what
// was stored before; an input that is not stored is unknown.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/lineage.hpp"
#include "analysis/result_fixture.hpp"
#include "analysis/result_store.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {
namespace {

class Lineage : public testing::BundleTest {
 protected:
  void SetUp() override {
    ds_ = open(testing::four_nodes());
    ASSERT_TRUE(ds_);
  }
  store::DatasetHandle ds_;
};

TEST_F(Lineage, AStoredResultRecordsTheClosedSetOfWhatItWasMadeFrom) {
  struct Step {
    std::string name;
    std::string analysis;
    std::string warm_start;  // empty: none
    std::vector<std::string> made_from;
    std::optional<float> min_weight;
    std::vector<std::string> lineage;  // as stored
  };
  const std::vector<Step> steps = {
      {"a", "marks", "", {"salary"}, std::nullopt, {"salary"}},
      {"b", "leiden", "a", {}, std::nullopt, {"salary"}},
      {"c", "marks", "", {"analysis:b/community"}, 0.5f, {"role:weight", "salary"}},
      {"d", "leiden", "missing", {}, std::nullopt, {"input:unknown"}},
      // Over its own name: the union with what the replaced one was made from.
      {"a", "marks", "", {"analysis:a", "role:time"}, std::nullopt, {"role:time", "salary"}},
      {"a", "marks", "", {"analysis:a"}, std::nullopt, {"role:time", "salary"}},
      // Two results read each other: each keeps the other's set as it was.
      {"x", "leiden", "a", {}, std::nullopt, {"role:time", "salary"}},
      {"y", "leiden", "x", {}, std::nullopt, {"role:time", "salary"}},
      {"x", "leiden", "y", {}, std::nullopt, {"role:time", "salary"}},
      // Re-run from nothing: what was made from it before keeps its set.
      {"b", "leiden", "", {}, std::nullopt, {}},
  };
  for (auto const& step : steps) {
    SCOPED_TRACE(step.name);
    auto r = new_analysis_result(step.analysis, "alg", "directed");
    r.meta.name = step.name;
    r.meta.dataset_id = ds_->manifest().dataset_id;
    json::Object params;
    if (!step.warm_start.empty()) params.set("warm_start", json::Value(step.warm_start));
    r.meta.parameters = json::Value(std::move(params));
    if (!step.made_from.empty()) r.meta.made_from = step.made_from;
    r.meta.edges.min_weight = step.min_weight;
    add_result_column(r, "community", ColumnEntity::Node, column_kind::Partition{2, 0}, "groups",
                      std::vector<std::uint32_t>{0, 0, 1, 1});
    ASSERT_TRUE(save_result(*ds_, r, SaveMode::ReplaceAny));
    auto meta = load_result_meta(*ds_, step.name);
    ASSERT_TRUE(meta) << meta.error().display();
    EXPECT_EQ(meta->lineage, std::optional(step.lineage));
  }
  auto c = load_result_meta(*ds_, "c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->lineage, std::optional(std::vector<std::string>{"role:weight", "salary"}));
}

}  // namespace
}  // namespace orbel::analysis
