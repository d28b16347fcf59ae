// The run path end to end with a test analysis: parameters, view and scope,
// metadata completion, storage, cancellation and every refusal before a run.

#include <array>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "analysis/result_fixture.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "core/json/json.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {
namespace {

namespace fs = std::filesystem;
using testing::kProbe;

// A standard analysis that needs a directed graph.
class DirectedOnly final : public Analysis {
 public:
  std::string_view name() const override { return "directed_only"; }
  std::string_view title() const override { return "Directed only"; }
  std::string_view description() const override { return "test analysis"; }
  std::span<const Requirement> requirements() const override { return kReqs; }
  // Only standard analyses enter the plan of the standard set. The probe shares the registry with
  // this class and shows up in neither list of that plan.
  bool standard() const override { return true; }
  // Ignores its context and returns a result without columns. The tests use this class for
  // refusals and planning and do not run it.
  core::Result<AnalysisResult> run(RunContext const&) const override {
    return new_analysis_result("directed_only", "none", "directed");
  }

 private:
  // Static, because `requirements()` hands out a span over it and the span must stay valid after
  // the call returns.
  static constexpr std::array<Requirement, 1> kReqs = {Requirement::DirectedGraph};
};
DirectedOnly const kDirectedOnly;
// Stands in for the built-in catalogue, so that messages and plans depend on two known entries
// only. The refusal of an unknown name is expected to list them in this order.
std::array<Analysis const*, 2> const kTestRegistry = {&kDirectedOnly, &kProbe};

// Declares two roles, so that its refusal lists both needs and both reasons.
class TwoRoles final : public Analysis {
 public:
  std::string_view name() const override { return "two_roles"; }
  std::string_view title() const override { return "Two roles"; }
  std::string_view description() const override { return "test analysis"; }
  std::span<const Requirement> requirements() const override { return kReqs; }
  core::Result<AnalysisResult> run(RunContext const&) const override {
    return new_analysis_result("two_roles", "none", "directed");
  }

 private:
  // The refusal text names the weight role before the time role, as they stand here.
  static constexpr std::array<Requirement, 2> kReqs = {Requirement::WeightRole, Requirement::TimeRole};
};

// Stores the numbers its `output` names: one numeric column of four values
// and a statistic, and with "spare_nan" a column it declares may hold no value.
class Numbers final : public Analysis {
 public:
  std::string_view name() const override { return "numbers"; }
  std::string_view title() const override { return "Numbers"; }
  std::string_view description() const override { return "test analysis"; }
  std::vector<ParamSpec> params() const override {
    // A choice parameter: a new case for the test at the end of the file needs its word here as
    // well as a branch in `run`.
    return {param_spec_choice("output",
                              {"some_nan", "all_nan", "all_nan_noted", "inf_value", "inf_stat", "nan_stat", "not_converged",
                               "f32_nan", "spare_nan"},
                              "what the run stores")};
  }
  std::span<const OutputColumn> outputs() const override { return kOutputs; }
  // Starts from the values 1, NaN, 2, 3 and a statistic of 0.5, and lets `output` change them.
  // `some_nan` has no branch of its own: it is that starting point unchanged, which shows that a
  // single NaN among finite values is accepted.
  core::Result<AnalysisResult> run(RunContext const& ctx) const override {
    auto const output = param_text(ctx.params, "output").value_or("");
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {1.0, nan, 2.0, 3.0};
    if (output == "all_nan" || output == "all_nan_noted" || output == "not_converged") values.assign(4, nan);
    // Negative infinity at one entry of four, which the refusal reports as "infinity at 1 of 4
    // entries". The NaN at index 1 stays and is not counted there.
    if (output == "inf_value") values[2] = -inf;
    auto r = new_analysis_result("numbers", "none", "directed");
    // The same column in single precision, so that the check for finite values is exercised on
    // `float` vectors as well as on `double` ones. The prepared `values` are not used in this
    // branch.
    if (output == "f32_nan")
      add_result_column(r, "value", ColumnEntity::Node, column_kind::Numeric{}, "a value",
                        std::vector<float>(4, std::numeric_limits<float>::quiet_NaN()));
    else
      add_result_column(r, "value", ColumnEntity::Node, column_kind::Numeric{}, "a value", std::move(values));
    // Codes are not numbers a run promises: a partition is never checked.
    add_result_column(r, "group", ColumnEntity::Node, column_kind::Partition{1, 0}, "a group",
                      std::vector<std::uint32_t>(4, 0));
    // An infinite statistic gets the run refused, while a NaN statistic means "no value" and is
    // stored.
    r = with_stat(std::move(r), "s", output == "inf_stat" ? inf : output == "nan_stat" ? nan : 0.5);
    // The column is all NaN here just as with `all_nan`; the status alone makes the difference
    // between stored and refused.
    if (output == "not_converged") r.meta.status = result_status::NotConverged{0.5, 10};
    // This note comes from the run itself and has the same words as the one declared for `spare`.
    // It must not excuse the empty `value` column, so the case expects a refusal.
    if (output == "all_nan_noted") add_summary_note(r.meta.summary, "nothing to give a value from");
    // The other outputs leave `spare` out although it is declared, and `some_nan` is still stored:
    // a declared column may be absent.
    if (output == "spare_nan")
      add_result_column(r, "spare", ColumnEntity::Node, column_kind::Numeric{}, "a value there may be none of",
                        std::vector<double>(4, nan));
    return r;
  }

