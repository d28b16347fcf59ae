// Correct & Smooth label prediction: class selection, names, hold-out,
// propagation and the "cands" run.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "analysis/correct_smooth.hpp"
#include "analysis/label_counts.hpp"
#include "core/random.hpp"
#include "embedding_fixture.hpp"
#include "run_fixture.hpp"
#include "store/builder.hpp"

namespace orbel::analysis {
namespace {

using Texts = std::vector<std::string>;

TEST(LabelCounts, CountDescendingThenLabel) {
  // Entries are (label, count) pairs. Labels 4 and 8 lead with count 5, and the three labels tied
  // at 2 follow in ascending order, so the result does not depend on the input order.
  std::vector<LabelCount> entries = {{9, 2}, {4, 5}, {7, 2}, {1, 2}, {8, 5}};
  sort_label_counts(entries);
  EXPECT_EQ(entries, (std::vector<LabelCount>{{4, 5}, {8, 5}, {1, 2}, {7, 2}, {9, 2}}));
}

TEST(CandsHelpers, ClassNamesHoldOutAndArgmax) {
  std::vector<LabelCount> const classes = {{1, 9}, {7, 4}, {0, 2}};
  Texts const names = {"red", "blue", "green"};
  // Only the first two classes are named. Label 1 indexes "blue"; label 7 lies past the three
  // names and falls back to "#7".
  EXPECT_EQ(predicted_class_names(classes, 2, names), (Texts{"blue", "#7"}));
  EXPECT_EQ(predicted_class_names(classes, 3, {}), (Texts{"#1", "#7", "#0"}));

  for (std::uint64_t seed : {1u, 2u}) {
    std::uint64_t held = 0;
    for (std::uint64_t i = 0; i < 10000; ++i) {
      // Holding out depends only on the seed and the index, so the choice can be recomputed
      // anywhere without storing it.
      EXPECT_EQ(held_out_node(i, seed), core::item_seed(seed, i) % 10 == 0);
      held += held_out_node(i, seed);
    }
    // One in ten of 10,000 gives 1000 with a standard deviation of about 30, so the margin of 120
    // is four deviations wide.
    EXPECT_NEAR(held, 1000, 120);
  }

  float const nan = std::nanf("");
  // A tie goes to the earlier position, as with 0.5 at 1 and 2. NaN scores are passed over
  // wherever they stand, and a row with nothing but NaN gives 0.
  struct Case {
    std::vector<float> row;
    std::uint32_t best;
  } const cases[] = {{{0.2f, 0.5f, 0.5f}, 1}, {{nan, 0.1f, 0.3f}, 2}, {{nan, nan}, 0}, {{-1.0f, nan, -0.5f}, 2}};
  for (auto const& c : cases) EXPECT_EQ(argmax_scores(c.row), c.best);
}

// Four cliques of five (n0 ... n19) with a "team" per clique; some values
// missing, one rare fifth value, and a numeric property.
class CandsRun : public testing::EmbeddingTest {
 protected:
  // `reversed`: the nodes listed last to first and the edges in reverse, so
  // that the same graph gets other node and edge numbers.
  store::DatasetHandle build(std::vector<std::optional<std::string>> const& team, bool directed = false,
                             bool reversed = false, std::string const& name = "cands") {
    using namespace store;
    EntitySchema nodes, edges;
    // "team" is the property to predict. "score" is numeric and serves the refusal of properties
    // that are not categorical.
    nodes.fields = {FieldDef{"team", PropType::of(PropKind::Categorical), true},
                    FieldDef{"score", PropType::of(PropKind::F64), true}};
    auto b = new_dataset_builder(path(name), "cands", directed, nodes, edges, true);
    EXPECT_TRUE(b) << b.error().display();
    auto g = testing::cliques(4, 5);
    auto const n = static_cast<std::uint32_t>(g.nodes.size());
    // With n = 20, reversal sends node 0 to row 19 and node 19 to row 0. The mapping is its own
    // inverse, so the same function turns a row into its node below and a node into its row for
    // the edge ends.
    auto row_of = [&](std::uint32_t v) { return reversed ? n - 1 - v : v; };
    for (std::uint32_t r = 0; r < n; ++r) {
      auto const v = row_of(r);
      std::vector<PropValue> cells = {team[v] ? PropValue(PropValue::Str{*team[v]}) : PropValue(PropValue::Null{}),
                                      PropValue(PropValue::F64{double(v)})};
      EXPECT_TRUE(push_node_row(*b, IdRef{std::string_view(g.nodes[v])}, cells));
    }
    // Only the order of the edges changes here. Each edge keeps its source and target, so a
    // directed graph stays the same graph.
    if (reversed) std::reverse(g.edges.begin(), g.edges.end());
    std::vector<std::uint32_t> src, dst;
    for (auto [s, d] : g.edges) {
      // The ends are collected apart from the edge rows and handed over when the build finishes,
      // so src, dst and the pushed rows must stay in step, one entry of each per edge.
      src.push_back(row_of(s));
      dst.push_back(row_of(d));
      EXPECT_TRUE(push_edge_row(*b, std::nullopt, {}));
    }
    auto done = finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 30));
    EXPECT_TRUE(done) << done.error().display();
    auto ds = open_dataset(path(name));
    EXPECT_TRUE(ds) << ds.error().display();
    // A failed open gives a null handle, which callers check with ASSERT_TRUE before they
    // dereference it.
    return ds ? *ds : nullptr;
  }
  static std::vector<std::optional<std::string>> clique_teams() {
    Texts const names = {"red", "blue", "green", "gold"};
    std::vector<std::optional<std::string>> team;
    // Nodes 0-4 are red, 5-9 blue, 10-14 green and 15-19 gold. Each clique then loses one value,
    // and node 19 turns violet, which leaves 4, 4, 4, 3 and 1 known values.
    for (int v = 0; v < 20; ++v) team.push_back(names[v / 5]);
    for (int v : {2, 8, 14, 16}) team[v] = std::nullopt;
    team[19] = "violet";
    return team;
  }
  core::Result<AnalysisResult> cands(store::Dataset const& ds, std::vector<ParamText> params) {
    return run(ds, "cands", std::move(params));
  }
};

