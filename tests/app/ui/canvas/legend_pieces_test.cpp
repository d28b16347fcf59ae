/*
 * Tests the parts the legend card is built from: the header with its information text and collapse
 * button, and the rows of categories. The rig's body reads its inputs again each frame, so a
 * change takes effect at the next one. Results come back as painted texts, as hover text captured
 * in a log, and as script commands. The log holds the latest frame's text, while the commands add
 * up over a whole test.
 */
#include "app/ui/canvas/legend_pieces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/widgets.hpp"
#include "app/ui/ui_test_support.hpp"
#include "script/formatter.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

TEST(LegendHeader, InformationText) {
  std::vector<std::string> const lines{"colour: degree (quantile)", "5 classes"};
  LegendHeaderInputs in{true, "degree", lines, 1234567, 1000, "mean of members"};
  EXPECT_EQ(legend_info_text(in),
            "colour: degree (quantile)\n5 classes\npopulation: all 1\u2009234\u2009567 nodes; null or undefined: "
            "1\u2009000 (grey)\noverview: mean of members\noverview density: brighter = more nodes per area, "
            "relative to the view");
  // An empty rule and an empty list drop their lines completely, leaving no blank line or bare
  // label.
  in.overview_rule = "";
  in.description_lines = {};
  EXPECT_EQ(legend_info_text(in),
            "population: all 1\u2009234\u2009567 nodes; null or undefined: 1\u2009000 (grey)\noverview density: "
            "brighter = more nodes per area, relative to the view");
}

TEST(LegendHeader, TitleCollapseAndHover) {
  UiRig rig(ImVec2(300, 80));
  kit_memory().Clear();
  LegendHeaderInputs in{true, "degree", {}, 10, 0, ""};
  ImRect row;
  std::string logged;
  rig.body = [&] {
    ImVec2 const at = ImGui::GetCursorScreenPos();
    row = ImRect(at, ImVec2(at.x + 280, at.y + 24));
    logged = test::logged_while([&] { legend_header(row, in); });
  };
  rig.frame();
  auto const title = painted("degree");
  ASSERT_TRUE(title) << "the label as the field label gives it, not re-cased";
  EXPECT_EQ(title->family, FontFamily::Medium);
  rig.hover(title->rect.GetCenter());
  EXPECT_NE(logged.find("degree"), std::string::npos) << "the title's hover text is the label as it is";

  // The rightmost button collapses, then expands again.
  EXPECT_TRUE(legend_expanded());
  // The header buttons are 22 points wide with 2 between them: the collapse button's centre is 11
  // from the right edge, the information button's 22 + 2 + 11 = 35.
  ImVec2 const collapse(row.Max.x - 11, row.GetCenter().y);
  rig.hover(collapse);
  EXPECT_NE(logged.find("Collapse"), std::string::npos);
  rig.click(collapse);
  EXPECT_FALSE(legend_expanded());
  rig.hover(collapse);
  EXPECT_NE(logged.find("Expand"), std::string::npos);
  rig.click(collapse);
  EXPECT_TRUE(legend_expanded());

  // The information button left of it.
  rig.hover(ImVec2(row.Max.x - 22 - 2 - 11, row.GetCenter().y));
  EXPECT_NE(logged.find("overview density: brighter"), std::string::npos);

  in.has_mapping = false;
  rig.frame();
  EXPECT_TRUE(painted("Marks"));
  EXPECT_FALSE(painted("degree"));
}

// Owns the inputs and outputs of legend_category_rows. The body captures this, so the object must
// stay where it was built: a copy would go on drawing from the original's members. codes runs
// parallel to categories and may be shorter; max_count and total stay 0 unless a test sets them.
struct CategoryRig {
  UiRig rig{ImVec2(300, 300)};
  std::vector<LegendCategory> categories;
  std::vector<std::optional<std::uint32_t>> codes;
  std::map<std::string, render::Rgb> overrides;
  std::vector<script::ScriptCommand> actions;
  std::string logged;
  std::uint64_t max_count = 0, total = 0;
  CategoryRig() {
    kit_memory().Clear();
    rig.body = [this] {
      logged = test::logged_while(
          [&] { legend_category_rows(categories, codes, overrides, max_count, total, actions); });
    };
  }
};

