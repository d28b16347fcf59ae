/*
 * Draws the statistics tab's sections over hand-made manifests, analyses and results, and checks
 * both what they show and what a click asks for. Painted texts carry no link to their row, so the
 * helpers pair a label with its value by position. Sections report a click by writing into an
 * optional that the test owns; fake analyses supply the catalogue and are never run. The reasons
 * cache is tested apart from the drawing, on real datasets.
 */
#include "app/ui/side_tabs/statistics_sections.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "analysis/run.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// Finds the first other text whose centre lies within one point of the key's height. A missing key
// gives "<no key>" and a key standing alone gives "", so a failed comparison tells the two apart.
std::string value_beside(std::string_view key) {
  auto const k = painted(key);
  if (!k) return "<no key>";
  for (auto const& t : painted_kit_texts())
    if (t.text != key && std::abs(t.rect.GetCenter().y - k->rect.GetCenter().y) < 1.0f) return t.text;
  return "";
}

// The text at the right end of a 24-point row whose title is `title`.
std::optional<PaintedText> right_of(PaintedText const& title) {
  // Takes the first painted text that starts right of the title and fits within 8 points above and
  // 12 below it. The margins let a control taller than the title match without reaching into the
  // next row.
  for (auto const& t : painted_kit_texts())
    if (t.rect.Min.x > title.rect.Max.x && t.rect.Min.y >= title.rect.Min.y - 8 &&
        t.rect.Max.y <= title.rect.Max.y + 12)
      return t;
  return std::nullopt;
}

// The tile value under a tile label.
std::string tile_value(std::string_view label) {
  // A value is recognised by its 13-point size, the same left edge as its label and a top less
  // than 30 points below it. A label that is not painted gives "<no tile>", not an empty value.
  auto const l = painted(label);
  if (!l) return "<no tile>";
  for (auto const& t : painted_kit_texts())
    if (t.size == 13.0f && std::abs(t.rect.Min.x - l->rect.Min.x) < 0.5f && t.rect.Min.y > l->rect.Max.y &&
        t.rect.Min.y < l->rect.Max.y + 30)
      return t.text;
  return "";
}

TEST(StatisticsSections, OverviewTable) {
  struct Case {
    std::uint64_t n, e;
    bool directed;
    std::string_view mean_label, mean, density, max_key, max_value;
  };
  // Directed figures are e / n and e / (n(n - 1)): 4 nodes and 6 edges give 1.50 and 6 / 12 =
  // 0.5000. Undirected edges count for both ends, giving 12 / 4 = 3 and 6 / 6 = 1. No nodes, or a
  // single one, give density 0. The other cases cover number formats: 25 / 999,000 turns to
  // 2.50e-5, 150.3 loses its decimals and 1503 / 90 keeps two.
  for (auto const& c : std::initializer_list<Case>{
           {4, 6, true, "Mean out-degree", "1.50", "0.5000", "Max out / in", "3 / 2"},
           {4, 6, false, "Mean degree", "3", "1", "Max neighbours", "5"},
           {0, 0, true, "Mean out-degree", "0", "0", "Max out / in", "3 / 2"},
           {1, 3, true, "Mean out-degree", "3", "0", "Max out / in", "3 / 2"},
           {1000, 25, true, "Mean out-degree", "0.0250", "2.50e-5", "Max out / in", "3 / 2"},
           {10, 1503, true, "Mean out-degree", "150", "16.70", "Max out / in", "3 / 2"},
           {10, 120, true, "Mean out-degree", "12", "1.33", "Max out / in", "3 / 2"},
       }) {
    store::Manifest m;
    m.node_count = c.n;
    m.edge_count = c.e;
    m.directed = c.directed;
    // The three maxima differ, so a figure taken from the wrong field shows up: a directed graph
    // reads 3 / 2, an undirected one 5.
    m.stats.max_out_degree = 3;
    m.stats.max_in_degree = 2;
    m.stats.max_sym_degree = 5;
    m.stats.self_loops = 12000;
    UiRig rig(ImVec2(320, 400));
    rig.body = [&] { overview_stats_section(m); };
    rig.frame();
    EXPECT_EQ(tile_value(c.mean_label), c.mean) << c.n << " " << c.e;
    EXPECT_EQ(tile_value("Density"), c.density) << c.n << " " << c.e;
    EXPECT_EQ(value_beside(c.max_key), c.max_value) << c.n;
    EXPECT_EQ(value_beside("Direction"), c.directed ? "directed" : "undirected");
    EXPECT_EQ(value_beside("Self-loops"), "12\u2009000");
    // Of the node counts above, 1000 alone has more than three digits and so needs the thin space.
    EXPECT_EQ(tile_value("Nodes"), std::to_string(c.n).size() > 3 ? "1\u2009000" : std::to_string(c.n));
  }
}