TEST_F(CandsRun, PredictsMissingValuesFromTheirClique) {
  auto ds = build(clique_teams());
  ASSERT_TRUE(ds);
  // cands reads the stored FastRP embedding, so this run has to come first on the same dataset.
  ASSERT_TRUE(fastrp(*ds, {{"dim", "32"}}));
  auto r = cands(*ds, {{"property", "team"}});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->meta.algorithm, "Correct & Smooth (centroid base on FastRP)");
  auto const* label = testing::find_column(*r, "label");
  ASSERT_NE(label, nullptr);
  // Counts: red, blue and green 4 each (undirected, ties by the value's
  // text, not by where the file first listed it), gold 3, violet 1.
  EXPECT_EQ(label->kind, ColumnKind(column_kind::Categorical{{"blue", "green", "red", "gold", "violet"}}));
  EXPECT_EQ(testing::stat_of(*r, "classes"), 5);
  EXPECT_EQ(testing::stat_of(*r, "missing"), 4);
  auto const labels = testing::column_of<std::uint32_t>(*r, "label");
  auto const confidence = testing::column_of<double>(*r, "confidence");
  // Labels are positions in the class list checked above. Node 2 belongs to the red clique and red
  // is entry 2; node 8 belongs to blue, entry 0.
  EXPECT_EQ(labels[2], 2u);
  EXPECT_EQ(labels[8], 0u);
  EXPECT_EQ(labels[14], 1u);
  EXPECT_EQ(labels[16], 3u);
  EXPECT_EQ(labels[19], 4u);  // a known value is kept as given
  EXPECT_EQ(confidence[19], 1.0);
  for (int v : {2, 8, 14, 16}) {
    EXPECT_GT(confidence[v], 0.5);
    EXPECT_LE(confidence[v], 1.0);
  }
  // The held-out tenth is fixed by the seed, drawn for each node's place in
  // node-ID order.
  auto const rank = store::node_id_ranks(*ds);
  // Recounts the held-out nodes independently of the run: a node counts if it has a label, had a
  // value in the input, and is drawn by its rank with seed 1. The rank is used instead of the row
  // number so that file order plays no part.
  std::uint64_t held = 0;
  for (std::uint64_t v = 0; v < 20; ++v)
    held += labels[v] != kNoClass && clique_teams()[v] && held_out_node(rank[v], 1);
  EXPECT_EQ(testing::stat_of(*r, "held_out"), double(held));

  // The count is raised to 2, and the two classes kept have four known nodes each, so 20 - 8 = 12
  // nodes count as missing.
  auto two = cands(*ds, {{"property", "team"}, {"classes", "1"}});
  ASSERT_TRUE(two);
  EXPECT_EQ(testing::stat_of(*two, "classes"), 2);
  EXPECT_EQ(testing::stat_of(*two, "missing"), 12);  // green, gold and violet count as missing too
  auto const narrowed = testing::column_of<std::uint32_t>(*two, "label");
  // Nodes whose own value was dropped from the classes are predicted too, so they also end up with
  // one of the two kept labels.
  EXPECT_TRUE(std::all_of(narrowed.begin(), narrowed.end(), [](std::uint32_t c) { return c < 2; }));
  // A count outside what the run supports is said, as it ran.
  for (auto const& [asked, note] : {std::pair<char const*, char const*>{"1", "`classes=1` is outside 2–64: ran with 2"},
                                    {"100", "`classes=100` is outside 2–64: ran with 64"},
                                    {"5", nullptr}}) {
    auto r = cands(*ds, {{"property", "team"}, {"classes", asked}});
    ASSERT_TRUE(r) << asked;
    auto const* shown = r->meta.summary.find("note");
    if (!note) {
      EXPECT_EQ(shown, nullptr) << asked;
    } else {
      ASSERT_NE(shown, nullptr) << asked;
      EXPECT_EQ(*shown->as_string(), note);
    }
  }
}

