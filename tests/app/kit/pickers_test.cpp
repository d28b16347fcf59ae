/*
 * Checks the keyed and column drop-downs and the palette picker by driving them in a UiRig.
 * ComboDriver opens a drop-down, works out its selected rows from the vertices of the popup and
 * clicks entries by row number. The palette picker has no popup, so its tests find rows by sorting
 * the painted names from top to bottom. Selection, stored value and reported change are checked
 * separately, because the pickers differ in whether choosing the current entry again counts as a
 * change.
 */
#include "app/kit/pickers.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/kit/palette_ramp.hpp"
#include "app/ui/ui_test_support.hpp"
#include "render/palette.hpp"

namespace orbel::app::ui {
namespace {

using test::UiRig;

// Drives one drop-down drawn in a 300-point harness window: reads its closed
// text, opens it, reads its entries and clicks one of them.
class ComboDriver {
 public:
  // The body captures this, so a driver must stay at the address where it was built. Changes are
  // or-ed over frames, since one click spans several; the combo's rectangle is taken only while no
  // popup is open.
  explicit ComboDriver(std::function<bool()> draw) : draw_(std::move(draw)) {
    rig_.body = [this] {
      bool const changed = draw_();
      changed_ = changed_ || changed;
      if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        combo_ = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
  }

  std::string closed_text() {
    rig_.frame();
    return rig_.gui.painted_texts();
  }
  ImRect combo_rect() {
    rig_.frame();
    return combo_;
  }
  // Opens the drop-down; its popup window (or nullptr).
  ImGuiWindow* open() {
    // An open popup is returned as it is, because clicking the combo again would close it. This
    // lets a test call open(), look at the rows and then call click_entry().
    if (ImGuiWindow* shown = popup()) return shown;
    rig_.frame();
    rig_.click(combo_.GetCenter());
    rig_.frame();  // a popup is placed in the frame after it first appears
    return popup();
  }
  // The rows of the open popup drawn with the selected fill (one filled
  // rectangle, four vertices in a row, per selected entry).
  std::vector<int> selected_rows(ImGuiWindow const* popup) const {
    // Selected entries are recognised by this colour alone, so it has to be read from the same
    // style the popup was drawn with.
    ImU32 const fill = ImGui::GetColorU32(ImGuiCol_Header);
    auto const& v = popup->DrawList->VtxBuffer;
    std::set<int> rows;
    for (int i = 0; i + 3 < v.Size; ++i) {
      if (v[i].col != fill) continue;
      // Vertices i and i + 2 are opposite corners of the rectangle, so their mean height is the
      // middle of the row.
      float const mid = (v[i].pos.y + v[i + 2].pos.y) * 0.5f;
      // Undoes the placement used for clicking. With a font of 12 and a line of 16, a middle 38
      // below the start gives (38 - 6) / 16 = 2; rounding absorbs small differences in the fill's
      // extent.
      float const row = (mid - popup->DC.CursorStartPos.y - ImGui::GetFontSize() * 0.5f) / line();
      rows.insert(static_cast<int>(std::lround(row)));
      // With the loop's own increment this steps over the four vertices of the rectangle just
      // counted.
      i += 3;
    }
    return {rows.begin(), rows.end()};
  }
  // Opens the drop-down, clicks entry i and reports whether any frame
  // reported a change.
  bool click_entry(int i) {
    ImGuiWindow* popup = open();
    EXPECT_NE(popup, nullptr);
    if (popup == nullptr) return false;
    // Cleared after opening, so that the result covers the click on the entry and nothing before
    // it.
    changed_ = false;
    ImVec2 const at(popup->DC.CursorStartPos.x + 4.0f,
                    popup->DC.CursorStartPos.y + static_cast<float>(i) * line() + ImGui::GetFontSize() * 0.5f);
    rig_.click(at);
    // One more frame with the pointer outside picks up a late change and lets the popup go away.
    rig_.gui.move(ImVec2(-100, -100));
    rig_.frame();
    return changed_;
  }

 private:
  static ImGuiWindow* popup() {
    ImGuiWindow* window = ImGui::FindWindowByName("##Combo_00");
    // The toolkit keeps a window's record after it closes, so being found by name is not enough;
    // Active tells whether it is shown.
    return window != nullptr && window->Active ? window : nullptr;
  }
  static float line() { return ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y; }

  UiRig rig_;
  std::function<bool()> draw_;
  ImRect combo_;
  bool changed_ = false;
};

// "age" appears under kinds 1 and 2, so a match on the name alone would pick the wrong entry.
// Kinds 0 and 3 have no names.
std::vector<KeyedChoice> const kChoices{
    {"None", {0, ""}},
    {"property: age", {1, "age"}},
    {"analysis: age", {2, "age"}},
    {"property: size", {1, "size"}},
    {"In-degree", {3, ""}},
};

TEST(KeyedChoiceCombo, ShowsTheMatchingLabelOrAQuestionMark) {
  struct Case {
    char const* what;
    ChoiceKey current;
    char const* shown;
    std::vector<int> selected;
  };
  // The selected rows are positions in kChoices. {3, "stale"} still matches row 4 because that
  // kind's entry has no name, whereas {1, "weight"} matches nothing and shows the question mark.
  Case const cases[] = {
      {"kind 1 by name", {1, "size"}, "property: size", {3}},
      {"kind 2 is not kind 1 of the same name", {2, "age"}, "analysis: age", {2}},
      {"other kinds ignore the name", {3, "stale"}, "In-degree", {4}},
      {"no such name", {1, "weight"}, "?", {}},
      {"no such kind", {7, ""}, "?", {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    ChoiceKey current = c.current;
    ComboDriver d([&] { return keyed_choice_combo("color-src", kChoices, current); });
    EXPECT_NE(d.closed_text().find(c.shown), std::string::npos);
    ImGuiWindow* popup = d.open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(d.selected_rows(popup), c.selected);
    EXPECT_EQ(current, c.current) << "opening changes nothing";
  }
}

// Every click stores the clicked key and reports a change, also for the
// current choice.
TEST(KeyedChoiceCombo, ClickingStoresACopyOfTheKey) {
  struct Case {
    char const* what;
    ChoiceKey start;
    int click;
    ChoiceKey after;
  };
  // Choosing row 4 from {3, "stale"} keeps the kind but must empty the name, which shows that the
  // whole key is stored.
  Case const cases[] = {
      {"another name of the same kind", {1, "age"}, 3, {1, "size"}},
      {"the same name of the other kind", {1, "age"}, 2, {2, "age"}},
      {"from no match", {1, "weight"}, 0, {0, ""}},
      {"a nameless kind drops the stale name", {3, "stale"}, 4, {3, ""}},
      {"the current choice is stored again", {1, "age"}, 1, {1, "age"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    ChoiceKey current = c.start;
    ComboDriver d([&] { return keyed_choice_combo("color-src", kChoices, current); });
    EXPECT_TRUE(d.click_entry(c.click));
    EXPECT_EQ(current.kind, c.after.kind);
    EXPECT_EQ(current.name, c.after.name);
  }
}

TEST(KeyedChoiceCombo, TakesTheWholeWidth) {
  ChoiceKey current{0, ""};
  ComboDriver d([&] { return keyed_choice_combo("color-src", kChoices, current); });
  ImRect const r = d.combo_rect();
  EXPECT_FLOAT_EQ(r.Min.x, 8.0f);
  EXPECT_FLOAT_EQ(r.Max.x, 300.0f - 8.0f);
}

TEST(ColumnChoiceCombo, EntriesSelectionAndChanges) {
  std::vector<std::string> const columns{"id", "name", "weight"};
  struct Case {
    char const* what;
    bool allow_none;
    std::string start;
    char const* shown;
    std::vector<int> selected;
    int click;
    std::string after;
    bool changed;
  };
  // When none is allowed it takes row 0 and the columns move down by one, so "weight" is row 3
  // instead of 2. An empty name shows the dash in either mode, but selects a row only if the dash
  // is offered. Choosing the current entry again is no change here, unlike in the keyed drop-down.
  Case const cases[] = {
      {"none offered first", true, "", "\u2014", {0}, 2, "name", true},
      {"none chosen", true, "weight", "weight", {3}, 0, "", true},
      {"none chosen again", true, "", "\u2014", {0}, 0, "", false},
      {"same column", true, "name", "name", {2}, 2, "name", false},
      {"no none entry", false, "", "\u2014", {}, 0, "id", true},
      {"no none entry, last column", false, "id", "id", {0}, 2, "weight", true},
      {"a name not offered is still shown", false, "gone", "gone", {}, 1, "name", true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string current = c.start;
    ComboDriver d([&] { return column_choice_combo("lbl", columns, current, c.allow_none); });
    EXPECT_NE(d.closed_text().find(c.shown), std::string::npos);
    ImGuiWindow* popup = d.open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(d.selected_rows(popup), c.selected);
    // The popup is still open from the check above, so this clicks in it directly.
    EXPECT_EQ(d.click_entry(c.click), c.changed);
    EXPECT_EQ(current, c.after);
  }
}

TEST(ColumnChoiceCombo, TakesRecordsWithAName) {
  struct Column {
    std::string name;
    bool include = true;
  };
  // The column drop-down also takes records, reading their name member; the stored value is that
  // name.
  std::vector<Column> const columns{{"src"}, {"dst"}};
  std::string current = "src";
  ComboDriver d([&] { return column_choice_combo("dst", std::span<Column const>(columns), current, false); });
  EXPECT_TRUE(d.click_entry(1));
  EXPECT_EQ(current, "dst");
}

TEST(Pickers, PopupsAreCappedAt360Points) {
  // A hundred entries are far taller than the limit, so the long popups must end at exactly the
  // maximum height.
  std::vector<KeyedChoice> many;
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names.push_back("column " + std::to_string(i));
    many.push_back({names.back(), {1, names.back()}});
  }
  ChoiceKey key{1, "column 0"};
  std::string name = "column 0";
  std::vector<std::string> const few{"a", "b"};
  struct Case {
    char const* what;
    std::function<bool()> draw;
    bool capped;
  };
  Case const cases[] = {
      {"keyed, long", [&] { return keyed_choice_combo("k", many, key); }, true},
      {"column, long", [&] { return column_choice_combo("c", names, name, true); }, true},
      {"column, short", [&] { return column_choice_combo("c", few, name, true); }, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    ComboDriver d(c.draw);
    ImGuiWindow* popup = d.open();
    ASSERT_NE(popup, nullptr);
    if (c.capped) {
      EXPECT_FLOAT_EQ(popup->Size.y, kPickerPopupMaxHeight);
    } else {
      // Two columns and the dash make three rows, so the limit must not act as a fixed height.
      EXPECT_LT(popup->Size.y, 100.0f) << "a short list is only as tall as its entries";
    }
  }
}

// The rows of the palette picker from the names it painted, top to bottom.
std::vector<PaintedText> palette_names() {
  std::vector<PaintedText> out;
  for (auto const& t : painted_kit_texts()) out.push_back(t);
  // Sorting by the top edge makes an index a row number, whatever order the texts were painted in.
  std::ranges::sort(out, {}, [](PaintedText const& t) { return t.rect.Min.y; });
  return out;
}

TEST(PalettePickerRow, OffersEightPalettesInOrderWithTheCurrentOneSelected) {
  UiRig rig;
  render::Palette current = render::Palette::Ash;
  rig.body = [&] { palette_picker_row(current, false, 0); };
  rig.frame();
  std::vector<std::string> shown;
  for (auto const& t : palette_names()) {
    shown.push_back(t.text);
    EXPECT_EQ(t.colour, t.text == "ash" ? theme::kText : theme::kDim) << t.text;
  }
  // The order is fixed here because the other tests address rows by number: 0 is ember and 7 is
  // stellar.
  EXPECT_EQ(shown, (std::vector<std::string>{"ember", "ice", "ash", "viridis", "plasma", "magma", "inferno",
                                             "stellar"}));
  auto const fill = test::colour_bounds(test::white(20));
  ASSERT_TRUE(fill);
  float const ash_y = palette_names()[2].rect.GetCenter().y;
  EXPECT_LT(fill->Min.y, ash_y);
  EXPECT_GT(fill->Max.y, ash_y);
  // The bounds cover the vertices of that colour, so a second selected row would stretch them
  // beyond one row's height.
  EXPECT_LT(fill->GetHeight(), 25.0f) << "only the current row is selected";

  current = render::Palette::Categorical;
  rig.frame();
  EXPECT_FALSE(test::colour_bounds(test::white(20))) << "a palette not offered selects no row";
}

TEST(PalettePickerRow, ClickingAnotherPaletteChangesItAndTheCurrentOneNothing) {
  struct Case {
    char const* what;
    render::Palette start;
    int row;
    render::Palette after;
    bool changed;
  };
  Case const cases[] = {
      {"current row", render::Palette::Magma, 5, render::Palette::Magma, false},
      {"another row", render::Palette::Magma, 0, render::Palette::Ember, true},
      {"last row", render::Palette::Ember, 7, render::Palette::Stellar, true},
      {"from a palette not offered", render::Palette::Categorical, 3, render::Palette::Viridis, true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    UiRig rig;
    render::Palette current = c.start;
    bool changed = false;
    // Or-ed because the click takes several frames and the last one need not be the one that
    // reports the change.
    rig.body = [&] { changed = palette_picker_row(current, false, 0) || changed; };
    rig.frame();
    ImVec2 const at = palette_names()[static_cast<std::size_t>(c.row)].rect.GetCenter();
    // Drops anything reported while the rows were first laid out, so the check below sees the
    // click alone.
    changed = false;
    rig.click(at);
    EXPECT_EQ(current, c.after);
    EXPECT_EQ(changed, c.changed);
  }
}

TEST(PalettePickerRow, PassesTheRampSettingsToEveryRow) {
  auto const ramp = render::build_palette_ramp(render::Palette::Ember);
  // Turns a ramp entry into the colour format of the vertices, so that the two can be compared
  // exactly.
  auto colour = [&](std::size_t e) {
    return kit_rgba(channel_byte(ramp[e][0]), channel_byte(ramp[e][1]), channel_byte(ramp[e][2]));
  };
  // The opaque colours painted on the Ember row's strip.
  auto strip_colours = [](bool classed, int classes) {
    UiRig rig;
    // Another palette is current, so the Ember row is measured without the selected look.
    render::Palette current = render::Palette::Viridis;
    rig.body = [&] { palette_picker_row(current, classed, classes); };
    rig.frame();
    PaintedText const ember = palette_names().front();
    float const cy = ember.rect.GetCenter().y;
    // The strip begins 56 right of the name's left edge, which leaves the name's own vertices out,
    // and reaches 12 above and below the row's middle.
    ImRect const strip(ember.rect.Min.x + 56.0f, cy - 12.0f, 300.0f, cy + 12.0f);
    std::set<ImU32> out;
    // Only fully opaque vertices count, which leaves out translucent fills and faded edges.
    for (auto const& v : test::frame_vertices())
      if (strip.Contains(v.pos) && (v.col >> IM_COL32_A_SHIFT) == 0xff) out.insert(v.col);
    return out;
  };
  // Comparing whole sets requires the five class colours and no other opaque colour, so a gradient
  // left under the classes would fail.
  std::set<ImU32> classes;
  for (int i = 0; i < 5; ++i) classes.insert(colour(palette_class_entry(i, 5, ramp.size())));
  EXPECT_EQ(strip_colours(true, 5), classes);
  // More than ten different colours cannot come from five classes, so the count alone tells a
  // gradient from a classed strip. A single class falls back to the gradient even with classed
  // set.
  EXPECT_GT(strip_colours(false, 5).size(), 10u) << "not classed: the gradient";
  EXPECT_GT(strip_colours(true, 1).size(), 10u) << "one class: the gradient";
}

}  // namespace
}  // namespace orbel::app::ui
