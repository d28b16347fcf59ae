/*
 * Draws the top bar and the About box in a test rig and checks the painted texts, colours and
 * rectangles. On each frame the rig runs a body lambda; for the bar it calls top_bar_left, which
 * fills drag with the rectangles of the bar's parts, and the tests read them by index beside the
 * recorded texts. A part's index depends on the state, because the toggles appear only with a
 * dataset and the search field comes last. State has to be set before rig.frame(), since the
 * checks see what the latest frame drew.
 */
#include "app/ui/bars/search_box.hpp"
#include "app/ui/bars/top_bar_contents.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/shell/desktop.hpp"
#include "app/ui/dialogs/about_box.hpp"
#include "app/kit/panel_flags.hpp"
#include "app/ui/ui_test_support.hpp"
#include "test_paths.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;

// Digits are grouped with a thin space (U+2009), and the parts are joined by a middle dot with two
// spaces on either side. Tests below look for such texts character by character, so a change of
// spacing breaks them as well. A count of zero is written out like any other.
TEST(TopBarText, SizeText) {
  EXPECT_EQ(dataset_size_text(1234, 5678, true), "1\u2009234 nodes  \u00b7  5\u2009678 edges  \u00b7  directed");
  EXPECT_EQ(dataset_size_text(0, 0, false), "0 nodes  \u00b7  0 edges  \u00b7  undirected");
}

// Fixture whose rig draws just the bar, 1580 x 36 points, from the window's cursor position. The
// checks take that to be x = 8, so the bar's right end is at 8 + 1580 = 1588.
class TopBar : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    rig.body = [this] {
      // Starting from an empty list keeps the sizes and indexes in the tests about one frame, even
      // after several frames have run.
      drag.clear();
      ImVec2 const at = ImGui::GetCursorScreenPos();
      top_bar_left(ImRect(at, ImVec2(at.x + 1580, at.y + 36)), state, drag);
    };
  }
  // Puts a dataset of three nodes and two edges into a new workspace with its own epoch. No scene
  // is built: the name, the counts and the toggles need only the dataset.
  void open() {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = bundle({{}, {}, {}}, {{0, 1}, {1, 2}});
    state.workspace = std::move(ws);
  }
  // The field is recognised by its fill colour, not by a text, so a new fill colour has to be
  // entered here too.
  bool search_field_shown() const { return test::colour_bounds(kit_hex(0xffffff0b, true)).has_value(); }

  AppState state{no_resources()};
  test::UiRig rig{ImVec2(1600, 60)};
  std::vector<ImRect> drag;
};

TEST_F(TopBar, WithoutADatasetInTheWorkbench) {
  rig.frame();
  EXPECT_TRUE(painted("Orbel"));
  EXPECT_EQ(painted("Orbel")->family, FontFamily::Medium);
  EXPECT_TRUE(painted("Workbench"));
  EXPECT_TRUE(painted("Render"));
  EXPECT_FALSE(painted("/"));
  EXPECT_TRUE(search_field_shown());
  // Looks inside the texts, because painted() matches a whole text and would miss counts with
  // unexpected numbers.
  for (auto const& t : painted_kit_texts()) EXPECT_EQ(t.text.find(" nodes"), std::string::npos) << t.text;
  // Without toggles the search field is drag[2]; with a dataset the toggles take that place and
  // the field moves to drag[3].
  ASSERT_EQ(drag.size(), 3u) << "switch, menus, search field";
  EXPECT_FLOAT_EQ(drag[0].GetWidth(), kModeSwitchWidth);
  EXPECT_FLOAT_EQ(drag[0].GetHeight(), kModeSwitchHeight);
  EXPECT_LT(drag[0].Max.x, drag[1].Min.x) << "the menus right of the switch";
  EXPECT_FLOAT_EQ(drag[2].GetWidth(), 260.0f);
}

TEST_F(TopBar, WithADatasetInBothWorkspaces) {
  open();
  rig.frame();
  auto const slash = painted("/");
  ASSERT_TRUE(slash);
  EXPECT_EQ(slash->colour, theme::kHint);
  auto const name = painted("views");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->colour, theme::kDim);
  auto const counts = painted("3 nodes  \u00b7  2 edges  \u00b7  directed");
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->colour, theme::kHint);
  ASSERT_EQ(drag.size(), 4u) << "switch, menus, toggles, search field";
  ImRect const toggles = drag[2], search = drag[3];
  EXPECT_NEAR(toggles.Max.x, 8.0f + 1580.0f, 0.01f) << "the toggles end the bar";
  // Three buttons of 22 points and two gaps of 2 make 70, so the toggles start at 1588 - 70 =
  // 1518. The search field then ends at 1506, and with its 260 points it begins at 1246, which
  // puts the end of the counts at 1234.
  EXPECT_NEAR(toggles.GetWidth(), 3 * 22 + 2 * 2, 0.01f);
  EXPECT_NEAR(toggles.Min.x - search.Max.x, 12.0f, 0.01f);
  EXPECT_NEAR(search.Min.x - counts->rect.Max.x, 12.0f, 0.6f);

  // Rig and workspace stay as they are, so whatever differs in the next frame comes from the mode
  // alone.
  state.render_mode = true;
  rig.frame();
  ASSERT_EQ(drag.size(), 2u) << "the switch and the menus only: no search field, no toggles";
  auto const right = painted("3 nodes  \u00b7  2 edges  \u00b7  directed");
  ASSERT_TRUE(right);
  EXPECT_NEAR(right->rect.Max.x, 8.0f + 1580.0f, 0.6f) << "the counts alone at the right end";
  state.render_mode = false;
}

