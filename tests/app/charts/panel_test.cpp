// The charts panel: what it offers as axes, what it shows with and without
// a dataset, its header and section summaries, and failed requests in place
// of the placeholder.
#include "app/charts/panel.hpp"

#include <gtest/gtest.h>

#include "analysis/result_store.hpp"
#include "app/charts/chart_bundle.hpp"
#include "app/charts/chart_job.hpp"
#include "app/charts/charts_state.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/kit/section.hpp"

namespace orbel::app::charts {
namespace {

using Strings = std::vector<std::string>;
using K = store::PropKind;

// Drives the charts panel through single GUI frames and checks what it paints and which jobs it
// asks for. Its job list has a spawner that only counts, so a request stays pending and chart data
// appears only where a test stores it. A test usually calls open() to give the state a workspace,
// then frame() to draw the panel and collect its texts. State, GUI harness and counter last for
// one test, so a second frame() sees the requests made by the first.
class ChartsPanel : public testing::ChartBundles {
 protected:
  void SetUp() override {
    ChartBundles::SetUp();
    test::TestHome::get().reset();
    state_ = std::make_unique<AppState>(no_resources());
    state_->show_charts = true;
    // The job function is dropped without being run, so no result can reach chart_data behind a
    // test's back.
    state_->job_list.set_spawner([this](std::string, std::function<void()>, FaultHandler) -> core::Status {
      ++spawned_;
      return {};
    });
  }
  // The reference points into state_, so the next open() replaces what it refers to.
  Workspace& open(store::DatasetHandle ds) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(ds);
    state_->workspace = std::move(ws);
    return *state_->workspace;
  }
  // One frame of the panel; the painted texts with their colours.
  std::vector<PaintedText> frame(std::function<void()> const& before = [] {}) {
    std::vector<PaintedText> texts;
    gui_.frame([&] {
      test::in_window(
          [&] {
            // Runs inside the frame and window just before the panel, so that kit memory set here
            // already shapes this frame's drawing.
            before();
            charts_panel(*state_);
            texts = painted_kit_texts();
          },
          ImVec2(420, 880));
    });
    return texts;
  }
  // Compares whole texts: "Nodes" is not found in "12 345 nodes".
  static bool has(std::vector<PaintedText> const& texts, std::string_view text) {
    return std::any_of(texts.begin(), texts.end(), [&](PaintedText const& t) { return t.text == text; });
  }