 private:
  // The last text of `spare` is what allows that column to hold no value, and it ends up in the
  // stored note after "`spare` has no value: ". `value` has no such text, so an all-NaN `value` is
  // refused.
  static constexpr OutputColumn kOutputs[] = {
      {"value", ColumnEntity::Node, true},
      {"spare", ColumnEntity::Node, true, nullptr, "nothing to give a value from"},
      {"group", ColumnEntity::Node, false}};
};
Numbers const kNumbers;
std::array<Analysis const*, 1> const kNumbersRegistry = {&kNumbers};

class RunPath : public testing::BundleTest {
 protected:
  // Runs against the two-entry test registry and shares one job and one budget among the calls of
  // a test. Tests that need another registry or a fresh job call `run_analysis_by_name`
  // themselves.
  core::Result<AnalysisResult> run(store::Dataset const& ds, AnalysisRequest const& request) {
    return run_analysis_by_name(ds, request, job_, budget_, kTestRegistry);
  }
  core::JobHandle job_ = core::new_job_handle("test");
  core::MemoryBudget budget_{1ull << 30};
};

TEST_F(RunPath, ProbeIsRunStoredListedAndLoaded) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  auto request = new_analysis_request("probe");
  // Parameters arrive as texts and are stored typed: "1.5" becomes the number 1.5 in the JSON
  // below. The six parameters not named here are recorded too, with their defaults.
  request.params = {{"factor", "1.5"}, {"mode", "b"}};
  auto result = run(*ds, request);
  ASSERT_TRUE(result.has_value()) << result.error().display();

  auto const& meta = result->meta;
  EXPECT_EQ(meta.name, "probe");
  EXPECT_EQ(meta.analysis, "probe");
  EXPECT_EQ(meta.dataset_id, ds->manifest().dataset_id);
  EXPECT_EQ(meta.scope, "full graph");
  EXPECT_TRUE(meta.edges.empty());
  EXPECT_EQ(meta.seed, std::optional<std::uint64_t>(1));  // the default of "seed"
  // Only a lower bound, since the time differs from run to run and a short run may measure zero.
  EXPECT_GE(meta.wall_seconds, 0.0);
  EXPECT_EQ(json::write_compact(meta.parameters).value_or(""),
            R"({"cancel":false,"count":3,"factor":1.5,"flag":false,"label":"","mode":"b","seed":1,"seeds":null})");
  EXPECT_EQ(core::progress_snapshot(job_.progress).stage, "Probe");