TEST_F(CandsRun, OneValueStoresOnlyTheNamedClass) {
  std::vector<std::optional<std::string>> team(20, std::nullopt);
  // Six known nodes, at least one in each clique, all share a single value.
  for (int v : {0, 1, 5, 6, 10, 15}) team[v] = "only";
  auto ds = build(team);
  ASSERT_TRUE(ds);
  ASSERT_TRUE(fastrp(*ds, {{"dim", "16"}}));
  auto r = cands(*ds, {{"property", "team"}});
  ASSERT_TRUE(r) << r.error().display();
  // The run works with two classes although only one has a name. The stored list holds just
  // "only", so a label of 1 would point past its end; the loop below therefore requires 0 for
  // every node.
  EXPECT_EQ(testing::stat_of(*r, "classes"), 2);
  EXPECT_EQ(testing::find_column(*r, "label")->kind, ColumnKind(column_kind::Categorical{{"only"}}));
  auto const labels = testing::column_of<std::uint32_t>(*r, "label");
  auto const confidence = testing::column_of<double>(*r, "confidence");
  for (std::size_t v = 0; v < 20; ++v) {
    EXPECT_EQ(labels[v], 0u) << v;
    EXPECT_GE(confidence[v], 0.0);
    EXPECT_LE(confidence[v], 1.0);
  }

  std::vector<std::optional<std::string>> none(20, std::nullopt);
  // The default name sends this build to the same path as the first dataset, and ds is not used
  // again after this.
  auto empty = build(none);
  ASSERT_TRUE(empty);
  ASSERT_TRUE(fastrp(*empty, {{"dim", "8"}}));
  // With nothing to learn from, the run still succeeds: labels are kNoClass, confidences NaN and
  // the counts zero, and the note tells the reader why.
  auto nothing = cands(*empty, {{"property", "team"}});
  ASSERT_TRUE(nothing) << nothing.error().display();
  EXPECT_EQ(testing::stat_of(*nothing, "missing"), 20);
  EXPECT_EQ(testing::stat_of(*nothing, "held_out"), 0);
  EXPECT_EQ(testing::stat_of(*nothing, "accuracy"), 0);
  auto const unlabelled = testing::column_of<std::uint32_t>(*nothing, "label");
  EXPECT_TRUE(std::all_of(unlabelled.begin(), unlabelled.end(), [](std::uint32_t c) { return c == kNoClass; }));
  EXPECT_TRUE(std::isnan(testing::column_of<double>(*nothing, "confidence")[0]));
  auto const* note = nothing->meta.summary.find("note");
  ASSERT_TRUE(note && note->as_string());
  EXPECT_EQ(*note->as_string(), "no node in view has a value of `team`: nothing was predicted, and no confidence is given");
}

