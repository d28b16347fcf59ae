// Community detection end to end through the program's main routine: import
// an edge list, analyze with the standard set (which stores "leiden"), then
// the community-first layout with its default partition; and the three
// Leiden analyses by name.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "analysis/result_store.hpp"
#include "cli/run_fixture.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

using testing::run;

class LeidenCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path const& dir = scratch_.path();
    // Three 5-cliques in a chain, and a lone pair.
    std::ofstream f(dir / "edges.csv");
    f << "source,target\n";
    for (int c = 0; c < 3; ++c) {
      for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b) f << "v" << c * 5 + a << ",v" << c * 5 + b << "\n";
      if (c < 2) f << "v" << c * 5 + 4 << ",v" << c * 5 + 5 << "\n";
    }
    f << "p,q\n";
    f.close();
    bundle_ = (dir / "bundle").string();
    auto imported = run({"import", (dir / "edges.csv").string(), "--out", bundle_});
    ASSERT_EQ(imported.status, 0) << imported.err;
  }
  testing::ScratchDir scratch_;
  std::string bundle_;
};

TEST_F(LeidenCommands, StandardSetThenCommunityFirstLayoutByDefault) {
  auto analyzed = run({"analyze", bundle_});
  ASSERT_EQ(analyzed.status, 0) << analyzed.err;
  EXPECT_NE(analyzed.out.find("\nleiden "), std::string::npos) << analyzed.out;
  EXPECT_EQ(analyzed.out.find("leiden         skipped"), std::string::npos) << analyzed.out;

  auto laid = run({"layout", bundle_, "--algorithm", "community-first"});
  ASSERT_EQ(laid.status, 0) << laid.err;
  auto ds = store::open_dataset(bundle_);
  ASSERT_TRUE(ds) << ds.error().display();
  auto slot = store::load_layout_slot(**ds, "community-first");
  ASSERT_TRUE(slot) << slot.error().display();
  ASSERT_EQ(slot->positions.size(), 17u);
  for (auto const& p : slot->positions) EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
  auto const* communities = slot->meta.projection.find("communities");
  ASSERT_NE(communities, nullptr);
  EXPECT_EQ(*communities->as_string(), "leiden");
}

TEST_F(LeidenCommands, LeidenAnalysesByName) {
  auto analyzed = run({"analyze", bundle_, "--only", "leiden,leiden_ladder,leiden_stability"});
  ASSERT_EQ(analyzed.status, 0) << analyzed.err;
  auto ds = store::open_dataset(bundle_);
  ASSERT_TRUE(ds);
  auto leiden = analysis::load_result_column(**ds, "leiden", std::nullopt);
  ASSERT_TRUE(leiden) << leiden.error().display();
  auto const* kind = std::get_if<analysis::column_kind::Partition>(&leiden->column.kind);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->groups, 4u);  // the three cliques and the pair
  auto ladder = analysis::load_result_meta(**ds, "leiden_ladder");
  ASSERT_TRUE(ladder);
  EXPECT_EQ(ladder->columns.size(), 6u);
  auto stability = analysis::load_result_meta(**ds, "leiden_stability");
  ASSERT_TRUE(stability);
  EXPECT_EQ(stability->stats.at("medoid_run").value, 9.0);  // ten identical runs
}

}  // namespace
}  // namespace orbel::cli