  auto listed = list_stored_results(ds->root(), ds->manifest().dataset_id).readable;
  ASSERT_EQ(listed.size(), 1u);
  // Compares the whole metadata, so a field that does not survive being written and read back
  // fails here, including the measured time.
  EXPECT_EQ(listed[0], meta);
  auto score = load_result_column(*ds, "probe", "score");
  ASSERT_TRUE(score.has_value()) << score.error().display();
  // The scores are the node index times `factor`: 0, 1.5, 3, 4.5. This reads the stored column,
  // not the result still in memory.
  EXPECT_EQ(score->values, ColumnValues(std::vector<double>{0, 1.5, 3, 4.5}));
}

TEST_F(RunPath, ResultNameEdgesAndRecordedSeed) {
  auto ds = open(testing::four_nodes(true, true));
  ASSERT_TRUE(ds);
  auto request = new_analysis_request("probe");
  request.result_name = "probe.v2";
  request.params = {{"seed", "7"}};
  request.edges.types = std::vector<std::string>{"x"};
  auto result = run(*ds, request);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(result->meta.name, "probe.v2");
  EXPECT_EQ(result->meta.analysis, "probe");
  EXPECT_EQ(result->meta.seed, std::optional<std::uint64_t>(7));
  EXPECT_EQ(result->meta.edges, request.edges);
  // The folder takes the requested result name, while the metadata keeps the analysis name apart
  // from it. Nothing may appear under the plain name `probe`.
  EXPECT_TRUE(fs::exists(results_folder(ds->root()) / "probe.v2" / "meta.json"));
  EXPECT_FALSE(fs::exists(results_folder(ds->root()) / "probe"));

  // A seed that is not a non-negative integer is not recorded.
  auto view = build_full_view(*ds, {});
  ASSERT_TRUE(view.has_value());
  auto params = resolve_params_from_texts(kProbe, {});
  ASSERT_TRUE(params.has_value());
  (*params)["seed"] = json::Value(7.0);
  // Takes an analysis and parameters that are already resolved, which lets the test replace the
  // seed afterwards. 7.0 is a whole number but is held as a float, so no seed is recorded, whereas
  // the text "7" above was recorded as 7. The run itself still succeeds.
  auto unseeded = run_and_record(*ds, kProbe, *params, *view, {}, std::nullopt, job_, budget_);
  ASSERT_TRUE(unseeded.has_value()) << unseeded.error().display();
  EXPECT_FALSE(unseeded->meta.seed.has_value());
}

TEST_F(RunPath, RefusalsBeforeTheRunStoreNothing) {
  // Undirected and without roles, so that the requirement case and the minimum-weight case both
  // have something to refuse.
  auto undirected = open(testing::four_nodes(false), "undirected");
  ASSERT_TRUE(undirected);
  struct Case {
    std::string_view what;
    AnalysisRequest request;
    std::string message;
  };
  // Builds a default request and applies one change to it, so that each case differs from a valid
  // probe request in a single field.
  auto with = [](std::string_view name, auto&& change) {
    auto r = new_analysis_request(name);
    change(r);
    return r;
  };
  // "Probe" is unknown because names are matched with their case. The `directed_only` request is
  // valid in itself and fails on the graph alone.
  std::vector<Case> cases = {
      {"unknown", new_analysis_request("Probe"),
       "validation error: unknown analysis `Probe` (known: directed_only, probe)"},
      {"parameter", with("probe", [](auto& r) { r.params = {{"count", "x"}}; }),
       "validation error: `x` is not valid for `count`"},
      {"requirement", new_analysis_request("directed_only"),
       "unsupported: `directed_only` needs a directed graph; this graph is undirected"},
      {"edge role", with("probe", [](auto& r) { r.edges.min_weight = 1.0f; }),
       "validation error: a minimum weight was selected, but this dataset declares no weight role"},
      {"scope", with("probe", [](auto& r) { r.scope = "nothing=1"; }), ""},
      {"result name", with("probe", [](auto& r) { r.result_name = "../out"; }),
       "validation error: `../out`: result and column names use letters, digits, `_`, `-` and `.`"},
  };
  for (auto const& c : cases) {
    // A fresh job for each case: the stage read below must come from this request and not from an
    // earlier one.
    auto job = core::new_job_handle("test");
    auto r = run_analysis_by_name(*undirected, c.request, job, budget_, kTestRegistry);
    ASSERT_FALSE(r.has_value()) << c.what;
    // Only the scope case leaves its message empty and checks just that it fails. The wording of
    // scope refusals is covered by `ScopeGrammar`.
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().display(), c.message) << c.what;
    }
    // An empty stage shows that these two requests were turned down before any progress was
    // reported. The other cases make no claim about the stage.
    if (c.what == "requirement" || c.what == "result name") {
      EXPECT_EQ(core::progress_snapshot(job.progress).stage, "");
    }
  }
  // Checked once after all cases: not even the parent folder of the results may exist. A
  // successful run on this dataset within the test would break this.
  EXPECT_FALSE(fs::exists(results_folder(undirected->root())));
}