TEST_F(CandsRun, NoPropagationEqualsZeroIterations) {
  auto ds = build(clique_teams());
  ASSERT_TRUE(ds);
  ASSERT_TRUE(fastrp(*ds, {{"dim", "16"}}));
  // Each propagation step mixes alpha times the neighbours' scores with (1 - alpha) times the
  // starting ones. With alpha 0 all seven steps must hand back the starting scores, so the results
  // are compared exactly, without a tolerance.
  auto still = cands(*ds, {{"property", "team"}, {"alpha", "0"}, {"iterations", "7"}});
  auto zero = cands(*ds, {{"property", "team"}, {"iterations", "0"}});
  ASSERT_TRUE(still && zero);
  EXPECT_EQ(testing::column_of<std::uint32_t>(*still, "label"), testing::column_of<std::uint32_t>(*zero, "label"));
  EXPECT_EQ(testing::column_of<double>(*still, "confidence"), testing::column_of<double>(*zero, "confidence"));
  EXPECT_EQ(testing::stat_of(*still, "accuracy"), testing::stat_of(*zero, "accuracy"));
}

TEST_F(CandsRun, RefusalsAndNodesOutsideTheView) {
  auto ds = build(clique_teams());
  ASSERT_TRUE(ds);
  struct Case {
    std::vector<ParamText> params;
    std::string error;
  } const cases[] = {
      {{}, "validation error: `cands` --param property=: cands needs a categorical node property (param property=)"},
      {{{"property", "nope"}}, "validation error: `cands` --param property=nope: no node property `nope` (param property=)"},
      {{{"property", "score"}}, "validation error: `cands` --param property=score: `score` is not categorical"},
      {{{"property", "team"}}, "validation error: `cands` needs a FastRP embedding, and none is stored: run `orbel-graph "
                               "analyze " + ds->root().string() + " --only fastrp` first, or name `fastrp` before `cands` in --only"},
  };
  // These cases have to run before any embedding is stored, since the last one names a valid
  // property and fails only for want of an embedding. Just the start of each message is compared,
  // so the expected text may stop early.
  for (auto const& c : cases) {
    auto r = cands(*ds, c.params);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display().substr(0, c.error.size()), c.error);
  }

  ASSERT_TRUE(fastrp(*ds, {{"dim", "16"}}));
  auto embedding = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(embedding);
  auto view = build_full_view(*ds, {});
  ASSERT_TRUE(view);
  auto const csr = build_symmetric_csr(*view);
  std::vector<std::uint8_t> in_view(20, 1);
  // Nodes 3 and 8 are hidden from the view. The loop below leaves 3, 8, 13 and 18 without a class,
  // so only 13 and 18 remain to be predicted.
  in_view[3] = 0;
  in_view[8] = 0;
  std::vector<std::uint32_t> classes(20, kNoClass);
  for (std::uint32_t v = 0; v < 20; ++v)
    if (v % 5 != 3) classes[v] = v / 5;
  CorrectSmoothInput const input{csr, *embedding, in_view, classes, 4, 4, 0.8f, 10, 1, nullptr};
  auto out = correct_and_smooth(input);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->label[3], kNoClass);
  EXPECT_TRUE(std::isnan(out->confidence[3]));
  EXPECT_EQ(out->label[8], kNoClass);  // known but outside the view
  // Node 13 has no class of its own and takes that of its clique, 13 / 5 = 2. Node 0 is known, so
  // it keeps class 0 with a confidence of exactly 1.
  EXPECT_EQ(out->label[13], 2u);
  EXPECT_EQ(out->label[0], 0u);
  EXPECT_EQ(out->confidence[0], 1.0f);
  core::CancelFlag cancelled{true};
  // The copy differs from the input that just succeeded only in its cancel flag, so the failure
  // can have no other cause.
  CorrectSmoothInput stopped = input;
  stopped.cancel = &cancelled;
  auto halted = correct_and_smooth(stopped);
  ASSERT_FALSE(halted);
  EXPECT_TRUE(halted.error().is(core::CoreError::Kind::Cancelled));
}