// Two ways to lack a code are covered, an empty entry for Paris and no entry for Oslo; both must
// make the swatch inert.
TEST(LegendCategoryRows, EditabilityByCodeAndOverride) {
  CategoryRig r;
  r.categories = {{"New York", {1, 0, 0}, 0}, {"Paris", {0, 1, 0}, 0}, {"Lima", {0, 0, 1}, 0}, {"Oslo", {1, 1, 0}, 0}};
  r.codes = {1, std::nullopt, 3};  // Oslo lies past the end of the codes
  r.overrides = {{"Lima", {0, 0, 1}}};
  r.rig.frame();
  for (char const* name : {"New York", "Paris", "Lima", "Oslo"}) EXPECT_TRUE(painted(name)) << name;
  // 0 nodes everywhere: empty bars, shares of 0.0%.
  auto const ny = painted("New York");
  // With a total of 0 the share would be 0 / 0, so the text must show 0.0% instead.
  r.rig.hover(ny->rect.GetCenter());
  EXPECT_NE(r.logged.find("New York: 0 nodes (0.0%)"), std::string::npos) << r.logged;

  // A swatch opens the colour popup only on rows with a code.
  auto swatch_of = [&](char const* name) {
    auto const t = painted(name);
    return ImVec2(t->rect.Min.x - 8.0f - 6.0f, t->rect.GetCenter().y);
  };
  // Reads the open flag straight from the kit's memory. New York is row 0 with code 1, and its
  // flag is looked up under 1.
  auto open = [](std::uint64_t row_id) { return kit_memory().GetBool(kit_id("legend-row", row_id), false); };
  r.rig.click(swatch_of("New York"));
  EXPECT_TRUE(open(1));
  r.rig.click(swatch_of("New York"));
  EXPECT_FALSE(open(1));
  for (char const* fixed : {"Paris", "Oslo"}) {
    r.rig.click(swatch_of(fixed));
    r.rig.frame();
    EXPECT_FALSE(ImGui::FindWindowByName("##kit-swatch-popup") != nullptr &&
                 ImGui::FindWindowByName("##kit-swatch-popup")->Active)
        << fixed;
    bool any_open = false;
    // Scans by prefix, since a popup's window name may carry more text after this part.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      any_open = any_open || (w->Active && std::string(w->Name).starts_with("##kit-swatch-popup"));
    EXPECT_FALSE(any_open) << fixed << " has no code: not recolourable";
  }

  // A picked colour becomes a category-color command with lower-case hex;
  // the palette colour back is the command without a colour.
  r.rig.click(swatch_of("New York"));
  r.rig.frame();
  ImVec2 target;
  for (auto const& t : painted_kit_texts())
    if (t.text == "Highlight") target = ImVec2(t.rect.Min.x + 26 + 10, t.rect.Max.y + 6 + 10);
  r.rig.click(target);
  ASSERT_EQ(r.actions.size(), 1u);
  // A name with a space is quoted in the command, whereas Lima below is not.
  EXPECT_EQ(script::format_script_command(r.actions[0]), "category-color \"New York\" #ffb020");
  EXPECT_TRUE(painted("Use the palette colour") == std::nullopt) << "New York has no override";

  r.rig.click(swatch_of("New York"));  // closes New York's popup
  // Lima carries an override, which is what makes its popup offer the way back that New York's
  // lacked.
  r.rig.click(swatch_of("Lima"));
  r.rig.frame();
  auto const reset = painted("Use the palette colour");
  ASSERT_TRUE(reset);
  r.rig.click(reset->rect.GetCenter());
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(script::format_script_command(r.actions[1]), "category-color Lima auto");
}