  std::unique_ptr<AppState> state_;
  test::GuiHarness gui_;
  int spawned_ = 0;
};

TEST_F(ChartsPanel, WithoutADatasetOnlyTheHeaderAndAHint) {
  auto const texts = frame();
  EXPECT_TRUE(has(texts, "Charts"));
  EXPECT_TRUE(has(texts, "No numeric columns to chart yet."));
  EXPECT_FALSE(has(texts, "Distribution"));
  EXPECT_FALSE(has(texts, "Nodes"));
  EXPECT_EQ(spawned_, 0);
  EXPECT_TRUE(state_->charts.pending_keys.empty());
  EXPECT_TRUE(chart_axis_choices(*state_).empty());
}

TEST_F(ChartsPanel, AxisChoices) {
  struct Case {
    std::vector<std::pair<std::string, K>> fields;
    Strings choices;
  };
  // The degrees come first, then the properties in schema order. A timestamp counts as numeric,
  // while categorical, bool and text fields are left out, so the six fields of the last case give
  // four choices.
  Case const cases[] = {
      {{}, {"in-degree", "out-degree"}},
      {{{"kind", K::Categorical}, {"score", K::F64}}, {"in-degree", "out-degree", "prop:score"}},
      {{{"t", K::Timestamp}, {"flag", K::Bool}, {"a", K::I64}, {"text", K::Utf8}, {"b", K::U64}, {"c", K::F32}},
       {"in-degree", "out-degree", "prop:t", "prop:a", "prop:b", "prop:c"}},
  };
  for (auto const& c : cases) {
    open(property_bundle(c.fields, 3));
    EXPECT_EQ(chart_axis_choices(*state_), c.choices);
  }
}

TEST_F(ChartsPanel, OnlyNumericNodeColumnsOfStoredResults) {
  auto& ws = open(property_bundle({{"score", K::F64}}, 3));
  auto result = analysis::new_analysis_result("pagerank", "test", "none");
  result.meta.dataset_id = ws.dataset->manifest().dataset_id;
  // Node labels, node numbers and edge numbers: each of the two rejected columns fails one
  // condition only, the partition by its kind and "flow" by its entity.
  analysis::add_result_column(result, "community", analysis::ColumnEntity::Node,
                              analysis::column_kind::Partition{1, 0}, "", std::vector<std::uint32_t>{0, 0, 0});
  analysis::add_result_column(result, "score", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{}, "",
                              std::vector<double>{0.2, 0.3, 0.5});
  analysis::add_result_column(result, "flow", analysis::ColumnEntity::Edge, analysis::column_kind::Numeric{}, "",
                              std::vector<double>{});
  ASSERT_TRUE(analysis::save_result(*ws.dataset, result));
  // Saving takes only the dataset, so the workspace's list of results has to be filled by hand.
  ws.stored_results = {"pagerank"};
  EXPECT_EQ(chart_axis_choices(*state_), (Strings{"in-degree", "out-degree", "prop:score", "analysis:pagerank/score"}));
}

TEST_F(ChartsPanel, HeaderLegendSectionsAndRequests) {
  open(degree_ladder());
  auto texts = frame();
  for (char const* t : {"Charts", "Nodes", "Node set", "Distribution", "Scatterplot", "X", "Y"})
    EXPECT_TRUE(has(texts, t)) << t;
  EXPECT_EQ(spawned_, 2);  // the histogram and the scatterplot
  // Each axis gives its key and log flag, and the scatterplot joins its two with a comma, X before
  // Y.
  EXPECT_EQ(state_->charts.pending_keys, (Strings{"in-degree:true|0|0", "in-degree:true,out-degree:true|0|0"}));

  // The subtitle follows the histogram's data only.
  auto scatter = std::make_shared<ChartData>();
  scatter->y = ChartAxis{};
  // A total unlike the histogram's: were the subtitle to read this slot, it would show 7 nodes.
  scatter->total = 7;
  state_->charts.chart_data[1] = scatter;
  EXPECT_FALSE(charts_subtitle(*state_));
  auto hist = std::make_shared<ChartData>();
  hist->total = 12345;
  state_->charts.chart_data[0] = hist;
  EXPECT_EQ(charts_subtitle(*state_), "12\u2009345 nodes");

  // A closed Scatterplot section shows its summary, Y first.
  ImGuiID const scatter_id = ui::new_section("Scatterplot").with_key("chart-scatter").id;
  // The id must be built from the same key as the panel's section; the 0 stored under it then
  // closes that section.
  texts = frame([&] { kit_memory().SetInt(scatter_id, 0); });
  EXPECT_TRUE(has(texts, "out-degree \u00d7 in-degree"));
}

TEST_F(ChartsPanel, AFailedRequestShowsItsMessageInPlaceOfThePlaceholder) {
  open(degree_ladder());
  state_->charts.hist_field = "prop:absent";
  // The key must match the request the panel would make for this field, log flag included. The
  // match both brings up the message and keeps the histogram's job from being spawned.
  state_->charts.failed_keys = {{"prop:absent:true|0|0", "no property `absent`"}};
  auto const texts = frame();
  auto it = std::find_if(texts.begin(), texts.end(), [](PaintedText const& t) { return t.text == "no property `absent`"; });
  ASSERT_NE(it, texts.end());
  EXPECT_EQ(it->colour, theme::kError);
  EXPECT_EQ(spawned_, 1);  // only the scatterplot's request
  // The one placeholder left belongs to the scatterplot, whose request is still pending.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](PaintedText const& t) { return t.text == "Binning\u2026"; }), 1);
}

}  // namespace
}  // namespace orbel::app::charts
