/*
 * Tests the two filter sections of a side tab: the list of conditions with its add, clear and
 * apply buttons, and the switches that turn edge types on and off. Both sections are redrawn each
 * frame on data the test owns, and they report through a bool that the test bodies mostly reset
 * before drawing. Such a bool therefore tells about the last frame only, and a test that cares
 * about earlier frames gathers it up itself. Buttons are found by their painted text, except the
 * remove icons, which are found by colour and position.
 */
#include "app/ui/side_tabs/filter_sections.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "app/ui/side_tabs/side_tab_requests.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// Finds a text by its beginning, so a type's row can be found without knowing its count. The first
// match in painted order is returned as a copy.
std::optional<PaintedText> painted_starting(std::string_view prefix) {
  for (auto const& t : painted_kit_texts())
    if (t.text.starts_with(prefix)) return t;
  return std::nullopt;
}

render::Predicate condition(std::string property, std::string value) {
  return {render::Field{render::Field::Kind::Prop, std::move(property)}, render::PredicateOp::Eq, std::move(value)};
}

struct FilterBody {
  std::vector<render::Predicate> conditions;
  std::vector<render::Field> fields{
      {render::Field::Kind::InDegree, {}}, {render::Field::Kind::OutDegree, {}}, {render::Field::Kind::Prop, "party"}};
  bool apply = false;
  void draw() {
    // Cleared before each draw, so apply is true only if the frame just drawn asked for it.
    apply = false;
    display_filter_section(conditions, fields, apply);
  }
};

// The centres of the remove buttons: the icons in the dim colour at the
// rows' right ends, one cluster per row.
std::vector<ImVec2> remove_buttons(float window_width) {
  // Vertices are grouped into bands 12 points high. The map is ordered by band, so the result runs
  // from the top row to the bottom one.
  std::map<int, ImRect> rows;
  for (auto const& v : test::frame_vertices()) {
    if (v.col != theme::kDim || v.pos.x < window_width - 40 || v.pos.x > window_width - 8) continue;
    int const key = static_cast<int>(v.pos.y / 12);
    // A new box starts at the vertex itself. A default ImRect sits at the origin, and adding to it
    // would stretch the box up to the corner of the screen.
    auto [it, fresh] = rows.try_emplace(key, ImRect(v.pos, v.pos));
    if (!fresh) it->second.Add(v.pos);
  }
  // An icon can straddle two bands: vertices from y 20 to 23 go to band 1 and those from 24 to 28
  // to band 2. Their centres, 21.5 and 26, are less than 10 apart, so the second box is dropped
  // and the icon counts once.
  std::vector<ImVec2> out;
  for (auto const& [_, box] : rows)
    if (out.empty() || box.GetCenter().y - out.back().y > 10) out.push_back(box.GetCenter());
  return out;
}

TEST(FilterSections, EmptyNoteAndAddCondition) {
  UiRig rig;
  FilterBody body;
  rig.body = [&] { body.draw(); };
  rig.frame();
  EXPECT_TRUE(painted_starting("No conditions. Add one to show only the nodes that pass all of them."));
  rig.click(painted("Add condition")->rect.GetCenter());
  ASSERT_EQ(body.conditions.size(), 1u);
  EXPECT_EQ(body.conditions[0].field.kind, render::Field::Kind::OutDegree);
  EXPECT_EQ(body.conditions[0].op, render::PredicateOp::Ge);
  EXPECT_EQ(body.conditions[0].value, "1");
  EXPECT_FALSE(body.apply) << "adding does not apply";
  rig.frame();
  EXPECT_FALSE(painted_starting("No conditions."));
}

