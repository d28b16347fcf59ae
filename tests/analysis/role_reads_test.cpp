// What every analysis of the catalogue reads of the edge roles is recorded
// by the role arrays themselves, wherever the run reads them. The walk runs
// each analysis, with each family of parameters it has, on a directed
// power-law graph of calls, mails and meetings with weights and times, and
// again on copies that differ in one role's values only. Wherever a result
// differs, what the result was stored as made from (its closed `lineage`)
// must name that role; a run that only asks whether a role
// is declared, or runs with the role taken away, records nothing of it.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/registry.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/params.hpp"
#include "core/budget.hpp"
#include "core/json/json.hpp"
#include "core/job.hpp"
#include "core/reads.hpp"
#include "store/builder.hpp"
#include "store/bundle_fixture.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kNodes = 400;
constexpr std::uint32_t kLinksPerNode = 4;
const std::vector<std::string> kKinds = {"call", "mail", "meet"};
const std::vector<std::string> kDepts = {"sales", "ops", "legal", "r&d"};
constexpr std::int64_t kStart = 1'767'225'600'000'000;  // 2026-01-01, µs

struct Edge {
  std::uint32_t s = 0, d = 0;
  std::string kind;
  double weight = 1;
  std::int64_t at = 0;  // microseconds
};

// Preferential attachment: each new person links to earlier ones picked in
// proportion to their degree, in either direction, so degrees follow a
// power law with a few hubs.
std::vector<Edge> people_graph() {
  std::mt19937_64 rng(20261230);
  std::vector<Edge> edges;
  std::vector<std::uint32_t> ends = {0, 1};
  edges.push_back({0, 1});
  for (std::uint32_t v = 2; v < kNodes; ++v) {
    for (std::uint32_t k = 0; k < std::min(v, kLinksPerNode); ++k) {
      std::uint32_t const u = ends[rng() % ends.size()];
      if (u == v) continue;
      if (rng() % 3 == 0) edges.push_back({u, v});
      else edges.push_back({v, u});
      ends.push_back(u);
      ends.push_back(v);
    }
  }
  return edges;
}

enum class Varied { Nothing, Weights, Kinds, Times };