// While a row's colour popup is up, no row of the legend shows its hover
// text (it follows the pointer and would cover the popup): neither a row
// drawn before the open one nor the open one itself. Closed, they are back.
TEST(LegendCategoryRows, NoRowHoverTextWhileAColourPopupIsUp) {
  CategoryRig r;
  r.categories = {{"New York", {1, 0, 0}, 5}, {"Paris", {0, 1, 0}, 3}, {"Lima", {0, 0, 1}, 2}};
  r.codes = {1, 2, 3};
  r.max_count = 5;
  r.total = 10;
  r.rig.frame();
  auto swatch_of = [&](char const* name) {
    auto const t = painted(name);
    return ImVec2(t->rect.Min.x - 8.0f - 6.0f, t->rect.GetCenter().y);
  };
  struct Hover {
    char const* row;
    char const* text;
  };
  // The shares come from the total of 10: 5 / 10 is 50.0% and 2 / 10 is 20.0%. New York is drawn
  // before Lima, whose popup opens below, so both positions named above are covered.
  Hover const hovers[] = {{"New York", "New York: 5 nodes (50.0%)"}, {"Lima", "Lima: 2 nodes (20.0%)"}};
  for (auto const& h : hovers) {
    r.rig.hover(painted(h.row)->rect.GetCenter());
    EXPECT_NE(r.logged.find(h.text), std::string::npos) << "closed: " << r.logged;
  }
  r.rig.click(swatch_of("Lima"));
  r.rig.frame();
  ASSERT_TRUE(painted("Highlight")) << "Lima's popup is open";
  for (auto const& h : hovers) {
    r.rig.hover(painted(h.row)->rect.GetCenter());
    r.rig.frame();
    // Checked again after the pointer has moved: had the popup closed, the missing hover text
    // would prove nothing.
    ASSERT_TRUE(painted("Highlight"));
    EXPECT_EQ(r.logged.find(h.text), std::string::npos) << "open, over " << h.row << ": " << r.logged;
    EXPECT_EQ(r.logged.find("pick a colour"), std::string::npos) << r.logged;
  }
  r.rig.click(swatch_of("Lima"));  // closes it
  r.rig.frame();
  ASSERT_FALSE(painted("Highlight"));
  r.rig.hover(painted("New York")->rect.GetCenter());
  EXPECT_NE(r.logged.find("New York: 5 nodes (50.0%)"), std::string::npos) << r.logged;
}

TEST(LegendCategoryRows, SharesAndOnlyTheRowsInView) {
  CategoryRig r;
  for (std::uint32_t i = 0; i < 10'000; ++i) {
    r.categories.push_back({"c" + std::to_string(i), {0.5f, 0.5f, 0.5f}, i == 0 ? 3u : 1u});
    r.codes.emplace_back(i);
  }
  r.max_count = 3;
  // 3 nodes for the first category and 1 for each of the other 9,999.
  r.total = 10'002;
  r.rig.body = [&r] {
    ImGui::BeginChild("legend-rows", ImVec2(0, legend_rows_height(900)));
    // No text log here: logging turns the toolkit's list clipping off.
    if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
    legend_category_rows(r.categories, r.codes, r.overrides, r.max_count, r.total, r.actions);
    ImGui::EndChild();
  };
  r.rig.frame();
  int rows = 0;
  // Names begin with c and counts are digits, so a drawn row is counted once.
  for (auto const& t : painted_kit_texts()) rows += t.text.starts_with("c") ? 1 : 0;
  EXPECT_GT(rows, 5);
  EXPECT_LT(rows, 20) << "only the rows in view are drawn";

  CategoryRig small;
  small.categories = {{"a", {0, 0, 0}, 1}, {"b", {1, 1, 1}, 2}};
  small.max_count = 2;
  small.total = 3;
  small.rig.frame();
  // One node takes the singular, and 1 / 3 gives 33.3%.
  small.rig.hover(painted("a")->rect.GetCenter());
  EXPECT_NE(small.logged.find("a: 1 node (33.3%)"), std::string::npos) << small.logged;
  // The height is capped: 2160 gives 260 here, the same as a canvas of 1000 in the card's own
  // test.
  EXPECT_FLOAT_EQ(legend_rows_height(200), 110.0f);
  EXPECT_FLOAT_EQ(legend_rows_height(500), 160.0f);
  EXPECT_FLOAT_EQ(legend_rows_height(2160), 260.0f);
}

}  // namespace
}  // namespace orbel::app::ui