// On a narrow bar (a window about 1024 points wide with a long name) the
// counts would reach the menus: the bar keeps only whether the graph is
// directed, clear of the menus, and drops even that where it would not fit.
TEST_F(TopBar, CountsGiveWayToTheMenusOnANarrowBar) {
  open();
  // At 1040 the right-hand group begins at 1040 - 342 = 698. Less a gap of 12 on both sides, the
  // text has 608 to 686, or 78 points: too few for the counts, enough for "directed". At 900 the
  // group would begin at 558, left of the menus' end at 596, so neither text fits.
  struct Case {
    float width;
    bool counts, kind;
  };
  // The menus end 596 points in; the search field and toggles take 342 at the right.
  for (Case const& c : {Case{1580, true, false}, Case{1040, false, true}, Case{900, false, false}}) {
    rig.body = [this, w = c.width] {
      drag.clear();
      ImVec2 const at = ImGui::GetCursorScreenPos();
      top_bar_left(ImRect(at, ImVec2(at.x + w, at.y + 36)), state, drag);
    };
    rig.frame();
    ASSERT_GE(drag.size(), 2u);
    ImRect const menus = drag[1];
    auto const counts = painted("3 nodes  \u00b7  2 edges  \u00b7  directed");
    // A whole-text match does not find "directed" inside the full counts, which is what lets the
    // two flags of a case be told apart.
    auto const kind = painted("directed");
    EXPECT_EQ(counts.has_value(), c.counts) << c.width;
    EXPECT_EQ(kind.has_value(), c.kind) << c.width;
    for (auto const& shown : {counts, kind}) {
      if (shown) {
        // The text keeps a gap of 12 points from the menus, with 0.6 allowed as tolerance.
        EXPECT_GE(shown->rect.Min.x, menus.Max.x + 12.0f - 0.6f) << c.width;
      }
    }
  }
}

// In a small window (800 x 600 and below) the search field never reaches over
// the menus: the dataset's name gives way first (cut with "…"), then the
// field narrows, and in the narrowest bar it is left out.
TEST_F(TopBar, TheSearchFieldAndTheNameGiveWayToTheMenusInASmallWindow) {
  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.dataset = bundle({{}, {}, {}}, {{0, 1}, {1, 2}});
  state.workspace = std::move(ws);
  for (float const width : {1580.0f, 1024.0f, 800.0f, 680.0f}) {
    SCOPED_TRACE(width);
    rig.body = [this, width] {
      drag.clear();
      ImVec2 const at = ImGui::GetCursorScreenPos();
      top_bar_left(ImRect(at, ImVec2(at.x + width, at.y + 36)), state, drag);
    };
    rig.frame();
    ASSERT_GE(drag.size(), 3u) << "switch, menus, toggles";
    ImRect const menus = drag[1], toggles = drag[2];
    EXPECT_LE(menus.Max.x, toggles.Min.x);
    // The fourth rectangle exists only when the search field was drawn, so its absence is how a
    // left-out field shows up.
    if (drag.size() == 4) {
      ImRect const search = drag[3];
      EXPECT_GE(search.Min.x, menus.Max.x + 12.0f - 0.6f) << "the search field reaches over the menus";
      EXPECT_LE(search.Max.x, toggles.Min.x);
      EXPECT_GE(search.GetWidth(), kSearchBoxLeastWidth);
    } else {
      // Of the four widths only 680 may lose the field; at 800 it has to be there, at least
      // kSearchBoxLeastWidth wide.
      EXPECT_LT(width, 700.0f) << "the field was left out of a bar with room for it";
    }
    // A name cut with "…" no longer equals "views", so this applies only while the name is whole.
    // It stands left of the mode switch, drag[0].
    if (auto const name = painted("views")) {
      EXPECT_LE(name->rect.Max.x, drag[0].Min.x);
    }
  }
}