// Removing a row must not touch the graph's filter until Apply is pressed. Since draw clears apply
// each frame, applied gathers it over the frames, so a brief true during the click is caught as
// well.
TEST(FilterSections, RemovingTheMiddleKeepsOrderAndAppliesNothing) {
  UiRig rig(ImVec2(300, 400));
  FilterBody body;
  body.conditions = {condition("party", "a"), condition("party", "b"), condition("party", "c")};
  bool applied = false;
  rig.body = [&] {
    body.draw();
    applied = applied || body.apply;
  };
  rig.frame();
  // The width has to match the rig's 300, because the search looks only at x 260 to 292.
  auto const buttons = remove_buttons(300);
  ASSERT_EQ(buttons.size(), 3u);
  rig.click(buttons[1]);
  ASSERT_EQ(body.conditions.size(), 2u);
  EXPECT_EQ(body.conditions[0].value, "a");
  EXPECT_EQ(body.conditions[1].value, "c");
  EXPECT_FALSE(applied);

  rig.frame();
  rig.click(painted("Apply")->rect.GetCenter());
  EXPECT_TRUE(body.apply);
  EXPECT_EQ(body.conditions.size(), 2u);
}

// Clear differs from removing rows one by one: it asks for the filter to be applied in the same
// frame in which it empties the list.
TEST(FilterSections, ClearEmptiesTheListAndApplies) {
  UiRig rig(ImVec2(300, 400));
  FilterBody body;
  body.conditions = {condition("party", "a"), condition("party", "b")};
  rig.body = [&] { body.draw(); };
  rig.frame();
  auto const apply = painted("Apply"), clear = painted("Clear");
  ASSERT_TRUE(apply && clear);
  EXPECT_LT(clear->rect.Max.x, apply->rect.Min.x) << "Clear left of Apply";
  EXPECT_NEAR(apply->rect.GetCenter().y, painted("Add condition")->rect.GetCenter().y, 1.0f)
      << "both at the add row's right end";
  rig.click(clear->rect.GetCenter());
  EXPECT_TRUE(body.conditions.empty());
  EXPECT_TRUE(body.apply);
}

store::EdgeTypeInfo role_of(std::vector<std::string> names, std::uint64_t untyped = 0) {
  store::EdgeTypeInfo r;
  r.field = "relation";
  // Gives the types the counts 1000, 1234, 1468 and so on, so the second one is large enough to
  // need digit grouping. The loop reads names.size() and so has to run before names is moved from.
  for (std::size_t i = 0; i < names.size(); ++i) r.counts.push_back(1000 + i * 234);
  r.names = std::move(names);
  r.nulls = untyped;
  return r;
}

TEST(FilterSections, SwitchesAndBulkButtonsGiveTheSelection) {
  using Selection = std::optional<std::vector<std::string>>;
  struct Case {
    std::vector<std::string> clicks;  // "None", "All" or a type's row
    Selection selection;
  };
  // No selection at all means that each type is on, while an empty list means that none is. The
  // result follows the order of the names and not of the clicks: blocks then follows still gives
  // follows, blocks. Turning the last type back on returns to no selection, not to a full list.
  for (auto const& c : std::initializer_list<Case>{
           {{"None"}, std::vector<std::string>{}},
           {{"None", "All"}, std::nullopt},
           {{"likes"}, std::vector<std::string>{"follows", "blocks"}},
           {{"likes", "likes"}, std::nullopt},
           {{"None", "blocks", "follows"}, std::vector<std::string>{"follows", "blocks"}},
       }) {
    auto const role = role_of({"follows", "likes", "blocks"});
    std::vector<bool> flags = edge_type_flags(role.names, std::nullopt);
    bool changed = false, ever_changed = false;
    UiRig rig(ImVec2(320, 400));
    rig.body = [&] {
      changed = false;
      edge_types_section(role, flags, changed);
      ever_changed = ever_changed || changed;
    };
    rig.frame();
    EXPECT_TRUE(painted("by relation"));
    EXPECT_TRUE(painted("likes  (1\u2009234)"));
    for (auto const& click : c.clicks) {
      // The bulk buttons are matched by their whole text. A type is matched up to the bracket, so
      // that its name alone is not enough.
      auto const target = click == "None" || click == "All" ? painted(click) : painted_starting(click + "  (");
      ASSERT_TRUE(target) << click;
      rig.click(target->rect.GetCenter());
      EXPECT_TRUE(changed) << click;
    }
    EXPECT_EQ(edge_type_selection(role.names, flags), c.selection) << c.clicks.size();
  }
}