// Each FastRP result keeps its own embedding under its name; a second run
// under a name says what it replaced, and cands reads the one it names.
TEST_F(CandsRun, EachFastRpResultKeepsItsOwnEmbedding) {
  auto ds = build(clique_teams());
  ASSERT_TRUE(ds);
  // Builds the request by hand because the result name has to vary: the name decides where the
  // embedding is kept, and the dimension makes each embedding recognisable afterwards.
  auto named_fastrp = [&](std::string name, std::string dim) {
    auto request = new_analysis_request("fastrp");
    request.params = {{"dim", std::move(dim)}};
    request.result_name = std::move(name);
    request.origin = RequestOrigin::CommandLine;
    return run_analysis_by_name(*ds, request, job_, budget_);
  };
  auto first = named_fastrp("fastrp", "64");
  ASSERT_TRUE(first) << first.error().display();
  auto second = named_fastrp("fr2", "16");
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(*second->meta.summary.find("embedding")->as_string(), "fr2");
  // The name fr2 was free until now, so there is nothing to report as replaced.
  EXPECT_EQ(second->meta.summary.find("note"), nullptr);
  for (auto const& [name, dim] : {std::pair<char const*, std::uint64_t>{"fastrp", 64}, {"fr2", 16}}) {
    auto e = load_embedding(*ds, name);
    ASSERT_TRUE(e) << name;
    EXPECT_EQ(e->meta.name, name);
    EXPECT_EQ(e->meta.dim, dim) << name;
  }
  // Storing under fr2 again replaces 16 dimensions with 8. The note gives the old size, and the
  // embedding under the other name keeps its 64.
  auto again = named_fastrp("fr2", "8");
  ASSERT_TRUE(again);
  ASSERT_NE(again->meta.summary.find("note"), nullptr);
  EXPECT_EQ(*again->meta.summary.find("note")->as_string(),
            "replaced the embedding `fr2` of 16 dimensions stored under this name");
  EXPECT_EQ(load_embedding(*ds, "fastrp")->meta.dim, 64u);

  // Naming no embedding reads "fastrp". A valid name with nothing stored is answered with the
  // command that would create it, while "../fr2" already fails the rule for names.
  struct Case {
    std::vector<ParamText> params;
    std::string embedding;  // empty: refused with `error`
    std::string error;
  } const cases[] = {
      {{{"property", "team"}}, "fastrp", ""},
      {{{"property", "team"}, {"embedding", "fr2"}}, "fr2", ""},
      {{{"property", "team"}, {"embedding", "absent"}}, "",
       "validation error: `cands` --param embedding=absent: there is no embedding `absent`: run `orbel-graph "
       "analyze " +
           ds->root().string() + " --only fastrp --name absent` first"},
      {{{"property", "team"}, {"embedding", "../fr2"}}, "",
       "validation error: `cands` --param embedding=../fr2: `../fr2`: result and column names use"},
  };
  for (auto const& c : cases) {
    auto r = cands(*ds, c.params);
    if (c.embedding.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display().substr(0, c.error.size()), c.error);
      // A refused run holds no result, so the summary check below must be skipped.
      continue;
    }
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r->meta.summary.find("embedding")->as_string(), c.embedding);
  }
}

