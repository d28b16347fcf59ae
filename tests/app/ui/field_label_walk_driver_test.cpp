// Fields whose names collide (with the degrees, the node ID, the row, stored
// results, key prefixes and one another by case) walked through the real
// window as a person meets them: the node table's header, the inspector
// after a press on a table row, the colour source list of the Style tab, the
// legend and the Style tab's header after picking a property from that list.
// On every surface each field reads one way and no two fields read alike.
// Kept as test-output/FieldLabelWalk/*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/side_tabs/controls_panel.hpp"
#include "app/ui/ui_ids.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using store::PropKind;

struct Column {
  char const* name;
  PropKind kind;
  char const* label;  // as every surface must name it
};

// Stored results "pagerank" and "leiden" sit beside these.
constexpr Column kColumns[] = {
    {"degree", PropKind::I64, "degree (property)"},
    {"Degree", PropKind::I64, "Degree (property)"},
    {"outdeg", PropKind::I64, "outdeg (property)"},
    {"id", PropKind::Utf8, "id (property)"},
    {"pagerank", PropKind::F64, "pagerank (property)"},
    {"leiden", PropKind::Categorical, "leiden (property)"},
    {"prop:cat", PropKind::Categorical, "prop:cat (property)"},
    {"cat", PropKind::Categorical, "cat"},
    {"größe", PropKind::I64, "größe"},
    {"Größe", PropKind::I64, "Größe"},
    {"x", PropKind::F64, "x"},
    {"名前", PropKind::Utf8, "名前"},
};
constexpr std::uint32_t kNodes = 8;

class FieldLabelWalk : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    store::EntitySchema nodes, edges;
    for (Column const& c : kColumns) nodes.fields.push_back({c.name, store::PropType::of(c.kind), true});
    auto b = store::new_dataset_builder(dir_ / "walk.orbel", "walk", true, nodes, edges, true);
    ASSERT_TRUE(b) << b.error().display();
    for (std::uint32_t i = 0; i < kNodes; ++i) {
      std::vector<store::PropValue> cells;
      for (Column const& c : kColumns) {
        switch (c.kind) {
          case PropKind::I64: cells.emplace_back(store::PropValue::I64{static_cast<std::int64_t>(100 + i)}); break;
          case PropKind::F64: cells.emplace_back(store::PropValue::F64{0.5 + i}); break;
          default: cells.emplace_back(store::PropValue::Str{std::string(c.name) + "-" + std::to_string(i % 3)});
        }
      }
      std::string const id = "n" + std::to_string(i);
      ASSERT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
    }
    std::vector<std::uint32_t> src, dst;
    for (std::uint32_t i = 0; i < kNodes; ++i) {
      ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(i);
      dst.push_back((i + 1) % kNodes);
    }
    auto ds = finish_and_open(std::move(*b), src, dst);
    ASSERT_TRUE(ds);
    auto pagerank = analysis::new_analysis_result("pagerank", "test", "out");
    pagerank.meta.dataset_id = ds->manifest().dataset_id;
    analysis::add_result_column(pagerank, "pagerank", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                                "", std::vector<double>(kNodes, 0.125));
    ASSERT_TRUE(analysis::save_result(*ds, pagerank));
    auto leiden = analysis::new_analysis_result("leiden", "test", "none");
    leiden.meta.dataset_id = ds->manifest().dataset_id;
    analysis::add_result_column(leiden, "community", analysis::ColumnEntity::Node,
                                analysis::column_kind::Partition{2, 0}, "",
                                std::vector<std::uint32_t>{0, 0, 0, 0, 1, 1, 1, 1});
    ASSERT_TRUE(analysis::save_result(*ds, leiden));
    ASSERT_TRUE(test::lay_out_graph_ne(*ds));

    test::DriverOptions options;
    options.services.draw_main_ui = [this](AppState& state) {
      ImRect const canvas = ui::draw_main_window(state);
      texts_ = painted_kit_texts();
      return canvas;
    };
    options.start_path = ds->root().string();
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
    state().prefs.tour_offered = true;
    ASSERT_TRUE(driver_->redraw_until(
        [&] { return state().workspace && state().workspace->scene && state().workspace->packet; }));
    frame();
    frame();
  }
  void TearDown() override { driver_.reset(); }

  AppState& state() { return driver_->state(); }
  void frame(std::chrono::milliseconds later = 20ms) { driver_->frame(later); }
  // A press of 180 ms at the centre of `r`.
  void press(ImRect r) {
    driver_->held_click(static_cast<int>(r.GetCenter().x), static_cast<int>(r.GetCenter().y), 180ms);
  }
  // The rectangle of the toolkit window whose name holds `part`.
  std::optional<ImRect> window_rect(std::string_view part) {
    ImGui::SetCurrentContext(driver_->app().gui_context());
    for (ImGuiWindow const* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w->Rect();
    return std::nullopt;
  }
  // How often each text was painted inside `area`.
  std::map<std::string, int> texts_in(ImRect area) const {
    std::map<std::string, int> out;
    for (auto const& t : texts_)
      if (area.Contains(t.rect.GetCenter())) ++out[t.text];
    return out;
  }
  std::optional<ImRect> painted_in(ImRect area, std::string_view text) const {
    for (auto const& t : texts_)
      if (t.text == text && area.Contains(t.rect.GetCenter())) return t.rect;
    return std::nullopt;
  }
  void keep(std::string_view name) {
    auto frame = driver_->read_frame();
    ASSERT_TRUE(frame);
    auto const written = test::keep_frame(*frame, "FieldLabelWalk", name);
    EXPECT_TRUE(written) << written.error().display();
  }

  std::vector<PaintedText> texts_;
  std::unique_ptr<test::AppDriver> driver_;
};