TEST(StatisticsSections, OverviewFiguresOfSmallGraphs) {
  // With fewer than two nodes there is no pair to divide by, so density must come out as 0 and not
  // as NaN or infinity. The expected values are exact in binary, which makes plain equality
  // usable.
  EXPECT_EQ(overview_figures(0, 0, false), (OverviewFigures{0, 0}));
  EXPECT_EQ(overview_figures(1, 0, false), (OverviewFigures{0, 0}));
  EXPECT_EQ(overview_figures(2, 1, false), (OverviewFigures{1, 1}));
  EXPECT_EQ(overview_figures(2, 1, true), (OverviewFigures{0.5, 0.5}));
}

TEST(StatisticsSections, SummaryIsTheStatusTextLowerCasedWhole) {
  namespace rs = analysis::result_status;
  EXPECT_EQ(result_summary_text(rs::Completed{}), "completed");
  EXPECT_EQ(result_summary_text(rs::NotConverged{0.5, 20}), "notconverged { residual: 0.5, iterations: 20 }");
  EXPECT_EQ(result_summary_text(rs::Partial{"Time BUDGET"}), "partial { reason: \"time budget\" }");
  EXPECT_EQ(result_summary_text(rs::Partial{"\u00c9CHEC \u0130"}), "partial { reason: \"\u00e9chec i\u0307\" }");
}

// An analysis with a chosen name, title and experimental flag, enough to be listed. It holds views
// and not copies, so the strings passed in must outlive it; the tests pass literals. Running it
// gives an error.
class FakeAnalysis final : public analysis::Analysis {
 public:
  FakeAnalysis(std::string_view name, std::string_view title, bool experimental)
      : name_(name), title_(title), experimental_(experimental) {}
  std::string_view name() const override { return name_; }
  std::string_view title() const override { return title_; }
  std::string_view description() const override { return "does a thing"; }
  bool experimental() const override { return experimental_; }
  core::Result<analysis::AnalysisResult> run(analysis::RunContext const&) const override {
    return std::unexpected(core::CoreError::message("not here"));
  }

 private:
  std::string_view name_, title_;
  bool experimental_;
};

// One analysis for each state a row can have, plus an experimental one. `reasons` runs parallel to
// `list`, so entry 3 belongs to "strength". `list` points at the members of this very object, so a
// copy would still refer to the original.
struct Catalogue {
  FakeAnalysis trial{"trial", "Trial", true}, degree{"degree", "Degree", false},
      pagerank{"pagerank", "PageRank", false}, strength{"strength", "Strength", false},
      leiden{"leiden", "Leiden", false};
  std::vector<analysis::Analysis const*> list{&trial, &degree, &pagerank, &strength, &leiden};
  std::vector<std::optional<std::string>> reasons{std::nullopt, std::nullopt, std::nullopt, "needs weights",
                                                  std::nullopt};
  std::vector<std::string> results{"pagerank", "leiden"};
  // "leiden" also has a stored result, which shows that running takes precedence. "filter" names
  // no analysis and must have no effect.
  std::vector<std::string> running{"leiden", "filter"};
};

