// The Results section in a test panel of the real program: results of degree
// and dist stored by the analysis store are shown with their node columns,
// their statistics by display name and one plot per fitted series.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "app/shell/painted_text.hpp"
#include "app/shell/panels.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/side_tabs/result_view.hpp"
#include "app/ui/side_tabs/statistics_sections.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

class ResultViewDriver : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }
};

TEST_F(ResultViewDriver, StoredDegreeAndDistResultsAreShown) {
  // Twelve hubs of 15, 30, ... 180 leaves out of the same 180: leaf degrees
  // 1 to 12 and hub degrees up to 180, enough for a tail fit.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t h = 0; h < 12; ++h)
    for (std::uint32_t j = 0; j < 15 * (h + 1); ++j) edges.push_back({h, 12 + j});
  auto ds = bundle(192, edges);
  for (char const* name : {"degree", "dist"}) {
    auto run = analysis::run_analysis_by_name(*ds, analysis::new_analysis_request(name), core::new_job_handle(name),
                                              core::MemoryBudget(1ull << 30));
    ASSERT_TRUE(run) << run.error().display();
  }
  auto const stored_tables = analysis::load_result_tables(*ds, "dist");
  ASSERT_TRUE(stored_tables);
  std::size_t const fitted = dist_plots(*stored_tables).size();
  ASSERT_GE(fitted, 1u) << "the bundle is meant to give a fitted series";

  std::multimap<std::string, ImRect> shown;
  int loads = 0;
  ResultViews views;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    shown.clear();
    if (!state.workspace || !state.workspace->dataset) return empty_rect();
    Workspace& ws = *state.workspace;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 900));
    ImGui::Begin("results", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    auto const metas = analysis::list_stored_results(ws.dataset->root(), ws.dataset->manifest().dataset_id).readable;
    std::optional<std::string> colour;
    results_section(metas, views,
                    [&](std::string_view name) {
                      ++loads;
                      return analysis::load_result_tables(*ws.dataset, name);
                    },
                    colour);
    for (auto const& t : painted_kit_texts()) shown.emplace(t.text, t.rect);
    end_window();
    return empty_rect();
  };
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto redraw_until = [&](std::function<bool()> const& done) {
    return driver.run_until(
        [&] {
          driver.app().request_redraw();
          return done();
        });
  };
  auto count_prefix = [&](std::string_view prefix) {
    return std::count_if(shown.begin(), shown.end(), [&](auto const& t) { return t.first.starts_with(prefix); });
  };
  // The first layout is computed and written before the test looks, so no
  // job still writes into the bundle when it is removed.
  ASSERT_TRUE(redraw_until([&] {
    auto const& ws = driver.state().workspace;
    return ws && ws->scene && count_prefix("wall time") == 1;
  }));

  // "dist" starts open: its statistics by display name and one plot per fit.
  EXPECT_TRUE(shown.contains("degree alpha"));
  EXPECT_TRUE(shown.contains("degree xmin"));
  EXPECT_TRUE(shown.contains("degree tail share"));
  EXPECT_EQ(static_cast<std::size_t>(count_prefix("x ")), fitted) << "one caption per plot";
  EXPECT_EQ(count_prefix("wall time"), 1);

  // Opening "degree" (listed first) shows its node column with "Color by".
  auto const [first, last] = shown.equal_range("degree");
  ASSERT_NE(first, last);
  auto const header = std::min_element(first, last, [](auto const& a, auto const& b) {
    return a.second.Min.y < b.second.Min.y;
  });
  ImVec2 const at = header->second.GetCenter();
  driver.app().request_redraw();
  driver.click(static_cast<int>(at.x), static_cast<int>(at.y));
  ASSERT_TRUE(redraw_until([&] { return count_prefix("wall time") == 2; }));
  EXPECT_EQ(shown.count("Color by"), 1u);
  EXPECT_GE(shown.count("degree"), 2u) << "the header and the column";

  // Redrawing reads the tables once: only "dist" loads, only once.
  driver.steps(5);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(views.size(), 1u);
}

}  // namespace
}  // namespace orbel::app::ui