TEST_F(FieldLabelWalk, EveryFieldReadsOneWayOnEverySurface) {
  // The node table's header: the built-in columns under their words, each
  // property under its label, once.
  auto const table = window_rect("##node-table");
  ASSERT_TRUE(table);
  ImRect const header(table->Min, ImVec2(table->Max.x, table->Min.y + 22.0f));
  auto const heads = texts_in(header);
  for (char const* word : {"row", "id", "out-degree", "in-degree"}) EXPECT_EQ(heads.count(word) ? heads.at(word) : 0, 1) << word;
  for (Column const& c : kColumns) {
    auto const cut = painted_in(header, c.label);
    if (!cut) continue;  // past the panel's right edge
    EXPECT_EQ(heads.at(c.label), 1) << c.label;
  }
  EXPECT_EQ(heads.count("id") ? heads.at("id") : 0, 1) << "one column is headed id: the node ID";

  // A press on node 3's row selects it; the inspector names every property,
  // degree and result, each once.
  auto const row = painted_in(*table, "n3");
  ASSERT_TRUE(row);
  press(*row);
  ASSERT_TRUE(state().workspace->selection);
  EXPECT_EQ(state().workspace->selection->index, 3u);
  auto const inspector = window_rect("insp");
  ASSERT_TRUE(inspector);
  auto const shown = texts_in(*inspector);
  auto once = [&](std::string const& label) { EXPECT_EQ(shown.count(label) ? shown.at(label) : 0, 1) << label; };
  for (Column const& c : kColumns) once(c.label);
  for (char const* word : {"out-degree", "in-degree", "pagerank", "leiden"}) once(word);
  EXPECT_TRUE(shown.contains("Profile its group in leiden")) << "the colour source named by its label";
  for (char const* never : {"Out-degree", "In-degree", "analysis: pagerank", "Degree", "Leiden", "Pagerank"})
    EXPECT_FALSE(shown.contains(never)) << never;
  keep("inspector.png");

  // The Style tab: the colour list names every field by its label; the
  // property `degree` is picked from it as a person picks it.
  kit_memory().SetInt(ui::controls_tab_id(), static_cast<int>(ui::ControlsTab::Style));
  frame();
  frame();
  auto const controls = window_rect("controls");
  ASSERT_TRUE(controls) << "no controls panel";
  EXPECT_TRUE(painted_in(*controls, "colour by leiden")) << "the Style tab's header names the result";
  // The closed list sits right under its caption.
  auto const caption = painted_in(*controls, "Color based on");
  ASSERT_TRUE(caption);
  press(ImRect(ImVec2(caption->Min.x, caption->Max.y + 6.0f), ImVec2(caption->Max.x, caption->Max.y + 18.0f)));
  auto const list = window_rect("##Combo_");
  ASSERT_TRUE(list) << "the list did not open";
  keep("colour-list.png");
  // The list's entries are what the picker was handed; the toolkit draws
  // them evenly spaced from the list's top.
  std::vector<std::string> offered;
  for (auto const& [label, source] : ui::controls_memo(state()).sources) offered.push_back(label);
  for (Column const& c : kColumns) {
    bool const mappable = c.kind != PropKind::Utf8;
    EXPECT_EQ(std::ranges::count(offered, std::string(c.label)), mappable ? 1 : 0) << c.label;
  }
  for (char const* word : {"none", "in-degree", "out-degree", "pagerank", "leiden"})
    EXPECT_EQ(std::ranges::count(offered, std::string(word)), 1) << word;
  auto const at = std::ranges::find(offered, std::string("degree (property)"));
  ASSERT_NE(at, offered.end());
  ImGuiStyle const& style = ImGui::GetStyle();
  float const pitch = (list->GetHeight() - 2.0f * style.WindowPadding.y + style.ItemSpacing.y) /
                      static_cast<float>(offered.size());
  float const y = list->Min.y + style.WindowPadding.y + pitch * static_cast<float>(at - offered.begin()) +
                  (pitch - style.ItemSpacing.y) / 2.0f;
  press(ImRect(ImVec2(list->Min.x + 20.0f, y - 1.0f), ImVec2(list->Min.x + 60.0f, y + 1.0f)));
  ASSERT_EQ(state().workspace->style.color.source, render::MappingSource::property("degree"));
  ASSERT_TRUE(driver_->redraw_until([&] {
    return state().workspace->style_columns && !state().workspace->style_dirty;
  }));
  frame();
  frame();
  EXPECT_TRUE(painted_in(*controls, "colour by degree (property)")) << "the Style tab's header";
  auto const legend = painted_in(ImRect(ImVec2(0, 0), ImVec2(1e5f, 1e5f)), "degree (property) scale");
  EXPECT_TRUE(legend) << "the legend's ramp names the property";
  std::size_t titles = 0;
  for (auto const& t : texts_) titles += t.text == "degree (property)";
  EXPECT_GE(titles, 2u) << "the legend's title and the list's closed text";
  for (auto const& t : texts_) EXPECT_NE(t.text, "Degree") << "a property re-cased";
  keep("legend.png");
}

}  // namespace
}  // namespace orbel::app