// An embedding goes with the FastRP result it belongs to: a result of
// another analysis stored under the name removes the folder, and one left
// behind (a folder that could not be removed) is refused in words. The
// listing is what loads, and a search that names none reads `fastrp` while
// it is stored, then any other.
TEST_F(CandsRun, AnEmbeddingGoesWithTheFastRpResultItBelongsTo) {
  auto ds = build(clique_teams());
  ASSERT_TRUE(ds);
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this lambda: the
  // failure is recorded, but the test goes on with its next step.
  auto run = [&](std::string analysis, std::string name, std::vector<ParamText> params = {}) {
    auto request = new_analysis_request(analysis);
    request.params = std::move(params);
    request.result_name = std::move(name);
    request.origin = RequestOrigin::CommandLine;
    // As the user allows with --force: a result of another analysis may go.
    request.replace_other = true;
    auto r = run_analysis_by_name(*ds, request, job_, budget_);
    ASSERT_TRUE(r) << analysis << " as " << request.result_name.value_or("") << ": " << r.error().display();
  };
  // Reads the store anew on each call, so every check sees the effect of the step just before it.
  auto names = [&] {
    std::vector<std::string> out;
    for (auto const& meta : stored_embeddings(*ds)) out.push_back(meta.name);
    return out;
  };
  EXPECT_EQ(default_embedding(*ds), std::nullopt);
  // fr2 is stored first, yet "fastrp" is listed first and chosen as the default, so neither
  // follows the order of storing.
  run("fastrp", "fr2", {{"dim", "16"}});
  run("fastrp", "fastrp", {{"dim", "8"}});
  EXPECT_EQ(names(), (std::vector<std::string>{"fastrp", "fr2"}));
  EXPECT_EQ(default_embedding(*ds), "fastrp");

  // Before the replacement, a copy of the folder stands in for one that
  // could not be removed.
  auto const kept = ds->root() / "kept_index";
  std::filesystem::copy(embedding_dir(*ds, "fastrp"), kept, std::filesystem::copy_options::recursive);
  // The degree result takes over the name and the embedding folder goes with the old result. The
  // default then falls back to fr2, the one embedding left.
  run("degree", "fastrp");
  EXPECT_FALSE(std::filesystem::exists(embedding_dir(*ds, "fastrp")));
  EXPECT_EQ(names(), std::vector<std::string>{"fr2"});
  EXPECT_EQ(default_embedding(*ds), "fr2");
  // Puts the old folder back while the name belongs to the degree result. The files are complete,
  // so the refusal must come from comparing the folder with the stored result, and the listing
  // must leave it out too.
  std::filesystem::rename(kept, embedding_dir(*ds, "fastrp"));
  auto stale = load_embedding(*ds, "fastrp");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().display(),
            "validation error: the embedding `fastrp` belonged to a FastRP result that `degree` replaced; run "
            "fastrp again");
  EXPECT_EQ(names(), std::vector<std::string>{"fr2"});
  // FastRP stored again under the name owns what it writes there.
  run("fastrp", "fastrp", {{"dim", "8"}});
  EXPECT_EQ(names(), (std::vector<std::string>{"fastrp", "fr2"}));
}

// Directed or not, the same graph in another file order holds out the same
// nodes and predicts the same labels, with the same confidences, by node ID.
TEST_F(CandsRun, TwoFileOrdersPredictAlikeByNodeId) {
  for (bool const directed : {false, true}) {
    SCOPED_TRACE(directed ? "directed" : "undirected");
    std::vector<std::map<std::string, std::pair<std::uint32_t, double>>> by_id;
    std::vector<std::pair<double, double>> accuracy;
    for (bool const reversed : {false, true}) {
      // Each combination gets its own name, so the four datasets do not overwrite one another.
      auto ds = build(clique_teams(), directed, reversed, fmt::format("cands-{}-{}", directed, reversed));
      ASSERT_TRUE(ds);
      ASSERT_TRUE(fastrp(*ds, {{"dim", "32"}}));
      auto r = cands(*ds, {{"property", "team"}});
      ASSERT_TRUE(r) << r.error().display();
      auto const labels = testing::column_of<std::uint32_t>(*r, "label");
      auto const confidence = testing::column_of<double>(*r, "confidence");
      auto& seen = by_id.emplace_back();
      // Rows differ between the two orders, n0 being row 0 in one and row 19 in the other, so
      // results are keyed by node ID before they are compared.
      for (std::uint32_t v = 0; v < labels.size(); ++v)
        seen[store::node_id_text(*ds, v)] = {labels[v], confidence[v]};
      accuracy.emplace_back(testing::stat_of(*r, "base_accuracy"), testing::stat_of(*r, "accuracy"));
    }
    // Equal accuracy needs the same nodes held out in both orders, which works because the draw
    // uses the rank by ID.
    EXPECT_EQ(accuracy[0], accuracy[1]);
    for (auto const& [id, got] : by_id[0]) {
      auto const& other = by_id[1].at(id);
      EXPECT_EQ(got.first, other.first) << id;
      // NaN never equals itself, so a missing confidence needs its own check. Other values must
      // match exactly, so the order of rows and edges must not show even in the rounding.
      if (std::isnan(got.second)) EXPECT_TRUE(std::isnan(other.second)) << id;
      else EXPECT_EQ(got.second, other.second) << id;
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