TEST(StatisticsSections, AnalysesListSkipsExperimentalAndShowsFourRowStates) {
  Catalogue cat;
  std::optional<std::string> request;
  std::string hover;
  UiRig rig(ImVec2(320, 400));
  rig.body = [&] {
    // Without this reset a click on one row would still be reported in the frames after it.
    request.reset();
    hover = test::logged_while([&] { analyses_section(cat.list, cat.reasons, cat.results, cat.running, request); });
  };
  rig.frame();
  // The entry is first in the list and its name is not in `running` or `results`; being
  // experimental is what keeps it out.
  EXPECT_FALSE(painted("Trial"));
  auto const degree = painted("Degree"), pagerank = painted("PageRank"), strength = painted("Strength"),
             leiden = painted("Leiden");
  ASSERT_TRUE(degree && pagerank && strength && leiden);
  EXPECT_LT(degree->rect.Min.y, pagerank->rect.Min.y);
  EXPECT_LT(pagerank->rect.Min.y, strength->rect.Min.y);
  EXPECT_LT(strength->rect.Min.y, leiden->rect.Min.y);

  struct Case {
    PaintedText title;
    ImU32 colour;
    std::string_view control;  // the text at the row's right end
  };
  // In order: no result yet, a stored result, an unmet requirement and a running job. Leiden has a
  // result too, yet shows "Running" and not "Rerun".
  for (auto const& c : std::initializer_list<Case>{{*degree, theme::kDim, "Run"},
                                                   {*pagerank, theme::kText, "Rerun"},
                                                   {*strength, theme::kHint, "Run"},
                                                   {*leiden, theme::kText, "Running"}}) {
    EXPECT_EQ(c.title.colour, c.colour) << c.title.text;
    auto const control = right_of(c.title);
    EXPECT_EQ(control ? control->text : "", c.control) << c.title.text;
  }
  // No button while running: "Running" is the only text beside the title.
  std::size_t beside_leiden = 0;
  for (auto const& t : painted_kit_texts())
    beside_leiden += t.rect.Min.y >= leiden->rect.Min.y - 8 && t.rect.Max.y <= leiden->rect.Max.y + 12;
  // The count includes the title itself, so two means the title and "Running".
  EXPECT_EQ(beside_leiden, 2u);

  // The position comes from the last frame painted. If the row has no text at its right end,
  // value() throws and the test fails there.
  auto const run_at = [&](PaintedText const& title) { return right_of(title).value().rect.GetCenter(); };
  ImVec2 const disabled = run_at(*strength);
  // A button whose requirement is unmet must ignore the click but still answer the pointer, since
  // its tooltip is where the reason is given.
  rig.click(disabled);
  EXPECT_FALSE(request);
  rig.hover(disabled);
  rig.frame();
  EXPECT_NE(hover.find("Does not apply: needs weights"), std::string::npos) << hover;

  rig.click(run_at(*degree));
  EXPECT_EQ(request, "degree");
  rig.click(run_at(*pagerank));
  EXPECT_EQ(request, "pagerank");
}

// An analysis that slices time: the "slice" parameter with its default.
class SlicingAnalysis final : public analysis::Analysis {
 public:
  std::string_view name() const override { return "temporal"; }
  std::string_view title() const override { return "Temporal"; }
  std::string_view description() const override { return "slices time"; }
  std::vector<analysis::ParamSpec> params() const override {
    // The default width is what the request carries when the field has not been edited.
    return {analysis::param_spec_new("slice", analysis::ParamKind::Text, json::Value(std::string("7d")), "width")};
  }
  core::Result<analysis::AnalysisResult> run(analysis::RunContext const&) const override {
    return std::unexpected(core::CoreError::message("not here"));
  }
};

TEST(StatisticsSections, ASlicingAnalysisOffersItsSliceWidthAndRunsWithIt) {
  SlicingAnalysis temporal;
  FakeAnalysis degree{"degree", "Degree", false};
  std::vector<analysis::Analysis const*> const list{&degree, &temporal};
  std::vector<std::optional<std::string>> const reasons{std::nullopt, std::nullopt};
  std::vector<std::string> const none;
  std::optional<std::string> request;
  std::vector<analysis::ParamText> params;
  UiRig rig(ImVec2(320, 400));
  // The last argument is where the section puts the parameters of a requested run; the calls that
  // leave it out get the name alone.
  rig.body = [&] { analyses_section(list, reasons, none, none, request, &params); };
  rig.frame();
  auto const title = painted("Temporal"), width = painted("Slice width");
  ASSERT_TRUE(title && width);
  EXPECT_GT(width->rect.Min.y, title->rect.Max.y) << "the field sits under its analysis's row";
  // Two titles, two Run buttons and one "Slice width" make five; a second field would raise the
  // count.
  EXPECT_EQ(painted_kit_texts().size(), 5u) << "no field under an analysis without slices";

  rig.click(right_of(*painted("Degree")).value().rect.GetCenter());
  EXPECT_EQ(request, "degree");
  // The slice width belongs to the other analysis, so a request for this one must not carry it
  // along.
  EXPECT_TRUE(params.empty());
  // The body here does not clear the request, so it is done by hand; otherwise the old name could
  // pass for a new one.
  request.reset();
  rig.click(right_of(*title).value().rect.GetCenter());
  EXPECT_EQ(request, "temporal");
  EXPECT_EQ(params, (std::vector<analysis::ParamText>{{"slice", "7d"}}));
}

