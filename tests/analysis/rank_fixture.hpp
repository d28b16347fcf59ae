#pragma once
// Calling the walk and spectral rankings' run adapters on in-memory views
// with the catalogue's defaults, some parameters replaced by their texts.

#include <set>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/rank_runs.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis::testing {

inline AdapterCall rank_call(std::string_view analysis, std::vector<ParamText> const& texts = {}) {
  AdapterCall call;
  auto resolved = resolve_params_from_texts(*registry_find(analysis), texts);
  EXPECT_TRUE(resolved.has_value()) << resolved.error().display();
  if (resolved) call.params = std::move(*resolved);
  call.notes = apply_param_clamps(registry_find(analysis)->params(), call.params);
  return call;
}

// A simple graph (no loops, no parallel edges) of n nodes with about m edges.
inline TestGraph random_simple_graph(std::uint64_t n, std::uint64_t m, std::uint64_t seed, bool directed) {
  auto g = random_graph(n, m, seed, directed);
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::size_t e = 0; e < g.src.size(); ++e) {
    auto a = g.src[e], b = g.dst[e];
    if (a == b) continue;
    auto key = directed ? std::pair{a, b} : std::pair{std::min(a, b), std::max(a, b)};
    if (seen.insert(key).second) edges.emplace_back(a, b);
  }
  return make_graph(n, edges, directed);
}

}  // namespace orbel::analysis::testing