TEST_F(RunPath, UnknownNameListsTheWholeCatalogue) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  // Called without a registry, so the names come from the built-in catalogue.
  auto r = run_analysis_by_name(*ds, new_analysis_request("Leiden"), job_, budget_);
  ASSERT_FALSE(r.has_value());
  auto const text = r.error().display();
  // `rfind` with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("validation error: unknown analysis `Leiden` (known: degree, dist, decompose, ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(", mixing, louvain, null)")) << text;
  // The message has commas only between names, so 34 commas stand for 35 analyses. Adding one to
  // the catalogue or removing one changes this number.
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 34);
}

TEST_F(RunPath, CancelledRunStoresNothing) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  auto request = new_analysis_request("probe");
  // The probe takes "yes" as true for this flag, and the run then ends as cancelled.
  request.params = {{"cancel", "yes"}};
  auto r = run(*ds, request);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "cancelled");
  // Looks at the folder of this result only, and so says nothing about whether the parent folder
  // was created.
  EXPECT_FALSE(fs::exists(results_folder(ds->root()) / "probe"));
}

TEST_F(RunPath, ScopeGrammar) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  auto base = new_analysis_request("probe");
  base.result_name = "base";  // in_scope mask all 1; score 0, 2, 4, 6; hist other
  // Must succeed before the table is tried, because the scopes below read the columns that this
  // run stores.
  ASSERT_TRUE(run(*ds, base).has_value());

  struct Case {
    std::string_view scope;
    std::uint64_t members;  // bits of the mask's only word
    std::string_view refusal;
  };
  // Bit i of the mask is node i. The scores are 0, 2, 4, 6, so `=4` picks node 2 (0b0100) and
  // `=+6e0` picks node 3 (0b1000). A number that no node has, such as 4.5, gives an empty mask and
  // not a refusal. The bare result name gives the same mask as its `in_scope` column. Spaces
  // around the names and the value are ignored, but a refusal quotes the value with them.
  Case const cases[] = {
      {"base/score=4", 0b0100, ""},
      {" base/score = 4 ", 0b0100, ""},
      {"base/score=4.5", 0, ""},
      {"base/score=+6e0", 0b1000, ""},
      {"base/in_scope", 0b1111, ""},
      {"base", 0b1111, ""},
      {"base/score", 0, "validation error: scope `base/score` is not a mask; give a value, e.g. `base/score=0`"},
      {"base/hist=1", 0, "validation error: scope `base/hist` is not a node column"},
      {"base/score= x", 0, "validation error: scope value ` x` is not a number"},
      {"base/score=", 0, "validation error: scope value `` is not a number"},
      {"base/nope=1", 0, "validation error: analysis `base` has no column `nope`"},
  };
  for (auto const& c : cases) {
    auto mask = resolve_scope(*ds, c.scope);
    if (c.refusal.empty()) {
      ASSERT_TRUE(mask.has_value()) << c.scope << ": " << mask.error().display();
      EXPECT_EQ(mask->len, 4u);
      // Four nodes fit into one 64-bit word, so the whole mask is compared, including the unused
      // high bits, which must be zero.
      EXPECT_EQ(mask->words, std::vector<std::uint64_t>{c.members}) << c.scope;
    } else {
      ASSERT_FALSE(mask.has_value()) << c.scope;
      EXPECT_EQ(mask.error().display(), c.refusal);
    }
  }
  auto missing = resolve_scope(*ds, "never/x=1");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "validation error: no stored result `never`; run the analysis that stores it first");

  // Through the run path the scope narrows the view and is recorded as typed.
  auto scoped = new_analysis_request("probe");
  // The spaces are deliberate: they do not disturb the match, and the metadata must keep them.
  scoped.scope = " base/score = 4 ";
  auto r = run(*ds, scoped);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->meta.scope, " base/score = 4 ");
  // The column still has an entry for each of the four nodes and marks node 2 alone, while the
  // `nodes` statistic counts only what is in scope, which is 1.
  EXPECT_EQ(r->values[0], ColumnValues(std::vector<std::uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(r->meta.stats.at("nodes").value, 1.0);
}

TEST_F(RunPath, RequirementTextsAndTheStandardPlan) {
  auto plain = open(testing::four_nodes(false), "plain");
  auto roles = open(testing::four_nodes(true, true), "roles");
  ASSERT_TRUE(plain && roles);
  std::array<Requirement, 4> const all = {Requirement::DirectedGraph, Requirement::WeightRole, Requirement::TimeRole,
                                          Requirement::EdgeTypeRole};
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The pairs come in the order of the requirements asked for. Each holds the need and the reason
  // it is not met, and the messages below are built from the same two texts.
  EXPECT_EQ(unmet_requirements(all, *plain),
            (Pairs{{"a directed graph", "this graph is undirected"},
                   {"a weight role", "this dataset declares none"},
                   {"a time role", "this dataset declares none"},
                   {"an edge-type role", "this dataset declares none"}}));
  // This dataset is directed and declares weights and edge types, so only the time role remains.
  EXPECT_EQ(unmet_requirements(all, *roles), (Pairs{{"a time role", "this dataset declares none"}}));
  EXPECT_EQ(requirements_message(*registry_find("bowtie"), *plain),
            std::optional<std::string>("needs a directed graph; this graph is undirected"));
  EXPECT_EQ(requirements_message(*registry_find("temporal"), *plain),
            std::optional<std::string>("needs a time role; this dataset declares none"));
  EXPECT_EQ(requirements_message(*registry_find("bowtie"), *roles), std::nullopt);
  // Needs are joined by "and", reasons by a comma. Equal reasons are not merged, which is why
  // "declares none" appears twice.
  EXPECT_EQ(requirements_message(TwoRoles{}, *plain),
            std::optional<std::string>(
                "needs a weight role and a time role; this dataset declares none, this dataset declares none"));
  // The same text as an error, with the kind "unsupported" and the analysis name put in front.
  auto refused = check_requirements(TwoRoles{}, *plain);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            "unsupported: `two_roles` needs a weight role and a time role; this dataset declares none, this dataset "
            "declares none");

  // One skipped entry from a registry of two: the probe is not standard and is left out
  // altogether, not listed as skipped.
  auto undirected_plan = plan_standard_set(*plain, kTestRegistry);
  EXPECT_TRUE(undirected_plan.runnable.empty());
  ASSERT_EQ(undirected_plan.skipped.size(), 1u);
  EXPECT_EQ(undirected_plan.skipped[0].second, "needs a directed graph; this graph is undirected");
  auto directed_plan = plan_standard_set(*roles, kTestRegistry);
  // Compares addresses, so the plan must point to the registry's own objects and not to copies.
  EXPECT_EQ(directed_plan.runnable, (std::vector<Analysis const*>{&kDirectedOnly}));

  // The catalogue's standard set: each entry lands in exactly one list.
  auto plan = plan_standard_set(*plain, analysis_registry());
  // The sum is the number of standard analyses in the catalogue and does not depend on how many of
  // them this graph allows. It changes when an analysis joins or leaves the standard set.
  EXPECT_EQ(plan.runnable.size() + plan.skipped.size(), 10u);
  for (auto const& [a, reason] : plan.skipped) {
    // A skipped entry must give one of two reasons: the graph is undirected, or the analysis is
    // not available yet. A standard analysis with another kind of requirement would need its
    // reason added here.
    bool const known = reason == "needs a directed graph; this graph is undirected" ||
                       reason == "analysis `" + std::string(a->name()) + "` is not available yet";
    EXPECT_TRUE(known) << a->name() << ": " << reason;
  }
}