TEST(StatisticsSections, ResultsOpenOnlyDistAndShowSummariesWhileClosed) {
  namespace rs = analysis::result_status;
  auto meta = [](std::string name, analysis::ResultStatus status) {
    analysis::Meta m;
    m.name = std::move(name);
    m.status = std::move(status);
    // Two columns per result, because the first is requested by the result's name alone and a
    // further one by name and column.
    m.columns.push_back({"value", analysis::ColumnEntity::Node, analysis::ColumnKind{}, "f64", 4, "a value"});
    m.columns.push_back({"level_1", analysis::ColumnEntity::Node, analysis::ColumnKind{}, "u32", 4, "a level"});
    return m;
  };
  std::vector<analysis::Meta> results{meta("dist", rs::Completed{}), meta("hits", rs::NotConverged{0.5, 20}),
                                      meta("coreness", rs::Partial{"Time budget"})};
  std::optional<std::string> colour;
  ResultViews views;
  // Succeeds with an empty list of tables, so the open section draws its body without table data.
  TableLoader const no_tables = [](std::string_view) { return core::Result<std::vector<analysis::Table>>(); };
  UiRig rig(ImVec2(520, 600));
  rig.body = [&] { results_section(results, views, no_tables, colour); };
  rig.frame();
  rig.frame();
  EXPECT_TRUE(painted("notconverged { residual: 0.5, iterations: 20 }"));
  EXPECT_TRUE(painted("partial { reason: \"time budget\" }"));
  EXPECT_FALSE(painted("completed")) << "the open section shows its body instead";
  // Each open section's body has a line starting with "wall time", so counting these lines counts
  // the open sections.
  std::size_t bodies = 0;
  for (auto const& t : painted_kit_texts()) bodies += t.text.starts_with("wall time");
  EXPECT_EQ(bodies, 1u);

  std::vector<ImVec2> buttons;
  for (auto const& t : painted_kit_texts())
    if (t.text == "Color by") buttons.push_back(t.rect.GetCenter());
  // Both buttons belong to "dist", one for each column; the two closed sections add none.
  ASSERT_EQ(buttons.size(), 2u);
  rig.click(buttons[1]);
  // The second column is asked for as "dist/level_1", while the first needs just "dist". The order
  // of the clicks also shows that a later request replaces an earlier one.
  EXPECT_EQ(colour, "dist/level_1");
  rig.click(buttons[0]);
  EXPECT_EQ(colour, "dist");
}

class AnalysisReasonsCache : public testing::ViewBundles {};

TEST_F(AnalysisReasonsCache, ComputedOncePerDatasetAndParallelToTheRegistry) {
  auto const registry = analysis::analysis_registry();
  auto const first = plain(3, {{0, 1}});
  auto const second = plain(4, {{0, 1}, {1, 2}});
  // The last check relies on the two datasets being told apart; with equal ids it could not show
  // that the reasons are worked out again.
  ASSERT_NE(first->manifest().dataset_id, second->manifest().dataset_id);
  AnalysisReasons cache;
  auto reasons = analysis_reasons(cache, registry, *first);
  ASSERT_EQ(reasons.size(), registry.size());
  // Callers match reasons to analyses by index, so each entry is compared with the message for the
  // analysis at the same place.
  for (std::size_t i = 0; i < registry.size(); ++i)
    EXPECT_EQ(reasons[i], analysis::requirements_message(*registry[i], *first)) << registry[i]->name();

  // A mark in the cache survives further frames of the same dataset...
  cache.reasons[0] = "marked";
  EXPECT_EQ(analysis_reasons(cache, registry, *first)[0], "marked");
  // ...and another dataset computes them again.
  EXPECT_EQ(analysis_reasons(cache, registry, *second)[0], analysis::requirements_message(*registry[0], *second));
}

}  // namespace
}  // namespace orbel::app::ui