TEST_F(TopBar, PanelTogglesFollowTheViewCommands) {
  open();
  set_panel_flag("inspector", false);
  std::string logged;
  rig.body = [this, &logged] {
    drag.clear();
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // The tooltip is read from the text logged while the bar is drawn. The string is replaced on
    // every frame, so it tells only what the latest frame showed.
    logged = test::logged_while([&] { top_bar_left(ImRect(at, ImVec2(at.x + 1580, at.y + 36)), state, drag); });
  };
  rig.frame();
  ImRect const toggles = drag[2];
  // The inspector's button is the last one, its centre half of 22 points in from the right end.
  // The centres of the other two lie 22 + 2 = 24 points further left each, hence the 24 and 48
  // below.
  ImVec2 const inspector(toggles.Max.x - 11, toggles.GetCenter().y);
  auto filled = [&] {
    return test::colour_bounds(kit_hex(0xffffff1a, true), ImRect(inspector.x - 11, 0, inspector.x + 11, 60));
  };
  // Parks the pointer below the bar, so that no hover effect can pass for the fill of a shown
  // panel.
  rig.gui.move(ImVec2(5, 55));
  rig.frame();
  EXPECT_FALSE(filled()) << "grey while hidden";
  rig.hover(inspector);
  EXPECT_NE(logged.find("Show inspector"), std::string::npos) << logged;
  rig.click(inspector);
  EXPECT_TRUE(panel_shown("inspector"));
  rig.hover(inspector);
  EXPECT_NE(logged.find("Hide inspector"), std::string::npos) << logged;
  rig.hover(ImVec2(inspector.x - 24, inspector.y));
  // The test sets only the inspector's flag, so the expected words for the other two panels follow
  // their current flags.
  EXPECT_NE(logged.find(panel_shown("table") ? "Hide bottom panel" : "Show bottom panel"), std::string::npos);
  rig.hover(ImVec2(inspector.x - 48, inspector.y));
  EXPECT_NE(logged.find(panel_shown("controls") ? "Hide controls" : "Show controls"), std::string::npos);
}

TEST(AboutBox, LinesLinkAndAcknowledgements) {
  EXPECT_EQ(address_without_scheme("https://orbel.example.org"), "orbel.example.org");
  EXPECT_EQ(address_without_scheme("http://a.b/c"), "a.b/c");
  EXPECT_EQ(address_without_scheme("a.b"), "a.b");

  // 336 points less 8 on each side leave 320, so the centre line checked below is 8 + 160 = 168.
  test::UiRig rig(ImVec2(336, 260));
  std::vector<std::string> opened;
  std::optional<std::filesystem::path> ack, readme;
  // Both paths are captured by reference, so assigning them later changes the next frame without a
  // new body.
  rig.body = [&] { about_box(ack, [&](std::string const& t) { opened.push_back(t); }, readme); };
  rig.frame();
  std::vector<std::string> texts;
  for (auto const& t : painted_kit_texts()) texts.push_back(t.text);
  // A build without a product page shows no link for it.
  std::string const link(address_without_scheme(product_page_address()));
  // The list is compared whole and in order. The version line is spelled out, so it has to change
  // with the version or build number the box prints.
  std::vector<std::string> lines{"Orbel", "Version 1.4.0 (build 107)", std::string(maker_notice())};
  if (!link.empty()) lines.push_back(link);
  EXPECT_EQ(texts, lines) << "without the pages beside the program the box ends with the notice or the link";
  for (auto const& t : painted_kit_texts())
    EXPECT_NEAR(t.rect.GetCenter().x, 8.0f + 160.0f, 1.0f) << t.text << " is centred";
  if (!link.empty()) {
    rig.click(painted(link)->rect.GetCenter());
    // The link is painted without its scheme, but the click hands over the full address.
    EXPECT_EQ(opened, std::vector<std::string>{std::string(product_page_address())});
    // Emptied so that the comparison at the end holds just the two page clicks.
    opened.clear();
  }

  readme = std::filesystem::path("/opt/orbel/share/orbel/README.md");
  ack = std::filesystem::path("/opt/orbel/share/orbel/acknowledgements.html");
  rig.frame();
  auto const read_me = painted("Read me");
  auto const button = painted("Acknowledgements (third-party licences)");
  ASSERT_TRUE(read_me && button);
  EXPECT_GT(button->rect.Min.y, read_me->rect.Max.y);
  rig.click(read_me->rect.GetCenter());
  rig.click(button->rect.GetCenter());
  EXPECT_EQ(opened, (std::vector<std::string>{"/opt/orbel/share/orbel/README.md",
                                              "/opt/orbel/share/orbel/acknowledgements.html"}));
}

// The pages the About box opens are found beside the built program, as the
// installed program finds them in share/orbel.
TEST(AboutBox, PagesShipBesideTheProgram) {
  std::filesystem::path const program(ORBEL_APP_BIN);
  auto const ack = find_resource("Acknowledgements.html", program);
  ASSERT_TRUE(ack) << "no Acknowledgements.html beside " << program;
  std::ifstream in(*ack);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string const page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::string_view named : {"Dear ImGui", "SDL2", "FreeType", "libepoxy", "oneTBB", "Geist", "SIL Open Font License"})
    EXPECT_NE(page.find(named), std::string::npos) << named;
  EXPECT_TRUE(find_resource("README.md", program));
}

}  // namespace
}  // namespace orbel::app::ui
