#pragma once
// Running the distance, path and clustering adapters on in-memory graphs
// with their registry parameters resolved from text pairs, as the command
// line would.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/distance_runs.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/params.hpp"
#include "analysis/registry.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"
#include "test_graph.hpp"

namespace orbel::analysis::testing {

// Runs the named analysis on `view` with every parameter resolved (defaults
// for those not given).
inline core::Result<AnalysisResult> run_named(std::string_view name, GraphView const& view,
                                              std::vector<ParamText> const& texts = {},
                                              AdapterCall* call_in = nullptr) {
  AdapterCall local;
  AdapterCall& call = call_in ? *call_in : local;
  auto params = resolve_params_from_texts(*registry_find(name), texts);
  if (!params) return std::unexpected(params.error());
  call.params = std::move(*params);
  return call(find_analysis_run(name), view);
}

}  // namespace orbel::analysis::testing
