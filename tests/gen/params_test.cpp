// The generator record's JSON form: every topology by its name in ordinal
// order, the nine members in byte order, mixing null when not finite.

#include "gen/params.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json/json.hpp"

namespace orbel::gen {
namespace {

TEST(GeneratorParamsJson, TopologyNamesInOrdinalOrderAndNullMixing) {
  char const* const names[kTopologyCount] = {"mixed", "sbm",      "hubs",           "chain",   "grid",
                                             "dense", "dag",      "scc-chain",      "isolates", "core-periphery",
                                             "bow-tie", "bipartite", "temporal"};
  for (std::size_t i = 0; i < kTopologyCount; ++i) {
    GeneratorParams p;
    p.topology = static_cast<Topology>(i);
    EXPECT_EQ(*generator_params_json(p).find("topology")->as_string(), names[i]) << i;
  }

  GeneratorParams p;
  p.nodes = 1000000;
  p.edges = 3000000;
  p.seed = 1;
  p.community_size = 1000;
  p.mixing = 0.05;
  EXPECT_EQ(*json::write_compact(generator_params_json(p)),
            R"({"community_size":1000,"directed":true,"edges":3000000,"explicit_edge_ids":false,"mixing":0.05,)"
            R"("nodes":1000000,"properties":true,"seed":1,"topology":"mixed"})");
  for (double mixing : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    p.mixing = mixing;
    EXPECT_TRUE(generator_params_json(p).find("mixing")->is_null()) << mixing;
  }
}

}  // namespace
}  // namespace orbel::gen
