// The node table of the real window with long property values and more
// columns than fit: row numbers in digit groups, a long value cut with "…"
// before the gap to the next column, and the last column cut with "…" at the
// panel's edge. Kept as test-output/NodeTableDriver/long-values.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/main_window.hpp"
#include "layout/test_bundle.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kNodes = 1200;

class NodeTableDriver : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }
  // Nodes with a long `camp`, a short `created` and long text columns after it.
  fs::path wide_bundle() {
    store::EntitySchema nodes, edges;
    for (char const* name : {"camp", "created", "organization", "motto", "website"})
      nodes.fields.push_back({name, store::PropType::of(store::PropKind::Utf8), true});
    auto b = store::new_dataset_builder(dir_ / "wide.orbel", "wide", false, nodes, edges, true);
    EXPECT_TRUE(b) << b.error().display();
    std::string const long_text(120, 'x');
    for (std::uint32_t i = 0; i < kNodes; ++i) {
      std::vector<store::PropValue> cells{
          store::PropValue(store::PropValue::Str{"campaign for the " + std::to_string(i) + "th district reform"}),
          store::PropValue(store::PropValue::Str{"2026-07-01"}),
          store::PropValue(store::PropValue::Str{"organization of people who write long names " + long_text}),
          store::PropValue(store::PropValue::Str{"a motto that goes on " + long_text}),
          store::PropValue(store::PropValue::Str{"https://example.org/" + long_text})};
      std::string const id = "n" + std::to_string(i);
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
    }
    std::vector<std::uint32_t> src, dst;
    for (std::uint32_t i = 0; i + 1 < kNodes; ++i) {
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(i);
      dst.push_back(i + 1);
    }
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds && test::lay_out_graph_ne(**ds));
    return *root;
  }
};

TEST_F(NodeTableDriver, LongValuesEndInAnEllipsisAndRowNumbersAreGrouped) {
  fs::path const root = wide_bundle();
  std::vector<PaintedText> texts;
  test::DriverOptions options;
  // The program's own faces (embedded), which hold the thin space and "…".
  options.services.install_theme = [] { theme::install_theme(false); };
  options.services.draw_main_ui = [&](AppState& state) {
    ImRect const canvas = ui::draw_main_window(state);
    texts = painted_kit_texts();
    return canvas;
  };
  options.start_path = root.string();
  test::AppDriver driver(std::move(options));
  AppState& state = driver.state();
  ASSERT_TRUE(driver.redraw_until([&] { return state.workspace && state.workspace->scene && state.workspace->packet; }));
  // The table lists the matches of a search: rows from 1 000 on.
  for (std::uint32_t v = 1000; v < 1010; ++v) state.workspace->search_hits.push_back(v);
  for (int i = 0; i < 4; ++i) {
    driver.app().request_redraw();
    driver.step();
  }
  auto const painted = [&](std::string const& text) -> std::optional<PaintedText> {
    for (auto const& t : texts)
      if (t.text == text) return t;
    return std::nullopt;
  };
  auto const starting = [&](std::string const& start) {
    std::vector<PaintedText> out;
    for (auto const& t : texts)
      if (t.text.starts_with(start)) out.push_back(t);
    return out;
  };
  std::string const thin = "\xE2\x80\x89";
  EXPECT_TRUE(painted("1" + thin + "000")) << "the first match's row number, grouped";
  EXPECT_TRUE(painted("1" + thin + "001"));
  EXPECT_FALSE(painted("1000")) << "an ungrouped row number";
  // A one-digit degree shows whole under its header (no room is too small
  // for a text that fits).
  auto const degree = painted("degree");
  ASSERT_TRUE(degree);
  bool degree_shown = false;
  for (auto const& t : texts) degree_shown = degree_shown || (t.text == "2" && t.rect.Min.x == degree->rect.Min.x);
  EXPECT_TRUE(degree_shown) << "no degree under its header";

  auto const created = painted("created");
  ASSERT_TRUE(created) << "the header of the second property";
  auto const camps = starting("campaign for the 100");
  ASSERT_FALSE(camps.empty());
  auto const organizations = starting("organization of people");
  ASSERT_FALSE(organizations.empty());
  for (auto const& t : organizations) EXPECT_TRUE(t.text.ends_with("\u2026")) << t.text;
  // Every value keeps its column: it ends before the gap to the next one.
  for (auto const& t : camps) EXPECT_LE(t.rect.Max.x, created->rect.Min.x - 8.0f) << t.text;
  // The columns past the edge end in "…" at the visible edge, not cut there.
  auto const mottos = starting("a motto");
  auto const sites = starting("https://");
  ImGui::SetCurrentContext(driver.app().gui_context());
  ImGuiWindow const* scroll = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(w->Name).find("##node-table") != std::string_view::npos) scroll = w;
  ASSERT_NE(scroll, nullptr);
  float const edge = scroll->ClipRect.Max.x;
  for (auto const& group : {mottos, sites})
    for (auto const& t : group) {
      EXPECT_LE(t.rect.Max.x, edge + 0.5f) << t.text;
      if (t.rect.Max.x > edge - 60.0f) {
        EXPECT_TRUE(t.text.ends_with("\u2026")) << t.text;
      }
    }

  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  auto const written = test::keep_frame(*frame, "NodeTableDriver", "long-values.png");
  EXPECT_TRUE(written) << written.error().display();
}

}  // namespace
}  // namespace orbel::app