// Two names that differ only by case are one folder on a case-insensitive
// file system: the second is refused, naming the first, and stores nothing.
TEST_F(RunPath, NamesThatDifferOnlyByCaseAreRefused) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  auto named = [&](std::string name) {
    auto request = new_analysis_request("probe");
    request.result_name = std::move(name);
    return run(*ds, request);
  };
  // Stored first, because the refusals below compare against the names already stored.
  ASSERT_TRUE(named("leiden"));
  for (std::string const other : {"Leiden", "LEIDEN", "leideN"}) {
    auto refused = named(other);
    ASSERT_FALSE(refused) << other;
    EXPECT_EQ(refused.error().display(),
              "validation error: `" + other +
                  "` differs from the stored `leiden` only by case, and the two would be one folder on a "
                  "case-insensitive file system: choose another name, or `leiden` itself");
    EXPECT_FALSE(fs::exists(results_folder(ds->root()) / other / "meta.json"));
  }
  // Exactly the same name is accepted again, and so is a name that differs by more than case. Only
  // a difference in case alone is refused.
  EXPECT_TRUE(named("leiden"));
  EXPECT_TRUE(named("leiden2"));
}

}  // namespace
}  // namespace orbel::analysis

namespace orbel::analysis {
namespace {

// A run that says it completed stores numbers where it promises them: NaN
// for "no value" at some entries, or a statistic without a value, is
// stored; a numeric column with no finite value (unless the analysis
// declares that column may hold none, whose words then become a note; a
// note of the run's own about something else is no such declaration) or an
// infinity anywhere is refused in words and nothing is stored. A run that
// did not converge says so itself and is stored as it is.
TEST_F(RunPath, NonFiniteNumbersAreNotStoredAsCompleted) {
  struct Case {
    std::string_view output;
    std::string refusal;  // empty: stored
    std::string note = {};  // the stored note
  };
  // The refusal names the column or statistic at fault. For an infinity it also gives the count,
  // here 1 of 4 entries. `all_nan`, `all_nan_noted` and `f32_nan` end in the same message, since
  // neither the run's own note nor the number type matters to the check.
  Case const cases[] = {
      {"some_nan", ""},
      {"nan_stat", ""},
      {"not_converged", ""},
      {"all_nan_noted", "validation error: `numbers` gave no number where it promises one (column `value` has no "
                        "finite value); nothing was stored"},
      {"spare_nan", "", "`spare` has no value: nothing to give a value from"},
      {"all_nan", "validation error: `numbers` gave no number where it promises one (column `value` has no finite "
                  "value); nothing was stored"},
      {"f32_nan", "validation error: `numbers` gave no number where it promises one (column `value` has no finite "
                  "value); nothing was stored"},
      {"inf_value", "validation error: `numbers` gave no number where it promises one (column `value` holds "
                    "infinity at 1 of 4 entries); nothing was stored"},
      {"inf_stat", "validation error: `numbers` gave no number where it promises one (statistic `s` is infinite); "
                   "nothing was stored"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.output);
    // Each case opens its dataset under its own name. A `numbers` folder left by a stored case
    // would otherwise make the check for its absence fail in a later, refused case.
    auto ds = open(testing::four_nodes(), std::string(c.output));
    ASSERT_TRUE(ds);
    auto request = new_analysis_request("numbers");
    request.params = {{"output", std::string(c.output)}};
    auto r = run_analysis_by_name(*ds, request, job_, budget_, kNumbersRegistry);
    if (c.refusal.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().display();
      EXPECT_TRUE(fs::exists(results_folder(ds->root()) / "numbers"));
      auto const* note = r->meta.summary.find("note");
      // A missing note reads as an empty text, so the stored cases without an expected note also
      // check that none was added.
      EXPECT_EQ(note && note->as_string() ? *note->as_string() : std::string(), c.note);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().display(), c.refusal);
      EXPECT_FALSE(fs::exists(results_folder(ds->root()) / "numbers"));
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
