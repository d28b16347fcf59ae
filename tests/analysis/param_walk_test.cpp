// The parameter walk: every ε-, damping- and tolerance-like parameter at the
// edges of a double, on a small directed bundle. Each case is refused in
// words before anything runs (by its declared range, or by the work its
// values bound), or it runs to an end; the walk admits only cases whose
// declared work fits a small step limit, so every case it runs is bounded by
// work, and a case refused at the program's own limit stores nothing.

#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/command_check.hpp"
#include "analysis/ppr.hpp"
#include "analysis/result_store.hpp"
#include "result_fixture.hpp"
#include "run_fixture.hpp"

namespace orbel::analysis {
namespace {

// Far below the program's limit: each admitted case ends within a second.
constexpr double kWalkStepLimit = 1e9;

store::testing::SmallGraph walk_graph() {
  store::testing::SmallGraph g;
  constexpr std::uint32_t n = 24;
  for (std::uint32_t v = 0; v < n; ++v) g.nodes.push_back("n" + std::to_string(v));
  for (std::uint32_t v = 0; v < n; ++v) {
    g.edges.emplace_back(v, (v + 1) % n);
    g.edges.emplace_back(v, (v * 7 + 3) % n);
    if (v % 3 == 0) g.edges.emplace_back((v + 1) % n, v);
  }
  return g;
}

enum class Outcome { RefusedByRange, RefusedByWork, Ran };

class ParamWalk : public testing::RegistryRunTest {};

TEST_F(ParamWalk, EveryEpsilonLikeParameterAtTheEdgesOfADouble) {
  auto ds = open(walk_graph());
  ASSERT_TRUE(ds);
  auto const view = build_full_view(*ds, {});
  ASSERT_TRUE(view);
  struct Param {
    char const* analysis;
    char const* name;
    std::vector<ParamText> others;
  };
  Param const params[] = {
      {"ppr", "epsilon", {{"seeds", "n0"}}},
      {"ppr", "damping", {{"seeds", "n0"}}},
      {"ppr", "damping", {{"seeds", "n0"}, {"epsilon", "1e-12"}}},
      {"null", "sweeps", {{"replicas", "3"}}},
      {"katz", "alpha_share", {}},
      {"katz", "tolerance", {}},
      {"infomap", "teleport", {}},
      {"maglap", "q", {}},
      {"pagerank", "damping", {}},
      {"pagerank", "tolerance", {}},
  };
  double const below_one = 1 - std::ldexp(1.0, -53);
  std::vector<std::string> const values = {
      "5e-324", "1e-323", "1e-320", "2.2250738585072014e-308", "1e-12", "0.5", "0.999999",
      fmt::format("{}", below_one), "1", "1e308", "1.7976931348623157e308", "1e309", "-5e-324", "0", "-0",
      "4503599627370497.5"};
  std::map<Outcome, int> tally;
  int case_number = 0;
  for (auto const& p : params) {
    auto const* analysis = registry_find(p.analysis);
    ASSERT_TRUE(analysis);
    for (auto const& value : values) {
      std::string const trace = fmt::format("{} {}={} (with {} other)", p.analysis, p.name, value, p.others.size());
      SCOPED_TRACE(trace);
      auto texts = p.others;
      texts.emplace_back(p.name, value);
      auto resolved = resolve_params_from_texts(*analysis, texts);
      if (!resolved) {
        // The declared range: named, with the value as given.
        EXPECT_NE(resolved.error().display().find(fmt::format("`{}`", p.name)), std::string::npos)
            << resolved.error().display();
        EXPECT_NE(resolved.error().display().find(value), std::string::npos) << resolved.error().display();
        ++tally[Outcome::RefusedByRange];
        continue;
      }
      std::vector<std::string> given;
      for (auto const& [k, v] : texts) given.push_back(k);
      // A name of its own per case: a refused case must leave nothing under it.
      PlannedRun const planned{analysis, *resolved, given, fmt::format("walk_{}_{}", p.analysis, ++case_number)};
      auto const planned_view = [&]() -> core::Result<GraphView const*> { return &*view; };
      auto const checked = check_planned_runs(*ds, std::span(&planned, 1), planned_view, budget_,
                                              RequestOrigin::CommandLine, kWalkStepLimit);
      if (!checked) {
        auto const text = checked.error().display();
        EXPECT_NE(text.find(fmt::format("`{}` --param ", p.analysis)), std::string::npos) << text;
        EXPECT_NE(text.find(fmt::format("{}=", p.name)), std::string::npos) << text;
        EXPECT_TRUE(text.find("steps of") != std::string::npos) << text;
        ++tally[Outcome::RefusedByWork];
        // At the program's own limit: refused alike, or admitted with a bound
        // that the walk does not spend.
        auto request = new_analysis_request(p.analysis);
        request.params = texts;
        request.result_name = planned.result_name;
        request.origin = RequestOrigin::CommandLine;
        if (!check_planned_runs(*ds, std::span(&planned, 1), planned_view, budget_, RequestOrigin::CommandLine)) {
          auto const ran = run_analysis_by_name(*ds, request, job_, budget_);
          ASSERT_FALSE(ran);
          auto const at_limit = ran.error().display();
          EXPECT_TRUE(at_limit.find("more than the 1e+15 a run may take") != std::string::npos ||
                      at_limit.find("no bound on the steps") != std::string::npos)
              << at_limit;
          EXPECT_FALSE(stored_result_analysis(*ds, planned.result_name).has_value());
        }
        continue;
      }
      auto request = new_analysis_request(p.analysis);
      request.params = texts;
      request.result_name = planned.result_name;
      request.origin = RequestOrigin::CommandLine;
      auto const ran = run_analysis_by_name(*ds, request, job_, budget_);
      ASSERT_TRUE(ran) << ran.error().display();
      ++tally[Outcome::Ran];
      // A completed result promises numbers: no stored value is infinite or
      // NaN (every node of this graph is in view).
      if (std::holds_alternative<result_status::Completed>(ran->meta.status)) {
        for (std::size_t c = 0; c < ran->meta.columns.size(); ++c) {
          auto const* numbers = std::get_if<std::vector<double>>(&ran->values[c]);
          if (!numbers) continue;
          for (double x : *numbers) {
            EXPECT_TRUE(std::isfinite(x)) << ran->meta.columns[c].name << " " << x;
          }
        }
      }
      if (std::string_view(p.analysis) == "ppr") {
        double const bound = ppr_edge_visit_bound(param_f64(*resolved, "epsilon"), param_f64(*resolved, "damping"));
        EXPECT_LE(testing::stat_of(*ran, "edge_visits"), bound);
      }
    }
  }
  std::cout << fmt::format("epsilon walk: {} cases: refused by their range {}, refused by their work {}, ran {}\n",
                           std::size(params) * values.size(), tally[Outcome::RefusedByRange],
                           tally[Outcome::RefusedByWork], tally[Outcome::Ran]);
  // Each family of outcomes is met, and nothing else happened.
  EXPECT_GT(tally[Outcome::RefusedByRange], 0);
  EXPECT_GT(tally[Outcome::RefusedByWork], 0);
  EXPECT_GT(tally[Outcome::Ran], 0);
  EXPECT_EQ(tally[Outcome::RefusedByRange] + tally[Outcome::RefusedByWork] + tally[Outcome::Ran],
            static_cast<int>(std::size(params) * values.size()));
}

// The cases the walk met first in the field, with the words of their refusal
// at the program's own limit.
TEST_F(ParamWalk, PprThatCannotEndIsRefusedInWords) {
  auto ds = open(walk_graph());
  ASSERT_TRUE(ds);
  struct Case {
    std::vector<ParamText> params;
    std::string refusal;
  };
  Case const cases[] = {
      {{{"epsilon", "5e-324"}},
       "`ppr` --param damping=0.85 epsilon=5e-324: no bound on the steps of edge visits of the local push, "
       "1/(ε·(1 − damping)) (it overflows a double), so the run could not end; raise `epsilon` or lower `damping`"},
      {{{"epsilon", "1e-320"}}, "`ppr` --param damping=0.85 epsilon=1e-320: no bound on the steps"},
      {{{"damping", "0.999999"}, {"epsilon", "1e-12"}},
       "`ppr` --param damping=0.999999 epsilon=1e-12: up to 1e+18 steps of edge visits of the local push, "
       "1/(ε·(1 − damping)), more than the 1e+15 a run may take; raise `epsilon` or lower `damping`"},
      {{{"damping", "0.9999999999999999"}}, "`ppr` --param damping=0.9999999999999999 epsilon=1e-7: up to 9.01e+22 steps"},
  };
  for (auto const& c : cases) {
    auto params = c.params;
    params.emplace_back("seeds", "n0");
    auto const ran = run(*ds, "ppr", params);
    ASSERT_FALSE(ran);
    EXPECT_NE(ran.error().display().find(c.refusal), std::string::npos) << ran.error().display();
    EXPECT_FALSE(stored_result_analysis(*ds, "ppr").has_value());
  }
}

}  // namespace
}  // namespace orbel::analysis
