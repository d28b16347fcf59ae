// The catalogue: order, exact lookup, flags, requirements, dependencies and
// which entries take parameters.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "analysis/registry.hpp"

namespace orbel::analysis {
namespace {

TEST(Registry, NamesInCatalogueOrder) {
  std::vector<std::string> names;
  for (auto const* a : analysis_registry()) names.emplace_back(a->name());
  // The whole list is compared, so adding, dropping or moving an entry fails here. Position
  // matters to LookupIsExact as well, which expects `leiden` at index 27, counted from zero.
  std::vector<std::string> const expected = {
      "degree",      "dist",      "decompose",   "wcc",       "scc",         "bowtie",        "condensation",
      "reciprocity", "cores",     "klcore",      "pagerank",  "ppr",         "hits",          "katz",
      "eigenvector", "hyperball", "closeness",   "betweenness", "clustering", "truss",        "densest",
      "triads",      "fastrp",    "cands",       "oddball",   "temporal",    "maglap",        "leiden",
      "leiden_ladder", "leiden_stability", "infomap", "roles",  "mixing",      "louvain",       "null"};
  EXPECT_EQ(names, expected);
}

TEST(Registry, LookupIsExact) {
  // Pointers are compared: lookup must hand out the catalogue's own object, not an equal one. The
  // misses below differ from a real name by case, by a trailing space or by being empty, so
  // neither folding nor trimming is allowed.
  EXPECT_EQ(registry_find("leiden"), analysis_registry()[27]);
  EXPECT_EQ(registry_find("Leiden"), nullptr);
  EXPECT_EQ(registry_find(""), nullptr);
  EXPECT_EQ(registry_find("leiden "), nullptr);
  EXPECT_EQ(registry_find("null")->title(), "Null-model z-scores");
  EXPECT_EQ(registry_find("densest")->description(),
            "Greedy++ densest subgraph of the symmetric projection (|E|/|V|), and for directed graphs the [x,y]-core "
            "with the largest x·y (sources S, targets T; |E(S,T)|/√(|S||T|), a 2-approximation)");
}

TEST(Registry, FlagsRequirementsAndDependencies) {
  std::vector<std::string> standard, experimental, directed, timed, with_deps, without_params;
  // One pass sorts the names into six lists. They fill in catalogue order, so the comparisons
  // below depend on that order too.
  for (auto const* a : analysis_registry()) {
    if (a->standard()) standard.emplace_back(a->name());
    if (a->experimental()) experimental.emplace_back(a->name());
    // An analysis without requirements skips this loop, so the size check inside it means at most
    // one requirement per analysis.
    for (auto r : a->requirements()) {
      EXPECT_EQ(a->requirements().size(), 1u) << a->name();
      if (r == Requirement::DirectedGraph) directed.emplace_back(a->name());
      if (r == Requirement::TimeRole) timed.emplace_back(a->name());
    }
    if (!a->dependencies().empty()) with_deps.emplace_back(a->name());
    if (a->params().empty()) without_params.emplace_back(a->name());
    // Parameter names are unique within an analysis; choices have a default.
    std::set<std::string> seen;
    for (auto const& p : a->params()) {
      // The second member of insert()'s result is false when the name is already in the set, which
      // is how a duplicate shows.
      EXPECT_TRUE(seen.insert(p.name).second) << a->name() << " " << p.name;
      if (p.kind == ParamKind::Choice) {
        // The default must be the first choice. at(0) throws on an empty choice list, so a choice
        // parameter with nothing to choose fails the test too.
        EXPECT_EQ(p.default_value, json::Value(p.choices.at(0)));
      }
    }
  }
  EXPECT_EQ(standard, (std::vector<std::string>{"degree", "dist", "decompose", "wcc", "scc", "bowtie", "reciprocity",
                                                "cores", "pagerank", "leiden"}));
  EXPECT_EQ(experimental, (std::vector<std::string>{"maglap"}));
  EXPECT_EQ(directed,
            (std::vector<std::string>{"bowtie", "condensation", "reciprocity", "klcore", "hits", "maglap"}));
  EXPECT_EQ(timed, (std::vector<std::string>{"temporal"}));
  EXPECT_EQ(with_deps, (std::vector<std::string>{"cands"}));
  EXPECT_EQ(registry_find("cands")->dependencies()[0], "fastrp");
  EXPECT_EQ(without_params, (std::vector<std::string>{"degree", "wcc", "scc", "bowtie", "condensation", "reciprocity",
                                                      "cores", "truss", "oddball"}));
}

TEST(Registry, ParameterListsFollowDeclarationOrder) {
  // Order is part of what is checked: `seed` comes third for leiden, second for leiden_ladder and
  // last for leiden_stability.
  auto names = [](std::string_view analysis) {
    std::vector<std::string> out;
    for (auto const& p : registry_find(analysis)->params()) out.push_back(p.name);
    return out;
  };
  EXPECT_EQ(names("leiden"),
            (std::vector<std::string>{"objective", "resolution", "seed", "weighted", "deterministic", "warm_start"}));
  EXPECT_EQ(names("leiden_ladder"),
            (std::vector<std::string>{"objective", "seed", "weighted", "deterministic", "resolutions"}));
  EXPECT_EQ(names("leiden_stability"),
            (std::vector<std::string>{"objective", "resolution", "weighted", "deterministic", "runs", "seed"}));
  EXPECT_EQ(names("betweenness"), (std::vector<std::string>{"epsilon", "delta", "max-samples", "seed"}));
  EXPECT_EQ(names("temporal"),
            (std::vector<std::string>{"slice", "min-size", "bootstrap", "keep", "warm-start", "seed"}));
  // params() returns its vector by value, so the list is kept in a variable while single entries
  // are read from it.
  auto const ppr = registry_find("ppr")->params();
  EXPECT_EQ(ppr[0].kind, ParamKind::NodeIds);
  EXPECT_TRUE(ppr[0].default_value.is_null());
  EXPECT_EQ(ppr[1].choices, (std::vector<std::string>{"forward", "reverse"}));
}

// No catalogue entry is left without its kernel: the command line and the
// application never meet the refusal below.
TEST(Registry, EveryCatalogueEntryRuns) {
  for (auto const* a : analysis_registry()) EXPECT_TRUE(analysis_available(*a)) << a->name();
}

TEST(Registry, EntriesWithoutAKernelRefuseToRun) {
  GraphView view;
  ParamValues params;
  auto job = core::new_job_handle("test");
  core::MemoryBudget budget(1 << 20);
  RunContext const ctx{view, params, job, budget};
  for (auto const* a : analysis_registry()) {
    // Entries with a kernel are passed over, so the default-made view reaches only those expected
    // to refuse. With a kernel behind each entry the loop ends without having checked a refusal.
    if (analysis_available(*a)) continue;
    auto r = a->run(ctx);
    // This has to stop the test on success, because the error can be read only from a failed
    // result.
    ASSERT_FALSE(r.has_value()) << a->name();
    EXPECT_EQ(r.error().display(), "unsupported: analysis `" + std::string(a->name()) + "` is not available yet");
  }
}

}  // namespace
}  // namespace orbel::analysis