// The roles' values of one copy: each copy draws the varied role from a
// stream of its own and the others from the shared one.
void set_roles(std::vector<Edge>& edges, Varied varied) {
  std::mt19937_64 weights(varied == Varied::Weights ? 11 : 1);
  std::mt19937_64 kinds(varied == Varied::Kinds ? 12 : 2);
  std::mt19937_64 times(varied == Varied::Times ? 13 : 3);
  for (auto& e : edges) {
    // Heavy-tailed: most ties weak, a few very strong.
    double const u = double(weights() % 10'000 + 1) / 10'000.0;
    e.weight = std::floor(1.0 / (u * u)) / 4.0 + 0.25;
    e.kind = kKinds[kinds() % kKinds.size()];
    e.at = kStart + std::int64_t(times() % (120ull * 86'400)) * 1'000'000;
  }
}

store::DatasetHandle build(fs::path const& dest, Varied varied) {
  using namespace store;
  auto edges = people_graph();
  set_roles(edges, varied);
  auto field = [](std::string name, PropType type) { return FieldDef{std::move(name), std::move(type), true}; };
  EntitySchema nodes, links;
  nodes.fields = {field("dept", PropType::of(PropKind::Categorical))};
  links.fields = {field("kind", PropType::of(PropKind::Utf8)), field("w", PropType::of(PropKind::F64)),
                  field("at", PropType::timestamp("us"))};
  auto b = new_dataset_builder(dest, "people", true, nodes, links, true);
  EXPECT_TRUE(b) << b.error().display();
  if (!b) return nullptr;
  EdgeRoles roles;
  roles.type = "kind";
  roles.weight = WeightDecl{"w", WeightKind::Strength};
  roles.time = TimeDecl{"at", {}, TimeSemantics::Event};
  EXPECT_TRUE(declare_edge_roles(*b, roles));
  for (std::uint32_t v = 0; v < kNodes; ++v) {
    std::string const id = fmt::format("p{}", v);
    std::vector<PropValue> const cells = {PropValue::Str{kDepts[(v * 7) % kDepts.size()]}};
    EXPECT_TRUE(push_node_row(*b, IdRef{std::string_view(id)}, cells));
  }
  std::vector<std::uint32_t> src, dst;
  for (auto const& e : edges) {
    std::vector<PropValue> const cells = {PropValue::Str{e.kind}, PropValue::F64{e.weight}, PropValue::I64{e.at}};
    EXPECT_TRUE(push_edge_row(*b, std::nullopt, cells));
    src.push_back(e.s);
    dst.push_back(e.d);
  }
  auto done = finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32));
  EXPECT_TRUE(done) << done.error().display();
  if (!done) return nullptr;
  auto ds = open_dataset(dest);
  EXPECT_TRUE(ds) << ds.error().display();
  if (!ds) return nullptr;
  // A grouping every copy holds alike, for the analyses that take one.
  auto teams = new_analysis_result("teams", "given", "none");
  teams.meta.dataset_id = (*ds)->manifest().dataset_id;
  std::vector<std::uint8_t> codes;
  for (std::uint32_t v = 0; v < kNodes; ++v) codes.push_back(static_cast<std::uint8_t>((v * 5 / 3) % 6));
  add_result_column(teams, "team", ColumnEntity::Node,
                    column_kind::Categorical{{"north", "south", "east", "west", "hq", "field"}}, "teams",
                    ColumnValues(std::move(codes)));
  EXPECT_TRUE(save_result(**ds, teams));
  return *ds;
}

// What a result says: its columns, statistics and tables, not when or how
// long it ran.
std::string said(AnalysisResult const& r) {
  std::string out;
  for (std::size_t i = 0; i < r.meta.columns.size(); ++i) {
    out += r.meta.columns[i].name + "=";
    std::visit([&](auto const& values) { out += fmt::format("{}", fmt::join(values, ",")); }, r.values[i]);
    out += ";";
  }
  for (auto const& [name, stat] : r.meta.stats) out += fmt::format("{}={};", name, stat.value);
  for (auto const& t : r.tables) {
    out += t.name + ":";
    for (auto const& row : t.rows)
      for (auto const& cell : row) out += json::write_compact(cell).value_or("?") + ",";
  }
  return out;
}

constexpr std::string_view token_of(Varied v) {
  switch (v) {
    case Varied::Weights: return core::kReadWeightRole;
    case Varied::Kinds: return core::kReadTypeRole;
    case Varied::Times: return core::kReadTimeRole;
    case Varied::Nothing: break;
  }
  return "";
}

// Whether the closed record a result was stored with names `token`.
bool names_token(std::optional<std::vector<std::string>> const& lineage, std::string_view token) {
  return lineage && std::ranges::find(*lineage, token) != lineage->end();
}

struct Family {
  std::string label;
  std::vector<ParamText> params;
  EdgeSelector edges = {};
};



// The parameter families of one analysis: its defaults with every grouping
// set to the shared one, and the same weighted where it can be.
std::vector<Family> families(Analysis const& a) {
  std::vector<ParamText> base;
  bool weighted = false;
  for (auto const& spec : a.params()) {
    switch (spec.form) {
      case TextForm::Partition:
      case TextForm::PartitionOrProperty:
      case TextForm::PartitionHereOrElsewhere: base.push_back({spec.name, "teams"}); break;
      case TextForm::CategoricalProperty: base.push_back({spec.name, "dept"}); break;
      default: break;
    }
    if (spec.name == "weighted") weighted = true;
    if (spec.name == "seed") base.push_back({"seed", "7"});
    if (spec.kind == ParamKind::NodeIds) base.push_back({spec.name, "p3,p17"});
  }
  std::vector<Family> out = {{"defaults", base}};
  // The same on the edges of some kinds, of a time window, above a weight.
  out.push_back({"calls and meetings", base, EdgeSelector{std::vector<std::string>{"call", "meet"}, {}, {}}});
  out.push_back({"first 60 days", base, EdgeSelector{{}, std::pair{kStart, kStart + 60ll * 86'400 * 1'000'000}, {}}});
  out.push_back({"weight at least 1", base, EdgeSelector{{}, {}, 1.0f}});
  if (weighted) {
    auto on = base;
    on.push_back({"weighted", "true"});
    out.push_back({"weighted", std::move(on)});
  }
  return out;
}

class RoleReads : public ::testing::Test {
 protected:
  core::Result<AnalysisResult> run(store::Dataset const& ds, std::string_view name, std::vector<ParamText> params,
                                   EdgeSelector edges = {}) {
    auto request = new_analysis_request(name);
    request.params = std::move(params);
    request.edges = std::move(edges);
    return run_analysis_by_name(ds, request, job_, budget_);
  }
  // The stored things an analysis needs (FastRP's embedding), in each copy.
  void prepare(store::Dataset const& ds, Analysis const& a) {
    for (auto dependency : a.dependencies()) {
      auto made = run(ds, dependency, {});
      ASSERT_TRUE(made) << dependency << ": " << made.error().display();
    }
  }
  store::testing::ScratchDir dir_;
  core::JobHandle job_ = core::new_job_handle("test");
  core::MemoryBudget budget_{1ull << 32};
};

TEST_F(RoleReads, EveryAnalysisIsMadeFromTheRolesItsResultDependsOn) {
  std::map<Varied, store::DatasetHandle> copies;
  for (auto v : {Varied::Nothing, Varied::Weights, Varied::Kinds, Varied::Times}) {
    copies[v] = build(dir_ / fmt::format("copy{}", int(v)), v);
    ASSERT_TRUE(copies[v]);
  }
  struct Row {
    int depended = 0, recorded = 0, missed = 0;
  };
  std::map<Varied, Row> rows;
  int runs = 0;
  std::vector<std::string> refusals;
  for (Analysis const* a : analysis_registry()) {
    for (auto const& family : families(*a)) {
      SCOPED_TRACE(fmt::format("{} ({})", a->name(), family.label));
      std::map<Varied, std::optional<AnalysisResult>> results;
      for (auto const& [v, ds] : copies) {
        prepare(*ds, *a);
        auto r = run(*ds, a->name(), family.params, family.edges);
        if (r) results[v] = std::move(*r);
        else if (v == Varied::Nothing) refusals.push_back(fmt::format("{} ({}): {}", a->name(), family.label, r.error().display()));
      }
      auto const& base = results[Varied::Nothing];
      if (!base) continue;
      ++runs;
      for (auto v : {Varied::Weights, Varied::Kinds, Varied::Times}) {
        auto const token = token_of(v);
        bool const recorded = names_token(base->meta.lineage, token);
        bool const depended = !results[v] || said(*results[v]) != said(*base);
        auto& row = rows[v];
        row.recorded += recorded;
        row.depended += depended;
        if (depended && !recorded) {
          ++row.missed;
          ADD_FAILURE() << "the result depends on " << token << " but its record names "
                        << fmt::format("{}", fmt::join(base->meta.lineage.value_or(std::vector<std::string>{}), ", "));
        }
      }
    }
  }
  std::string table = "role | results depending on it | records naming it | missed\n";
  for (auto const& [v, row] : rows)
    table += fmt::format("{} | {} | {} | {}\n", token_of(v), row.depended, row.recorded, row.missed);
  std::printf("%d runs; refused before running:\n  %s\n%s", runs, fmt::format("{}", fmt::join(refusals, "\n  ")).c_str(),
              table.c_str());
  // Most of the catalogue ran: the walk can fail.
  EXPECT_GT(runs, 30);
  EXPECT_GT(rows[Varied::Weights].depended, 5);
  EXPECT_GT(rows[Varied::Kinds].depended, 20);
  EXPECT_GT(rows[Varied::Times].depended, 20);
}

// An agent's run while the weights are withheld sees a view without them:
// the degree analysis then holds no strengths and is made from nothing of
// the role, so the agent may read it; with the weights it holds strengths
// and is made from them. Asking whether a role is declared reads nothing.
TEST_F(RoleReads, ARunThatSawNoWeightsIsMadeFromNoneAndAskingForTheRoleReadsNothing) {
  auto ds = build(dir_ / "people", Varied::Nothing);
  ASSERT_TRUE(ds);
  auto const* degree = registry_find("degree");
  ASSERT_NE(degree, nullptr);
  auto params = resolve_params_from_texts(*degree, {});
  ASSERT_TRUE(params);
  for (bool weights : {true, false}) {
    SCOPED_TRACE(weights ? "with weights" : "without");
    auto view = build_full_view(*ds, {});
    ASSERT_TRUE(view);
    if (!weights) view->arrays.weight.reset();
    auto log = std::make_shared<core::ReadLog>();
    std::optional<core::Result<AnalysisResult>> r;
    {
      core::ReadScope scope(log);
      r = degree->run(RunContext{*view, *params, job_, budget_, RequestOrigin::Agent});
    }
    ASSERT_TRUE(*r) << (*r).error().display();
    bool const strengths = std::ranges::any_of((**r).meta.columns, [](ColumnMeta const& c) {
      return c.name.find("strength") != std::string::npos;
    });
    EXPECT_EQ(strengths, weights);
    EXPECT_EQ(log->tokens().contains(core::kReadWeightRole), weights);
  }
  auto log = std::make_shared<core::ReadLog>();
  {
    core::ReadScope scope(log);
    EXPECT_TRUE(ds->weight());
    EXPECT_TRUE(ds->etype().has_value());
    EXPECT_TRUE(ds->t0());
    EXPECT_TRUE(ds->sym().w);
  }
  EXPECT_TRUE(log->tokens().empty());
}

}  // namespace
}  // namespace orbel::analysis