TEST(FilterSections, SelectionAndFlagsConvertBothWays) {
  std::vector<std::string> const names{"a", "b", "c"};
  EXPECT_EQ(edge_type_flags(names, std::nullopt), (std::vector<bool>{true, true, true}));
  // A selected name that is not among the types, here zz, is dropped without changing the other
  // switches.
  EXPECT_EQ(edge_type_flags(names, std::vector<std::string>{"c", "zz"}), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(edge_type_selection(names, {true, false, true}), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(edge_type_selection(names, {true, true}), (std::vector<std::string>{"a", "b"}))
      << "a switch the tab never drew is off";
}

// The note appears even while the one type is switched on, and it goes away when the count of
// untyped edges is 0.
TEST(FilterSections, UntypedNoteCarriesTheGroupedCount) {
  auto const role = role_of({"follows"}, 12345);
  std::vector<bool> flags{true};
  bool changed = false;
  UiRig rig(ImVec2(600, 400));
  // The body holds references to role and flags, so both have to outlive the frames drawn with it.
  rig.body = [&] { edge_types_section(role, flags, changed); };
  rig.frame();
  EXPECT_TRUE(painted_starting("12\u2009345 edges have no type; they are hidden while any type is off."));
  auto const none = role_of({"follows"}, 0);
  rig.body = [&] { edge_types_section(none, flags, changed); };
  rig.frame();
  EXPECT_FALSE(painted_starting("0 edges"));
}

TEST(FilterSections, ManyTypesScrollInsideTheCapAndDrawOnlyVisibleRows) {
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("t" + std::to_string(i));
  auto const role = role_of(names);
  std::vector<bool> flags(names.size(), true);
  bool changed = false;
  UiRig rig(ImVec2(320, 700));
  float list_top = 0, below_list = 0;
  rig.body = [&] {
    // The toolkit's text capture turns list clipping off; the panels run
    // without it.
    if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
    edge_types_section(role, flags, changed);
    below_list = ImGui::GetCursorScreenPos().y;
  };
  // ImGui works out a window's content size from what the previous frame laid out, so the child's
  // ContentSize checked below needs a second frame.
  rig.frame();
  rig.frame();
  std::size_t rows = 0;
  float first = 1e9f, last = -1e9f;
  // Only type rows both start with t and carry a count in brackets; the heading and the buttons
  // are passed over.
  for (auto const& t : painted_kit_texts())
    if (t.text.starts_with("t") && t.text.find("  (") != std::string::npos) {
      ++rows;
      first = std::min(first, t.rect.Min.y);
      last = std::max(last, t.rect.Max.y);
    }
  list_top = first;
  // 260 / 24 is about 10.8, so at least ten rows fit. The upper bound leaves room for partly shown
  // rows but fails if the list is drawn without clipping.
  EXPECT_GE(rows, 10u);
  EXPECT_LE(rows, 13u) << "only the rows in view";
  EXPECT_LE(last - list_top, 260.0f + 2 * 24.0f) << "one partly shown row at each end at most";
  // Measures from the first visible row to where the next widget would go, so the section must
  // take up the capped height and not the 240000 points of its rows.
  EXPECT_LE(below_list - list_top, 260.0f + 24.0f);
  ImGuiWindow* child = nullptr;
  // ImGui builds a child window's name from its parent's name and an id, so the child is looked up
  // by a part of its name.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(w->Name).find("edge_types") != std::string_view::npos) child = w;
  ASSERT_TRUE(child);
  EXPECT_FLOAT_EQ(child->Size.y, 260.0f);
  // Scrolling has to cover the full 10000 rows although few are drawn. The tolerance is two rows.
  EXPECT_NEAR(child->ContentSize.y, 10000 * 24.0f, 48.0f);
}

}  // namespace
}  // namespace orbel::app::ui
