#pragma once
// Small bundles for the registry, run path and result store tests, built
// through the dataset builder and opened from disk, and a probe analysis
// whose run reads its parameters and view in a way the tests can check.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/registry.hpp"
#include "analysis/run.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"
#include "store/bundle_fixture.hpp"
#include "store/dataset.hpp"
#include "store/small_bundle.hpp"

namespace orbel::analysis::testing {

// Nodes a, b, c, d; edges a->b, b->a, b->c, c->d, d->d; kinds and weights
// only when asked for.
inline store::testing::SmallGraph four_nodes(bool directed = true, bool roles = false) {
  store::testing::SmallGraph g;
  g.nodes = {"a", "b", "c", "d"};
  g.edges = {{0, 1}, {1, 0}, {1, 2}, {2, 3}, {3, 3}};
  g.directed = directed;
  if (roles) {
    g.kinds = {"x", "y", "x", "y", "x"};
    g.weights = {1.0, 2.0, 3.0, 4.0, 5.0};
  }
  return g;
}

// `count` cliques of `size` nodes named n0, n1, ..., clique i joined to
// clique i+1 by one edge.
inline store::testing::SmallGraph cliques(std::uint32_t count, std::uint32_t size, std::uint32_t first_name = 0) {
  store::testing::SmallGraph g;
  g.directed = false;
  for (std::uint32_t v = 0; v < count * size; ++v) g.nodes.push_back("n" + std::to_string(first_name + v));
  for (std::uint32_t c = 0; c < count; ++c) {
    for (std::uint32_t a = 0; a < size; ++a)
      for (std::uint32_t b = a + 1; b < size; ++b) g.edges.emplace_back(c * size + a, c * size + b);
    if (c + 1 < count) g.edges.emplace_back(c * size + size - 1, (c + 1) * size);
  }
  return g;
}

class BundleTest : public ::testing::Test {
 protected:
  store::DatasetHandle open(store::testing::SmallGraph const& g, std::string const& name = "bundle") {
    auto built = store::testing::build_small(dir_ / name, g);
    if (!built) {
      ADD_FAILURE() << built.error().display();
      return nullptr;
    }
    auto ds = store::open_dataset(*built);
    if (!ds) {
      ADD_FAILURE() << ds.error().display();
      return nullptr;
    }
    return *ds;
  }
  std::filesystem::path path(std::string const& name) const { return dir_ / name; }

  store::testing::ScratchDir dir_;
};

// Bundles plus one analysis run through the registry's run path by name.
class RegistryRunTest : public BundleTest {
 protected:
  core::Result<AnalysisResult> run(store::Dataset const& ds, std::string_view name, std::vector<ParamText> params = {},
                                   std::optional<std::string> scope = {},
                                   RequestOrigin origin = RequestOrigin::CommandLine) {
    auto request = new_analysis_request(name);
    request.params = std::move(params);
    request.scope = std::move(scope);
    request.origin = origin;
    return run_analysis_by_name(ds, request, job_, budget_);
  }
  // The run alone on the full view, with JSON parameter values no text form
  // reaches (the largest u64 and NaN come only from agents' JSON).
  core::Result<AnalysisResult> run_with(store::Dataset const& ds, std::string_view name,
                                        std::vector<std::pair<std::string, json::Value>> values) {
    auto const* analysis = registry_find(name);
    auto params = resolve_params_from_texts(*analysis, {});
    EXPECT_TRUE(params.has_value());
    for (auto& [k, v] : values) (*params)[k] = v;
    auto view = build_full_view(ds, {});
    EXPECT_TRUE(view.has_value());
    return analysis->run(RunContext{*view, *params, job_, budget_, RequestOrigin::CommandLine});
  }
  static std::vector<std::string> column_names(AnalysisResult const& r) {
    std::vector<std::string> names;
    for (auto const& c : r.meta.columns) names.push_back(c.name);
    return names;
  }
  core::JobHandle job_ = core::new_job_handle("test");
  core::MemoryBudget budget_{1ull << 30};
};

// Parameters of every kind; the run writes a mask of the view's scope, a
// score per node (index × factor), an "other" column and one statistic, and
// can cancel its own job to test the run path's cancellation handling.
class ProbeAnalysis final : public Analysis {
 public:
  std::string_view name() const override { return "probe"; }
  std::string_view title() const override { return "Probe"; }
  std::string_view description() const override { return "test analysis"; }
  std::vector<ParamSpec> params() const override {
    return {param_spec_new("count", ParamKind::Integer, json::Value(std::uint64_t{3}), "an integer"),
            param_spec_new("factor", ParamKind::Number, json::Value(2.0), "a number"),
            param_spec_new("flag", ParamKind::Bool, json::Value(false), "a switch"),
            param_spec_new("label", ParamKind::Text, json::Value(""), "a text"),
            param_spec_choice("mode", {"a", "b"}, "a choice"),
            param_spec_new("seeds", ParamKind::NodeIds, json::Value(), "node IDs"),
            param_spec_new("seed", ParamKind::Integer, json::Value(std::uint64_t{1}), "a seed"),
            param_spec_new("cancel", ParamKind::Bool, json::Value(false), "cancel the job while running")};
  }
  core::Result<AnalysisResult> run(RunContext const& ctx) const override {
    auto const n = ctx.view.arrays.node_count;
    std::vector<std::uint8_t> mask(n);
    std::vector<double> score(n);
    double in_scope = 0;
    for (std::uint32_t v = 0; v < n; ++v) {
      mask[v] = view_node_in_scope(ctx.view, v) ? 1 : 0;
      in_scope += mask[v];
      score[v] = v * param_f64(ctx.params, "factor");
    }
    auto r = new_analysis_result("probe", "probe algorithm", "directed");
    add_result_column(r, "in_scope", ColumnEntity::Node, column_kind::Mask{}, "in the scope", std::move(mask));
    add_result_column(r, "score", ColumnEntity::Node, column_kind::Numeric{}, "index times factor", std::move(score));
    add_result_column(r, "hist", ColumnEntity::Other, column_kind::Numeric{}, "three counts",
                      std::vector<std::uint64_t>{1, 2, 3});
    r = with_stat(std::move(r), "nodes", in_scope);
    if (param_bool(ctx.params, "cancel") && ctx.job.cancel) ctx.job.cancel->store(true);
    return r;
  }
};

inline ProbeAnalysis const kProbe;

}  // namespace orbel::analysis::testing
