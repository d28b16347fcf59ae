// The analyze command body: the --list catalogue, the checks that run before
// any analysis, the writer lock, and the statistics of the summary line.

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/result_fixture.hpp"
#include "analysis/result_store.hpp"
#include "analysis/timed_bundle.hpp"
#include "cli/analyze_command.hpp"
#include "cli/run_fixture.hpp"
#include "store/writer_lock.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace an = orbel::analysis;

struct Outputs {
  std::ostringstream out, err;
  CommandContext context() { return CommandContext{out, err, std::chrono::steady_clock::now()}; }
};

std::vector<std::string> lines_of(std::string const& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(AnalyzeList, PrintsTheWholeCatalogueWithoutADataset) {
  Outputs io;
  Analyze args;
  args.list = true;
  auto outcome = analyze_command(args, io.context());
  ASSERT_TRUE(outcome.has_value());
  auto const lines = lines_of(io.out.str());
  std::vector<std::string> entries;
  std::size_t param_lines = 0, expected_params = 0;
  for (auto const& l : lines) {
    if (l.starts_with("    ")) ++param_lines;
    else entries.push_back(l);
  }
  for (auto const* a : an::analysis_registry()) expected_params += a->params().size();
  ASSERT_EQ(entries.size(), 35u);
  EXPECT_EQ(param_lines, expected_params);
  EXPECT_EQ(entries.front(),
            "degree         Out- and in-degree (edge counts, loops once each way) and, with a weight role, strength "
            "[standard]");
  EXPECT_TRUE(entries[5].starts_with("bowtie         Giant strongly")) << entries[5];
  EXPECT_TRUE(entries[5].ends_with(" [standard] [directed only]")) << entries[5];
  EXPECT_TRUE(entries[25].ends_with("constrains paths [needs a time role]")) << entries[25];
  EXPECT_TRUE(entries[26].ends_with("scope it to a core [experimental: needs --experimental] [directed only]"))
      << entries[26];
  EXPECT_TRUE(entries.back().starts_with("null           Reciprocity, degree assortativity")) << entries.back();

  auto const text = io.out.str();
  for (auto const* expected : {"    epsilon          0.005    absolute error bound\n",
                               "    seeds            null     node IDs as the data names them, at least one: a "
                               "comma-separated text (spaces around each ID trimmed) or a list of ID strings\n",
                               "    direction        \"forward\" forward follows edges, reverse walks them backwards\n",
                               "    max-samples      2000000  stop here even if the bound is not met\n",
                               "    resolutions      \"0.25,0.5,1,2,4,8\" comma-separated γ values\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

class AnalyzeChecks : public an::testing::BundleTest {};

TEST_F(AnalyzeChecks, RefusalsBeforeAnyAnalysisRuns) {
  auto ds = open(an::testing::four_nodes(false));
  ASSERT_TRUE(ds);
  auto const bundle = ds->root();
  struct Case {
    std::string_view what;
    Analyze args;
    std::string message;
  };
  auto with = [&](auto&& change) {
    Analyze a;
    a.dataset = bundle;
    change(a);
    return a;
  };
  std::vector<Case> cases = {
      {"no dataset", Analyze{}, "give a dataset (or --list)"},
      {"no such folder", with([&](Analyze& a) { a.dataset = bundle.parent_path() / "karate"; }),
       (bundle.parent_path() / "karate").string() + " is not an Orbel dataset (no such folder)"},
      {"unknown", with([](Analyze& a) { a.only = "degree,Leiden"; }), "unknown analysis `Leiden` (see --list)"},
      {"experimental", with([](Analyze& a) { a.only = "maglap"; }),
       "`maglap` is experimental: add --experimental to run it"},
      {"requirement", with([](Analyze& a) { a.only = "bowtie"; }),
       "unsupported: `bowtie` needs a directed graph; this graph is undirected"},
      {"requirement after opt-in", with([](Analyze& a) { a.only = "maglap"; a.experimental = true; }),
       "unsupported: `maglap` needs a directed graph; this graph is undirected"},
      {"every named one unmet", with([](Analyze& a) { a.only = "reciprocity,bowtie"; }),
       "unsupported: `reciprocity` needs a directed graph; this graph is undirected"},
      {"param of no analysis, one named", with([](Analyze& a) { a.only = "pagerank"; a.params = {"dampin=0.5"}; }),
       "validation error: `pagerank` has no parameter `dampin` (it takes damping, tolerance, max_iterations, "
       "weighted)"},
      {"param of no analysis, several named",
       with([](Analyze& a) { a.only = "degree,pagerank,pagerank"; a.params = {"damping=0.5", "dampin=0.5"}; }),
       "validation error: no selected analysis has a parameter `dampin` (pagerank takes damping, tolerance, "
       "max_iterations, weighted)"},
      {"param where none takes any", with([](Analyze& a) { a.only = "degree,wcc"; a.params = {"seed=1"}; }),
       "validation error: no selected analysis has a parameter `seed`; it belongs to hyperball, closeness, "
       "betweenness, triads, fastrp, cands, temporal, maglap, leiden, leiden_ladder, leiden_stability, louvain, null: "
       "add one to --only"},
      {"param out of range for a later one",
       with([](Analyze& a) { a.only = "degree,pagerank"; a.params = {"damping=1.5"}; }),
       "validation error: `pagerank`: `damping` must be from 0 to 1, not `1.5`"},
      {"replicas too few for a z-score", with([](Analyze& a) { a.only = "wcc,null"; a.params = {"replicas=1"}; }),
       "validation error: `null`: `replicas` must be at least 2, not `1`"},
      {"name with two", with([](Analyze& a) { a.only = "wcc,scc"; a.name = "x"; }), ""},
      {"name with the standard set", with([](Analyze& a) { a.name = "x"; }), "--name needs exactly one analysis"},
      {"param", with([](Analyze& a) { a.params = {"seed=1", "seed"}; }), "--param takes name=value, got `seed`"},
      {"window", with([](Analyze& a) { a.window = "5"; }), "--window takes `from,to`"},
      {"window time", with([](Analyze& a) { a.window = "yesterday, 5"; }), ""},
      {"min weight", with([](Analyze& a) { a.min_weight = std::numeric_limits<float>::infinity(); }),
       "--min-weight takes a finite number, got inf"},
      // What a later analysis needs from the dataset, refused before the
      // earlier ones run and store their results.
      {"ppr without seeds after degree", with([](Analyze& a) { a.only = "degree,ppr"; }),
       "validation error: `ppr` --param seeds=null: ppr needs at least one seed"},
      {"ppr seeds that name no node", with([](Analyze& a) { a.only = "degree,ppr"; a.params = {"seeds=a,999"}; }),
       "validation error: `ppr` --param seeds=a,999: unknown node ID `999`"},
      {"cands without a property", with([](Analyze& a) { a.only = "degree,cands"; }),
       "validation error: `cands` --param property=: cands needs a categorical node property (param property=)"},
      {"cands with an unknown property", with([](Analyze& a) { a.only = "degree,cands"; a.params = {"property=x"}; }),
       "validation error: `cands` --param property=x: no node property `x` (param property=)"},
  };
  for (auto& c : cases) {
    Outputs io;
    auto outcome = analyze_command(c.args, io.context());
    ASSERT_FALSE(outcome.has_value()) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(outcome.error().text(), c.message) << c.what;
    }
    // A refused command prints nothing to standard output, not even the
    // analyses the data cannot serve.
    EXPECT_EQ(io.out.str(), "") << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(an::results_folder(bundle)));
}

// Every parameter that names a stored result, a slice width or a size cap,
// after an analysis that would otherwise have stored its result first.
TEST_F(AnalyzeChecks, ReferencesSlicesAndCapsAreRefusedBeforeAnyAnalysisRuns) {
  auto ds = open(an::testing::four_nodes(true, true));
  ASSERT_TRUE(ds);
  std::vector<an::testing::TimedEdge> events;
  for (std::uint32_t i = 0; i < 10; ++i) events.push_back({i % 3, (i + 1) % 3, std::int64_t{i} * 86'400'000'000});
  auto timed = an::testing::build_timed(path("timed"), {{std::string("a"), std::string("b"), std::string("c")}, events});
  ASSERT_TRUE(timed);
  struct Case {
    std::filesystem::path bundle;
    std::string only;
    std::vector<std::string> params;
    std::string message;
  };
  auto const plain = ds->root();
  std::string const missing_nope = "no stored result `nope`; run the analysis that stores it first";
  Case const cases[] = {
      {plain, "degree,roles", {"partition=nope"}, "validation error: `roles` --param partition=nope: " + missing_nope},
      {plain, "degree,roles", {}, "validation error: `roles` --param partition=leiden: no stored result `leiden`; run "
                                  "`leiden` first"},
      {plain, "degree,roles", {"partition=prop:nope"}, "validation error: `roles` --param partition=prop:nope: no "
                                                       "node property `nope`"},
      {plain, "degree,leiden,roles", {"attribute=nope"},
       "validation error: `roles` --param attribute=nope: " + missing_nope},
      {plain, "degree,mixing", {"groups=nope"}, "validation error: `mixing` --param groups=nope: " + missing_nope},
      {plain, "degree,mixing", {"groups=wcc/component"},
       "validation error: `mixing` --param groups=wcc/component: no stored result `wcc`; run `wcc` first"},
      {plain, "degree,null", {"partition=nope"}, "validation error: `null` --param partition=nope: " + missing_nope},
      {plain, "degree,leiden", {"warm_start=nope"},
       "validation error: `leiden` --param warm_start=nope: " + missing_nope},
      {plain, "degree,hits", {"within=nope"}, "validation error: `hits` --param within=nope: " + missing_nope},
      {plain, "degree,infomap", {"max-nodes=3"},
       "validation error: `infomap` --param max-nodes=3: Infomap is capped at 3 nodes and this view has 4; scope it, e.g. --scope decompose/core"},
      {timed->root(), "degree,temporal", {"slice=7x"}, "validation error: `temporal` --param slice=7x: `7x` is not a duration (<n>s|m|h|d|w)"},
      {timed->root(), "degree,temporal", {"slice=1h"},
       "validation error: `temporal` --param slice=1h: 217 slices; use a wider `slice` (at most 64)"},
      // A parameter of an analysis left out is named with its owner.
      {plain, "degree", {"within=louvain"},
       "validation error: no selected analysis has a parameter `within`; it belongs to hits: add one to --only"},
  };
  for (auto const& c : cases) {
    Analyze a;
    a.dataset = c.bundle;
    a.only = c.only;
    a.params = c.params;
    Outputs io;
    auto outcome = analyze_command(a, io.context());
    ASSERT_FALSE(outcome.has_value()) << c.only;
    EXPECT_EQ(outcome.error().text(), c.message) << c.only;
    EXPECT_FALSE(std::filesystem::exists(an::results_folder(c.bundle))) << c.only;
  }

  // A reference to a result an earlier analysis of the same command stores
  // is not missing; the run after it reads what that one stored.
  for (auto const& [only, params] : {std::pair<std::string, std::vector<std::string>>{"leiden,roles", {}},
                                     {"leiden,mixing", {}},
                                     {"leiden,null", {"partition=leiden"}}}) {
    Analyze a;
    a.dataset = plain;
    a.only = only;
    a.params = params;
    Outputs io;
    auto ran = analyze_command(a, io.context());
    EXPECT_TRUE(ran.has_value()) << only << ": " << ran.error().text();
  }
}

// A Leiden level named after `leiden` in one command: the levels the run will
// keep on this view are found before anything is stored, and a level past
// them is refused with the ones it keeps.
TEST_F(AnalyzeChecks, LeidenLevelsNamedInTheSameCommandAreThoseTheRunKeeps) {
  auto const graph = an::testing::cliques(30, 3);
  auto alone = open(graph, "alone");
  ASSERT_TRUE(alone);
  Analyze first;
  first.dataset = alone->root();
  first.only = "leiden";
  Outputs once;
  ASSERT_TRUE(analyze_command(first, once.context()).has_value());
  auto const meta = an::load_result_meta(*alone, "leiden");
  ASSERT_TRUE(meta.has_value()) << meta.error().display();
  auto const kept = static_cast<std::uint32_t>(meta->columns.size() - 1);
  EXPECT_GE(kept, 1u) << "the fixture keeps a level to name";
  std::string const keeps = kept == 0   ? "Leiden keeps no level on this view, only `community`"
                            : kept == 1 ? "Leiden keeps 1 level on this view, level0"
                                        : fmt::format("Leiden keeps {} levels on this view, level0 to level{}", kept,
                                                      kept - 1);

  struct Case {
    std::uint32_t level;
    bool stored;
  };
  std::vector<Case> cases = {{kept, false}, {9, false}, {19, false}};
  for (std::uint32_t i = 0; i < kept; ++i) cases.push_back({i, true});
  for (auto const& c : cases) {
    auto ds = open(graph, fmt::format("level{}", c.level));
    ASSERT_TRUE(ds);
    Analyze a;
    a.dataset = ds->root();
    a.only = "leiden,mixing";
    a.params = {fmt::format("groups=leiden/level{}", c.level)};
    Outputs io;
    auto outcome = analyze_command(a, io.context());
    if (c.stored) {
      EXPECT_TRUE(outcome.has_value()) << c.level << ": " << outcome.error().text();
      continue;
    }
    ASSERT_FALSE(outcome.has_value()) << c.level;
    EXPECT_EQ(outcome.error().text(),
              fmt::format("validation error: `mixing` --param groups=leiden/level{0}: `leiden` (stored by `leiden` "
                          "earlier in this command) will have no column `level{0}`: {1}",
                          c.level, keeps));
    EXPECT_FALSE(std::filesystem::exists(an::results_folder(ds->root()))) << c.level;
    EXPECT_TRUE(io.out.str().empty()) << io.out.str();
  }
}

TEST_F(AnalyzeChecks, BadWeightsAreRefusedBeforeAnyAnalysisRuns) {
  auto g = an::testing::four_nodes(true, true);
  g.weights[2] = -3.0;
  g.weights[4] = std::nan("");
  auto ds = open(g);
  ASSERT_TRUE(ds);
  auto const bundle = ds->root();
  std::string const refusal = "edge row 2 (weight -3, from b to c): tie strengths must be finite and non-negative";
  auto named = [&](std::string_view analysis) {
    return fmt::format("validation error: `{}` --param weighted=true: {}", analysis, refusal);
  };
  struct Case {
    std::string only;
    std::vector<std::string> params;
    std::string message;
  } const cases[] = {
      {"degree,pagerank", {"weighted=true"}, named("pagerank")},
      {"degree,leiden", {"weighted=true"}, named("leiden")},
      // Its flow follows the weight role unless switched off: both ways round are named.
      {"degree,infomap", {}, named("infomap") + "; Infomap's flow follows the weight role: leave such edges out with a "
                                       "minimum weight (--min-weight 0), or give every link the same flow "
                                       "(--param weighted=false)"},
  };
  for (auto const& c : cases) {
    Analyze a;
    a.dataset = bundle;
    a.only = c.only;
    a.params = c.params;
    Outputs io;
    auto outcome = analyze_command(a, io.context());
    ASSERT_FALSE(outcome.has_value()) << c.only;
    EXPECT_EQ(outcome.error().text(), c.message) << c.only;
  }
  EXPECT_FALSE(std::filesystem::exists(an::results_folder(bundle)));

  // Hiding the edges without a usable weight (--min-weight 0 hides the
  // negative and the missing one) lets the same runs through.
  Analyze hidden;
  hidden.dataset = bundle;
  hidden.only = "degree,pagerank,infomap";
  hidden.params = {"weighted=true"};
  hidden.min_weight = 0.0f;
  Outputs io;
  auto ran = analyze_command(hidden, io.context());
  ASSERT_TRUE(ran.has_value()) << ran.error().text();
  EXPECT_EQ(an::list_stored_results(bundle, std::nullopt).readable.size(), 3u);

  // Without the weights Infomap runs on every edge, as it does on the same
  // graph stored with no weights at all.
  auto codelength = [&](auto const& handle, std::vector<std::string> params) {
    Analyze a;
    a.dataset = handle->root();
    a.only = "infomap";
    a.params = std::move(params);
    Outputs out;
    auto done = analyze_command(a, out.context());
    EXPECT_TRUE(done.has_value()) << done.error().text();
    auto reopened = store::open_dataset(handle->root());
    if (!reopened) return std::nan("");
    auto meta = an::load_result_meta(**reopened, "infomap");
    EXPECT_TRUE(meta.has_value()) << meta.error().display();
    return meta ? meta->stats.at("codelength_bits").value : std::nan("");
  };
  auto unweighted = open(an::testing::four_nodes(true, false));
  ASSERT_TRUE(unweighted);
  EXPECT_EQ(codelength(ds, {"weighted=false"}), codelength(unweighted, {}));
}

TEST_F(AnalyzeChecks, BusyBundleIsRefused) {
  auto ds = open(an::testing::four_nodes());
  ASSERT_TRUE(ds);
  auto held = store::acquire_writer_lock(ds->root(), "another writer");
  ASSERT_TRUE(held.has_value()) << held.error().display();
  Analyze args;
  args.dataset = ds->root();
  Outputs io;
  auto outcome = analyze_command(args, io.context());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().text().starts_with("WRITER_BUSY: ")) << outcome.error().text();
}

TEST_F(AnalyzeChecks, NamedAnalysesRunInOrderAndTakeTheirOwnParameters) {
  auto ds = open(an::testing::four_nodes());
  ASSERT_TRUE(ds);
  Analyze args;
  args.dataset = ds->root();
  args.only = "degree,degree,dist";
  args.params = {"xmin_candidates=50"};  // declared by dist only
  Outputs io;
  auto outcome = analyze_command(args, io.context());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  auto const lines = lines_of(io.out.str());
  ASSERT_EQ(lines.size(), 3u) << io.out.str();
  EXPECT_TRUE(lines[0].starts_with("degree         ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("degree         ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("dist           ")) << lines[2];
  for (auto const& l : lines) EXPECT_NE(l.find("s  status=Completed  peak RSS "), std::string::npos) << l;

  auto dist = an::load_result_meta(*ds, "dist");
  ASSERT_TRUE(dist.has_value()) << dist.error().display();
  EXPECT_EQ(*dist->parameters.find("xmin_candidates"), json::Value(std::uint64_t{50}));
  EXPECT_EQ(dist->scope, "full graph");
}

TEST_F(AnalyzeChecks, StandardSetSkipsWhatTheDataCannotServe) {
  auto ds = open(an::testing::four_nodes(false));
  ASSERT_TRUE(ds);
  Analyze args;
  args.dataset = ds->root();
  Outputs io;
  auto outcome = analyze_command(args, io.context());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  auto const out = io.out.str();
  EXPECT_NE(out.find("bowtie         skipped: needs a directed graph; this graph is undirected\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("reciprocity    skipped: needs a directed graph; this graph is undirected\n"), std::string::npos)
      << out;
  std::vector<std::string> names;
  for (auto const& m : an::list_stored_results(ds->root(), ds->manifest().dataset_id).readable) names.push_back(m.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "wcc"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "bowtie"), names.end());

  // One analysis stored under another name.
  Analyze named;
  named.dataset = ds->root();
  named.only = "wcc";
  named.name = "components";
  Outputs io2;
  ASSERT_TRUE(analyze_command(named, io2.context()).has_value());
  EXPECT_TRUE(io2.out.str().starts_with("components     ")) << io2.out.str();
  auto meta = an::load_result_meta(*ds, "components");
  ASSERT_TRUE(meta.has_value()) << meta.error().display();
  EXPECT_EQ(meta->analysis, "wcc");
}

TEST_F(AnalyzeChecks, NamedAnalysesSkipWhatTheDataCannotServe) {
  auto ds = open(an::testing::four_nodes(false));
  ASSERT_TRUE(ds);
  Analyze args;
  args.dataset = ds->root();
  args.only = "degree,bowtie,wcc";
  Outputs io;
  auto outcome = analyze_command(args, io.context());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  auto const lines = lines_of(io.out.str());
  ASSERT_EQ(lines.size(), 3u) << io.out.str();
  EXPECT_EQ(lines[0], "bowtie         skipped: needs a directed graph; this graph is undirected");
  EXPECT_TRUE(lines[1].starts_with("degree         ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("wcc            ")) << lines[2];
  EXPECT_TRUE(an::load_result_meta(*ds, "wcc").has_value());
  EXPECT_FALSE(an::load_result_meta(*ds, "bowtie").has_value());
}

// A scope naming a result that a run of the same command replaces: every run
// sees the nodes the scope had when the command began.
TEST_F(AnalyzeChecks, EveryRunSeesTheScopeAsStoredBeforeTheCommand) {
  auto ds = open(an::testing::cliques(3, 4));
  ASSERT_TRUE(ds);
  // An earlier Leiden result that holds every node in community 0.
  auto earlier = an::new_analysis_result("leiden", "test", "none");
  earlier.meta.dataset_id = ds->manifest().dataset_id;
  an::add_result_column(earlier, "community", an::ColumnEntity::Node, an::column_kind::Partition{1, 0},
                        "one community", std::vector<std::uint32_t>(ds->node_count(), 0));
  ASSERT_TRUE(an::save_result(*ds, earlier).has_value());
  std::string const scope = "leiden/community=0";

  auto analyze = [&](std::string only, std::optional<std::string> name) {
    Analyze a;
    a.dataset = ds->root();
    a.only = std::move(only);
    a.name = std::move(name);
    a.scope = scope;
    Outputs io;
    auto outcome = analyze_command(a, io.context());
    EXPECT_TRUE(outcome.has_value()) << outcome.error().text();
  };
  analyze("pagerank", "before");
  analyze("leiden,pagerank", std::nullopt);

  // The new Leiden result splits the cliques, so its community 0 is another
  // set of nodes than the one the command was scoped to.
  auto leiden = an::load_result_column(*ds, "leiden", "community");
  ASSERT_TRUE(leiden.has_value()) << leiden.error().display();
  auto const& labels = std::get<std::vector<std::uint32_t>>(leiden->values);
  EXPECT_EQ(*std::max_element(labels.begin(), labels.end()), 2u);
  for (auto const& [name, other] : {std::pair{"leiden", "pagerank"}, std::pair{"pagerank", "before"}}) {
    auto const meta = an::load_result_meta(*ds, name);
    ASSERT_TRUE(meta.has_value()) << meta.error().display();
    EXPECT_EQ(meta->scope, an::load_result_meta(*ds, other)->scope) << name;
  }
  auto const before = an::load_result_column(*ds, "before", std::nullopt);
  auto const after = an::load_result_column(*ds, "pagerank", std::nullopt);
  ASSERT_TRUE(before.has_value() && after.has_value());
  EXPECT_EQ(after->values, before->values);
}

TEST_F(AnalyzeChecks, StandardSetStoresCoresDecomposeAndPagerank) {
  auto ds = open(an::testing::four_nodes());
  ASSERT_TRUE(ds);
  Analyze args;
  args.dataset = ds->root();
  Outputs io;
  auto outcome = analyze_command(args, io.context());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  for (std::string name : {"cores", "decompose", "pagerank"}) {
    auto meta = an::load_result_meta(*ds, name);
    ASSERT_TRUE(meta.has_value()) << name << ": " << meta.error().display();
    EXPECT_EQ(meta->status, an::ResultStatus(an::result_status::Completed{})) << name;
    name.resize(15, ' ');
    auto const lines = lines_of(io.out.str());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](auto const& l) { return l.starts_with(name); }))
        << io.out.str();
  }
}

TEST(AnalyzeSummary, StatisticsText) {
  an::StatMap stats;
  stats["rho"] = an::Stat{0.123456, std::nullopt};
  stats["Q"] = an::Stat{0.5, an::NullSummary{"configuration", 10, 0.1, 0.05, 8.04}};
  stats["gap"] = an::Stat{std::numeric_limits<double>::quiet_NaN(), std::nullopt};
  stats["components"] = an::Stat{2.0, std::nullopt};
  stats["t003"] = an::Stat{285693976.0, std::nullopt};
  stats["z"] = an::Stat{-3.0, an::NullSummary{"configuration", 10, 0.1, 0.05, -1.25}};
  EXPECT_EQ(summary_statistics_text(stats),
            "Q=0.5000 (z 8.0)  components=2  gap=undefined  rho=0.1235  t003=285693976  z=-3 (z -1.2)");
  EXPECT_EQ(summary_statistics_text({}), "");
  // A z without spread among the replicas, or without two of them, is said
  // to be undefined rather than printed as a number.
  an::StatMap undefined;
  double const nan = std::numeric_limits<double>::quiet_NaN();
  undefined["Q"] = an::Stat{0.4, an::NullSummary{"configuration", 10, 0.4, 0.0, nan}};
  undefined["T"] = an::Stat{0.2, an::NullSummary{"configuration", 1, 0.2, 0.0, nan}};
  EXPECT_EQ(summary_statistics_text(undefined),
            "Q=0.4000 (z undefined: the null replicas do not vary)  T=0.2000 (z undefined: fewer than two null "
            "replicas)");
}

// What a run leaves out is printed under its line, as meta.json records it.
TEST_F(AnalyzeChecks, NotesArePrintedUnderTheirRunsLine) {
  std::vector<an::testing::TimedEdge> events;
  for (std::uint32_t i = 0; i < 12; ++i) events.push_back({i % 4, (i + 1) % 4, std::int64_t{i} * 3'600'000'000});
  an::testing::TimedGraph g{{std::string("a"), std::string("b"), std::string("c"), std::string("d")}, events};
  g.directed = false;
  auto timed = an::testing::build_timed(path("undirected"), g);
  ASSERT_TRUE(timed);
  auto weights = an::testing::four_nodes(false, true);
  weights.weights[3] = std::nan("");
  auto weighted = open(weights, "weighted");
  ASSERT_TRUE(weighted);
  struct Case {
    std::filesystem::path bundle;
    std::string only;
    std::vector<std::string> params;
    std::string run;   // the run whose line the note follows
    std::string note;  // its start
  } const cases[] = {
      {timed->root(), "temporal", {"slice=1d"}, "temporal",
       "    note: undirected data: the slices give the Gini of degrees (degree_gini); the ordered two-path shares are "
       "left out"},
      {timed->root(), "ppr", {"seeds=a", "direction=reverse"}, "ppr",
       "    note: undirected data: edges are walked both ways, `direction` is ignored"},
      {weighted->root(), "degree,wcc", {}, "degree", "    note: strengths left out: edge row 3"},
  };
  for (auto const& c : cases) {
    Analyze a;
    a.dataset = c.bundle;
    a.only = c.only;
    a.params = c.params;
    Outputs io;
    auto outcome = analyze_command(a, io.context());
    ASSERT_TRUE(outcome.has_value()) << c.only << ": " << outcome.error().text();
    auto const lines = lines_of(io.out.str());
    auto const at = std::find_if(lines.begin(), lines.end(), [&](auto const& l) { return l.starts_with(c.run + " "); });
    ASSERT_NE(at, lines.end()) << io.out.str();
    ASSERT_NE(at + 1, lines.end()) << io.out.str();
    EXPECT_TRUE(at[1].starts_with(c.note)) << io.out.str();
    // One note per run: the next run's line follows at once.
    if (at + 2 != lines.end()) {
      EXPECT_FALSE(at[2].starts_with("    ")) << io.out.str();
    }
  }
}

TEST(AnalyzeTemporal, RunsOnAnImportedTableSetWithATimeRole) {
  store::testing::ScratchDir dir;
  auto const bundle = (dir / "ten").string();
  ASSERT_EQ(testing::run({"import", std::string(ORBEL_TEST_DATA) + "/gen/ten-csv/graph.json", "--out", bundle}).status, 0);
  auto r = testing::run({"analyze", bundle, "--only", "temporal", "--param", "slice=30d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("status=Completed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("slices=12"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("slices=12."), std::string::npos) << r.out;
  auto ds = store::open_dataset(bundle);
  ASSERT_TRUE(ds);
  auto tables = an::load_result_tables(**ds, "temporal");
  ASSERT_TRUE(tables);
  ASSERT_EQ(tables->size(), 4u);
  EXPECT_EQ((*tables)[0].rows.size(), 12u);
  r = testing::run({"analyze", bundle, "--only", "temporal", "--param", "slice=1d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("slices; use a wider `slice` (at most 64)"), std::string::npos) << r.err;
}

// Infomap's weight switch: given explicitly it needs a tie-strength role as
// every weighted analysis does; left at its default on a dataset without one
// it runs unweighted, and what is stored says so.
TEST_F(AnalyzeChecks, InfomapWeightsAreRefusedOrRecordedAsTheyRan) {
  auto ds = open(an::testing::four_nodes(true, false));
  ASSERT_TRUE(ds);
  auto const bundle = ds->root();
  Analyze a;
  a.dataset = bundle;
  a.only = "degree,infomap";
  a.params = {"weighted=true"};
  Outputs refused;
  auto outcome = analyze_command(a, refused.context());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().text(), "validation error: `infomap` --param weighted=true: weighted=true needs a weight "
                                    "role; this dataset declares none");
  EXPECT_FALSE(std::filesystem::exists(an::results_folder(bundle)));

  a.params.clear();
  Outputs ran;
  ASSERT_TRUE(analyze_command(a, ran.context()).has_value());
  EXPECT_NE(ran.out.str().find("note: no weight role: every link carried the same flow (weighted=false)"),
            std::string::npos)
      << ran.out.str();
  auto meta = an::load_result_meta(*ds, "infomap");
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta->parameters.find("weighted"), json::Value(false));
}

}  // namespace
}  // namespace orbel::cli
