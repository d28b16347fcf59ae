/*
 * Exercises the kit's controls, painting helpers and shared memory in an ImGui context without
 * relying on screenshots. A test draws inside a harness frame, collects the vertices or texts that
 * the drawing added, and compares their colours, positions and counts with expected values. Input
 * set on the harness is seen by the frame that follows, so interactions are written as move,
 * press, frame, release, frame. Responses and vertex lists are overwritten on each frame and
 * describe the latest one. Extra frames appear where hover, focus, a popup or an animation needs
 * time to settle.
 */
#include "app/kit/widgets.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/kit/legend_row.hpp"
#include "app/kit/numbers.hpp"
#include "app/shell/panels.hpp"
#include "app/support/gui_harness.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app {
namespace {

using test::added_vertices;
using test::has_colour;
using test::in_window;
using test::Vertex;

// White at alpha 11, 17 and 23 out of 255, so the secondary button gets stronger from rest to
// hover to pressed.
ImU32 const kSecondary = kit_hex(0xffffff0b, true);
ImU32 const kSecondaryHover = kit_hex(0xffffff11, true);
ImU32 const kSecondaryPressed = kit_hex(0xffffff17, true);

TEST(KitButton, Widths) {
  test::GuiHarness gui;
  float empty = 0, compact = 0, with_icon = 0, fill = 0;
  gui.frame([&] {
    in_window([&] {
      empty = kit_button({}).rect.GetWidth();
      compact = kit_button({.text = "", .compact = true}).rect.GetWidth();
      with_icon = kit_button({.text = "Run", .icon = IconKind::Play}).rect.GetWidth();
      fill = kit_button({.text = "Wide", .fill_width = true}).rect.GetWidth();
    });
  });
  EXPECT_EQ(empty, 18.0f);
  EXPECT_EQ(compact, 16.0f);
  // The 18 of the empty button returns here as the fixed part of the width. The icon adds its own
  // 11 and a gap of 5, so this button is the text's width plus 34.
  gui.frame([&] { in_window([&] { EXPECT_FLOAT_EQ(with_icon, measure_text("Run", 12.0f).x + 11.0f + 5.0f + 18.0f); }); });
  EXPECT_GT(fill, 500.0f) << "takes the window's available width";
}

// The fill colour (first vertex of the widget) in each pointer state.
TEST(KitButton, LookPerState) {
  struct Case {
    ButtonStyle style;
    bool hover;
    bool press;
    bool disabled;
    ImU32 fill;
    char const* what;
  };
  Case const cases[] = {
      {ButtonStyle::Primary, false, false, false, kKitBright, "primary rest"},
      {ButtonStyle::Primary, true, false, false, kit_hex(0xffffff), "primary hover"},
      {ButtonStyle::Primary, true, true, false, kit_hex(0xffffff), "primary pressed keeps the hover fill"},
      {ButtonStyle::Secondary, false, false, false, kSecondary, "secondary rest"},
      {ButtonStyle::Secondary, true, false, false, kSecondaryHover, "secondary hover"},
      {ButtonStyle::Secondary, true, true, false, kSecondaryPressed, "secondary pressed wins over hover"},
      {ButtonStyle::Quiet, true, false, false, kit_hex(0xffffff0d, true), "quiet hover"},
  };
  // A new harness for each case keeps the hover and press of one case from reaching the next.
  for (auto const& c : cases) {
    test::GuiHarness gui;
    std::vector<Vertex> v;
    auto draw = [&] {
      gui.frame([&] {
        in_window([&] {
          ImGui::SetCursorScreenPos(ImVec2(100, 100));
          // Just the vertices added by the button are kept, so the window's own background cannot
          // satisfy the colour check.
          v = added_vertices([&] { kit_button({.text = "Go", .style = c.style}); });
        });
      });
    };
    gui.move(c.hover ? ImVec2(105, 105) : ImVec2(400, 300));
    draw();
    draw();  // hovering needs the window from the frame before
    // The press comes after the two hovering frames, because ImGui only lets an item take a press
    // while it is hovered. `v` then holds the second frame with the button down.
    if (c.press) {
      gui.press();
      draw();
      draw();
    }
    ASSERT_FALSE(v.empty()) << c.what;
    EXPECT_TRUE(has_colour(v, c.fill)) << c.what;
  }
}

TEST(KitButton, DisabledNeverHoversAndClippedPaintsNothing) {
  test::GuiHarness gui;
  // This point lies inside the button drawn at (100, 100), so an enabled button would show its
  // hover look here.
  gui.move(ImVec2(105, 105));
  std::vector<Vertex> disabled, clipped;
  Response hidden;
  for (int i = 0; i < 2; ++i)
    gui.frame([&] {
      in_window([&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        ImGui::BeginDisabled();
        disabled = added_vertices([&] { kit_button({.text = "Go"}); });
        ImGui::EndDisabled();
        ImGui::SetCursorScreenPos(ImVec2(100, 1000));  // below the 400-high window
        clipped = added_vertices([&] { hidden = kit_button({.text = "Go"}); });
      });
    });
  ASSERT_FALSE(disabled.empty());
  // The low 24 bits are the colour channels and the top byte is alpha. Masking alpha off means
  // that white faded by the disabled state would still be caught.
  for (auto const& x : disabled) EXPECT_NE(x.col & 0x00ffffffu, 0x00ffffffu) << "no hover look";
  EXPECT_TRUE(clipped.empty());
  EXPECT_FLOAT_EQ(hidden.rect.GetWidth(), measure_text("Go", 12.0f).x + 18.0f) << "still allocated";
}

TEST(KitFacade, SpaceOnFocusedButtonClicksOnce) {
  test::GuiHarness gui;
  ImGui::GetIO().KeyMap[ImGuiKey_Space] = 256 + ImGuiKey_Space;  // where the harness holds named keys
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  int clicks = 0;
  ImGuiID id = 0;
  auto frame = [&] {
    gui.frame([&] {
      in_window([&] {
        Response const r = kit_button({.text = "Go"});
        // The id is only known once the button has been drawn, so the first frame records it for
        // the focus call in the second.
        id = r.id;
        clicks += r.clicked ? 1 : 0;
      });
    });
  };
  frame();
  gui.frame([&] { in_window([&] { kit_button({.text = "Go"}); 
    // The focus is set inside the window because SetFocusID takes the current window. Clearing
    // NavDisableHighlight makes the focus visible; a hidden focus does not react to Space, as the
    // Tab test below relies on.
    ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
    GImGui->NavDisableHighlight = false;
  }); });
  // One key press is followed by three frames, so a control that fired again on a later frame
  // would bring the count above 1.
  gui.key(ImGuiKey_Space);
  frame();
  frame();
  frame();
  EXPECT_EQ(clicks, 1);
}

// Tab moves the keyboard focus from control to control, and Space or Return
// presses the focused one once; a mouse click moves the focus but leaves it
// hidden, so Space does not press that control again.
TEST(KitFacade, TabMovesFocusAndSpaceOrReturnPressesTheFocusedControl) {
  test::GuiHarness gui;
  for (ImGuiKey key : {ImGuiKey_Tab, ImGuiKey_Space, ImGuiKey_Enter, ImGuiKey_KeyPadEnter})
    ImGui::GetIO().KeyMap[key] = 256 + key;  // where the harness holds named keys
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  std::vector<int> clicks(3, 0);
  std::vector<bool> focused(3, false);
  bool toggled = false;
  ImRect one;
  auto frame = [&] {
    gui.frame([&] {
      in_window([&] {
        for (int i = 0; i < 3; ++i) {
          Response const r = i == 2 ? kit_toggle_switch(toggled) : kit_button({.text = i == 0 ? "One" : "Two"});
          clicks[i] += r.clicked ? 1 : 0;
          focused[i] = r.has_focus;
          if (i == 0) one = r.rect;
        }
      });
    });
  };
  frame();
  // The click counts add up over the steps. Space on the first control gives {1, 0, 0}, Return on
  // the second gives {1, 1, 0}, and Space on the switch gives {1, 1, 1}. A Tab step repeats the
  // previous counts, which shows that moving the focus presses nothing.
  struct Step {
    ImGuiKey key;
    std::vector<int> clicks;  // after the step
    int focus;                // the focused control after it
  } const steps[] = {
      {ImGuiKey_Tab, {0, 0, 0}, 0},   {ImGuiKey_Space, {1, 0, 0}, 0}, {ImGuiKey_Tab, {1, 0, 0}, 1},
      {ImGuiKey_Enter, {1, 1, 0}, 1}, {ImGuiKey_Tab, {1, 1, 0}, 2},   {ImGuiKey_Space, {1, 1, 1}, 2},
  };
  for (auto const& s : steps) {
    // The second frame lets a focus move or press that takes effect one frame after the key show
    // up in the recorded responses.
    gui.key(s.key);
    frame();
    frame();
    EXPECT_EQ(clicks, s.clicks) << "after key " << s.key;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(focused[i], i == s.focus) << "control " << i << " after key " << s.key;
  }
  EXPECT_TRUE(toggled);

  gui.move(one.GetCenter());
  frame();
  gui.press();
  frame();
  gui.release();
  frame();
  EXPECT_EQ(clicks, (std::vector<int>{2, 1, 1}));
  // The mouse click just raised the first count to 2. The focus is hidden now, so this Space has
  // to leave all three counts as they are.
  gui.key(ImGuiKey_Space);
  frame();
  frame();
  EXPECT_EQ(clicks, (std::vector<int>{2, 1, 1}));
}

// ImGui seeds ids from the current window and keeps storage per window. Here one window writes and
// another reads under the same key, which works only if neither the id nor the store depends on
// the window.
TEST(KitFacade, MemoryIsSharedAcrossWindows) {
  test::GuiHarness gui;
  float seen = 0;
  gui.frame([&] {
    in_window([&] { kit_memory().SetFloat(kit_id("flag", 7), 0.25f); }, ImVec2(100, 100), "side");
    // The fallback of -1 differs from both the stored 0.25 and the initial 0 of `seen`, so a
    // missed lookup can be told from a read that never ran.
    in_window([&] { seen = kit_memory().GetFloat(kit_id("flag", 7), -1.0f); }, ImVec2(100, 100), "render");
  });
  EXPECT_EQ(seen, 0.25f);

  struct Loading {
    double started = 0;
    int steps = 0;
  };
  // The record is changed through the returned reference. A later frame in another window must
  // find 3 there, where a newly made record would hold the default 0.
  gui.frame([&] { in_window([&] { kit_record<Loading>(kit_id("loading")).steps = 3; }, ImVec2(100, 100), "side"); });
  int steps = 0;
  gui.frame([&] { in_window([&] { steps = kit_record<Loading>(kit_id("loading")).steps; }, ImVec2(100, 100), "render"); });
  EXPECT_EQ(steps, 3);
}

TEST(KitFacade, PaintedTextsOfTheLastFrameOnly) {
  test::GuiHarness gui;
  gui.frame([&] { in_window([&] { kit_button({.text = "First"}); tag_chip("chip"); }); });
  ASSERT_EQ(painted_kit_texts().size(), 2u);
  EXPECT_EQ(painted_kit_texts()[1].text, "chip");
  EXPECT_EQ(painted_kit_texts()[1].size, 11.0f);
  EXPECT_EQ(painted_kit_texts()[1].colour, kKitDim);
  gui.frame([&] { in_window([&] { kit_button({.text = "Second"}); }); });
  ASSERT_EQ(painted_kit_texts().size(), 1u);
  EXPECT_EQ(painted_kit_texts()[0].text, "Second");
  // A frame that paints no kit text must still empty the list, or the texts of the frame before
  // would linger.
  gui.frame([&] {});
  EXPECT_TRUE(painted_kit_texts().empty());
}

TEST(KitFacade, StyleAlphaFadesPainting) {
  test::GuiHarness gui;
  std::vector<Vertex> v;
  gui.frame([&] {
    in_window([&] {
      ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.38f);
      v = added_vertices([&] { Painter::current().rect_filled(ImRect(10, 10, 50, 50), 0.0f, kit_rgba(255, 0, 0, 200)); });
      ImGui::PopStyleVar();
    });
  });
  ASSERT_FALSE(v.empty());
  // The style's alpha scales the colour's own alpha: 200 * 0.38 = 76. Red, green and blue stay as
  // they were.
  EXPECT_EQ(v[0].col, kit_rgba(255, 0, 0, static_cast<std::uint8_t>(std::lround(200 * 0.38f))));
}

TEST(KitColour, PremultipliedToStraight) {
  // Each channel is multiplied by 255 / alpha and rounded: 16 * 255 / 200 = 20.4 gives 20, and 18
  // * 255 / 200 = 22.95 gives 23. An alpha of 0 cannot be divided by and yields 0.
  EXPECT_EQ(straight_from_premultiplied(16, 18, 18, 200), kit_rgba(20, 23, 23, 200));
  EXPECT_EQ(straight_from_premultiplied(9, 9, 9, 9), kit_rgba(255, 255, 255, 9));
  EXPECT_EQ(straight_from_premultiplied(0, 0, 0, 0), 0u);
  EXPECT_EQ(channel_byte(std::nanf("")), 0);
  EXPECT_EQ(channel_byte(2.0f), 255);
  EXPECT_EQ(channel_byte(0.5f), 128);
}

TEST(KitIconButton, ActiveWinsAndEmptyTooltipShowsNothing) {
  test::GuiHarness gui;
  // The pointer rests on the active button at (0, 0), so the active fill is tested against a real
  // hover. The other button sits at (200, 200), out of reach, and should keep its dim icon.
  gui.move(ImVec2(10, 10));
  std::vector<Vertex> active, hovered;
  bool tooltip = true;
  for (int i = 0; i < 2; ++i)
    gui.frame([&] {
      in_window([&] {
        ImGui::SetCursorScreenPos(ImVec2(0, 0));
        active = added_vertices([&] { icon_button(IconKind::Plus, true, ""); });
        ImGui::SetCursorScreenPos(ImVec2(200, 200));
        hovered = added_vertices([&] { icon_button(IconKind::Minus, false, ""); });
      });
      // Starts out true and is read after both buttons are drawn, so the final check depends on
      // this line having run. It looks for a tooltip override as well as for the tooltip window
      // itself.
      tooltip = ImGui::GetCurrentContext()->TooltipOverrideCount > 0 || ImGui::FindWindowByName("##Tooltip_00");
    });
  EXPECT_TRUE(has_colour(active, kit_hex(0xffffff1a, true)));
  EXPECT_FALSE(has_colour(active, kit_hex(0xffffff0d, true)));
  EXPECT_TRUE(has_colour(active, kKitBright));
  EXPECT_TRUE(has_colour(hovered, kKitDim)) << "not hovered: dim icon";
  EXPECT_FALSE(tooltip);
}

TEST(KitChipAndSearch, ChipMinimumWidthAndSearchFocusRing) {
  test::GuiHarness gui;
  float chip = 0;
  std::string text;
  std::vector<Vertex> field;
  auto frame = [&] {
    gui.frame([&] {
      in_window([&] {
        chip = tag_chip("a").rect.GetWidth();
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        field = added_vertices([&] { search_field(text, "Search", 200); });
      });
    });
  };
  frame();
  EXPECT_EQ(chip, 30.0f);
  EXPECT_FALSE(has_colour(field, kit_hex(0xffffff4d, true)));
  // The field starts at (100, 100) and is 200 wide, so this point is inside it. The click has to
  // give it the focus before any text is typed, since ImGui passes characters to the active field.
  gui.move(ImVec2(200, 113));
  gui.press();
  frame();
  gui.release();
  frame();
  gui.type_text("abc");
  frame();
  frame();
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(has_colour(field, kit_hex(0xffffff4d, true))) << "focused stroke";
  EXPECT_TRUE(has_colour(field, kit_hex(0xffffff0d, true))) << "focus ring";
  EXPECT_TRUE(has_colour(field, kit_hex(0xffffff11, true))) << "focused fill";
}

TEST(KitSwatch, PaintWithAndWithoutColour) {
  test::GuiHarness gui;
  std::vector<Vertex> coloured, empty;
  gui.frame([&] {
    in_window([&] {
      Painter const p = Painter::current();
      coloured = added_vertices([&] { paint_swatch(p, ImRect(10, 10, 30, 30), Rgb{1.2f, 0.5f, -1.0f}, false); });
      empty = added_vertices([&] { paint_swatch(p, ImRect(40, 10, 60, 30), std::nullopt, false); });
    });
  });
  // The first vertex belongs to the colour fill. 1.2 is clamped to 255, 0.5 becomes 127.5 and
  // rounds to 128, and -1 is clamped to 0.
  EXPECT_EQ(coloured[0].col, kit_rgba(255, 128, 0)) << "channels clamped and rounded";
  EXPECT_TRUE(has_colour(coloured, kit_hex(0xffffff1e, true)));
  EXPECT_TRUE(has_colour(empty, kit_hex(0xffffff46, true)));
  EXPECT_TRUE(has_colour(empty, kit_hex(0xffffff5a, true)));
  EXPECT_FALSE(has_colour(empty, kit_rgba(255, 128, 0)));
}

TEST(KitSwatch, PopupPlacementFallbacks) {
  ImRect const viewport(0, 0, 1000, 500);
  ImVec2 const size(214, 300);
  struct Case {
    ImRect swatch;
    ImVec2 pos;
    char const* what;
  };
  // The popup is 214 by 300 and keeps a gap of 6. Below the second swatch it would end at 426 +
  // 300 = 726, past 500, so it goes above at 400 - 6 - 300 = 94. For the third, below ends at 506
  // and above starts at -126, so it goes right, where 180 + 300 = 480 fits. The last one also goes
  // right although 926 + 214 = 1140 exceeds the viewport's 1000.
  Case const cases[] = {
      {ImRect(100, 100, 120, 120), ImVec2(100, 126), "below, left edges aligned"},
      {ImRect(100, 400, 120, 420), ImVec2(100, 94), "above when below does not fit"},
      {ImRect(100, 180, 120, 200), ImVec2(126, 180), "right, top edges aligned"},
      {ImRect(900, 180, 920, 200), ImVec2(926, 180), "right as the last resort"},
  };
  for (auto const& c : cases) {
    ImVec2 const p = swatch_popup_position(c.swatch, size, viewport);
    EXPECT_EQ(p.x, c.pos.x) << c.what;
    EXPECT_EQ(p.y, c.pos.y) << c.what;
  }
}

TEST(KitSwatch, PickerOpensPicksResetsAndCloses) {
  test::GuiHarness gui;
  ImGuiID const id = kit_id("swatch-test");
  SwatchPick pick;
  std::optional<std::string_view> reset;
  auto frame = [&] {
    gui.frame([&] {
      in_window([&] {
        Response const sw = interact(ImRect(100, 100, 112, 112), Sense::Click, kit_id("sw"));
        // The result is replaced on each frame, so it has to be checked right after the frame that
        // handled the release, before another frame runs.
        pick = swatch_picker(sw, id, Rgb{1.0f, 90.0f / 255.0f, 79.0f / 255.0f}, reset);
      });
    });
  };
  auto click = [&](ImVec2 at) {
    gui.move(at);
    gui.press();
    frame();
    gui.release();
    frame();
  };
  auto open = [&] { return kit_memory().GetBool(id, false); };
  frame();
  click(ImVec2(105, 105));
  EXPECT_TRUE(open());
  // The popup sits 6 below the swatch; its first palette swatch is in its first row.
  frame();
  std::vector<std::string> texts;
  for (auto const& t : painted_kit_texts()) texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Highlight", "Categories", "Any colour"})) << "no reset without its text";
  // The second highlight swatch (#ffb020); rows start after the 11-pt label.
  ImVec2 target;
  // The target is worked out from the painted heading. Adding 26 steps over the first swatch and
  // 10 more reaches the middle of the second; vertically, 6 is the gap under the heading and 10
  // again half a swatch.
  for (auto const& t : painted_kit_texts())
    if (t.text == "Highlight") target = ImVec2(t.rect.Min.x + 26 + 10, t.rect.Max.y + 6 + 10);
  gui.move(target);
  gui.press();
  frame();
  gui.release();
  frame();
  EXPECT_EQ(pick.kind, SwatchPick::Kind::Picked);
  EXPECT_EQ(channel_byte(pick.colour.g), 0xb0);
  EXPECT_TRUE(open()) << "picking keeps the popup open";
  click(ImVec2(105, 105));
  EXPECT_FALSE(open()) << "a second click on the swatch closes it";

  reset = "Use the palette colour";
  click(ImVec2(105, 105));
  frame();
  ImRect button;
  for (auto const& t : painted_kit_texts())
    if (t.text == "Use the palette colour") button = t.rect;
  // A default ImRect is empty, so a width of 0 means the reset text was not painted and there is
  // nothing to click.
  ASSERT_GT(button.GetWidth(), 0.0f);
  gui.move(button.GetCenter());
  gui.press();
  frame();
  gui.release();
  frame();
  EXPECT_EQ(pick.kind, SwatchPick::Kind::Reset);
  // Resetting closes the popup, unlike picking a colour, which left it open above.
  EXPECT_FALSE(open());

  click(ImVec2(105, 105));
  EXPECT_TRUE(open());
  click(ImVec2(590, 390));
  EXPECT_FALSE(open()) << "a click outside closes it";
}

TEST(KitRamp, FlatAndTwoStopRamps) {
  test::GuiHarness gui;
  std::vector<Vertex> one, two, none;
  Rgb const red{1, 0, 0}, blue{0, 0, 1};
  gui.frame([&] {
    in_window([&] {
      one = added_vertices([&] { colour_ramp(std::span(&red, 1), 128, 10); });
      Rgb const stops[] = {red, blue};
      two = added_vertices([&] { colour_ramp(stops, 128, 10); });
      none = added_vertices([&] { colour_ramp({}, 128, 10); });
    });
  });
  // 130 vertices are 65 pairs, one pair for each edge of 64 columns. At a width of 128 a column is
  // 2 points wide, so edge 32 lies 64 points from the start.
  ASSERT_EQ(one.size(), 130u);
  for (auto const& v : one) EXPECT_EQ(v.col, kit_rgba(255, 0, 0));
  ASSERT_EQ(two.size(), 130u);
  EXPECT_EQ(two[2 * 31].col, kit_rgba(255, 0, 0));
  EXPECT_EQ(two[2 * 32].col, kit_rgba(0, 0, 255)) << "the change is at column 32";
  EXPECT_FLOAT_EQ(two[2 * 32].pos.x - two[0].pos.x, 64.0f);
  EXPECT_TRUE(none.empty());
}

TEST(KitSwitch, FlipsAndAnimatesTrackAndKnob) {
  test::GuiHarness gui;
  bool value = false;
  Response r;
  std::vector<Vertex> v;
  auto frame = [&] {
    gui.frame([&] {
      in_window([&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        v = added_vertices([&] { r = kit_toggle_switch(value); });
      });
    });
  };
  gui.move(ImVec2(500, 300));
  frame();
  EXPECT_EQ(r.rect.GetWidth(), 24.0f);
  EXPECT_EQ(r.rect.GetHeight(), 14.0f);
  EXPECT_TRUE(has_colour(v, straight_from_premultiplied(31, 31, 31, 31)));
  EXPECT_TRUE(has_colour(v, kit_hex(0x8c8c8c)));
  // The switch covers x from 100 to 124 and y from 100 to 114, so the pointer is now over it, and
  // the release that follows flips the value.
  gui.move(ImVec2(110, 107));
  gui.press();
  frame();
  gui.release();
  frame();
  EXPECT_TRUE(value);
  EXPECT_TRUE(r.changed);
  frame();
  EXPECT_FALSE(r.changed) << "changed only on the frame it flips";
  // These frames let the animation run out, because the colours and the knob position checked next
  // are those of the finished state.
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_TRUE(has_colour(v, kKitBright)) << "track on";
  EXPECT_TRUE(has_colour(v, kit_hex(0x000000)));
  // The knob's centre: the mean of its vertices lies at right - 7.
  float sx = 0;
  int n = 0;
  for (auto const& x : v)
    if (x.col == kit_hex(0x000000)) sx += x.pos.x, ++n;
  EXPECT_NEAR(sx / n, 124 - 7, 0.5);
}

TEST(KitSpinnerAndProgress, ArcRepaintAndBars) {
  test::GuiHarness gui;
  // Anti-aliasing adds fringe vertices around lines and fills. Without it the arc has an exact
  // vertex count and the bars end exactly at their edges.
  ImGui::GetStyle().AntiAliasedLines = false;
  ImGui::GetStyle().AntiAliasedFill = false;
  std::vector<Vertex> spinner, full, empty, busy;
  // Drops a request that may already be pending, so the first check inside the frame reflects the
  // spinner alone. Taking a request also clears it, which is why the known fractions can be
  // checked right after.
  take_repaint_request();
  gui.frame([&] {
    in_window([&] {
      // The clock is set by hand because the spinner's angle and the busy bar's position are
      // computed from it, and the expected numbers below hold for 0.5 seconds only.
      GImGui->Time = 0.5;
      ImGui::SetCursorScreenPos(ImVec2(100, 100));
      spinner = added_vertices([&] { kit_spinner(20); });
      EXPECT_TRUE(take_repaint_request());
      ImGui::SetCursorScreenPos(ImVec2(100, 200));
      full = added_vertices([&] { kit_progress_bar(1.7f, 100); });
      empty = added_vertices([&] { kit_progress_bar(-0.2f, 100); });
      EXPECT_FALSE(take_repaint_request()) << "a known fraction needs no repaint";
      ImGui::SetCursorScreenPos(ImVec2(100, 300));
      busy = added_vertices([&] { kit_progress_bar(std::nullopt, 100); });
      EXPECT_TRUE(take_repaint_request());
    });
  });
  // The arc: 16 segments of 4 vertices in #ededed, the first at angle 2.5 rad.
  std::vector<Vertex> arc;
  for (auto const& x : spinner)
    if (x.col == kKitBright) arc.push_back(x);
  ASSERT_EQ(arc.size(), 64u);
  // The radius is half of the size 20 less 1.2, which gives 8.8. The spinner was drawn from (100,
  // 100), so its centre is at (110, 110).
  float const r = 10 - 1.2f;
  ImVec2 const c(110, 110);
  ImVec2 const first((arc[0].pos.x + arc[1].pos.x + arc[2].pos.x + arc[3].pos.x) / 4 - c.x,
                     (arc[0].pos.y + arc[1].pos.y + arc[2].pos.y + arc[3].pos.y) / 4 - c.y);
  // The mean of the first segment's quad is the chord's midpoint.
  float const a0 = 2.5f, a1 = 2.5f + 0.0625f * 3.14159265f * 1.2f;
  EXPECT_NEAR(first.x, r * (std::cos(a0) + std::cos(a1)) / 2, 0.01);
  EXPECT_NEAR(first.y, r * (std::sin(a0) + std::sin(a1)) / 2, 0.01);

  auto bar_span = [](std::vector<Vertex> const& v) {
    float lo = 1e9f, hi = -1e9f;
    for (auto const& x : v)
      if (x.col == kKitBright) lo = std::min(lo, x.pos.x), hi = std::max(hi, x.pos.x);
    return std::pair(lo, hi);
  };
  EXPECT_EQ(bar_span(full), std::pair(100.0f, 200.0f));
  EXPECT_FALSE(has_colour(empty, kKitBright));
  // t = 0.5: p = 0.4, k = 0.52: from 22 % to 52 % of the width.
  auto const [lo, hi] = bar_span(busy);
  EXPECT_NEAR(lo, 122.0f, 0.01);
  EXPECT_NEAR(hi, 152.0f, 0.01);
}

TEST(KitLegendRow, LayoutBarAndEditability) {
  test::GuiHarness gui;
  struct Case {
    float fraction;
    float bar;
  };
  // Fractions are clamped to 0 ... 1, so 3.0 fills the same 44 points as 1.0, and NaN draws no
  // bar.
  for (auto const c : {Case{0.0f, 0.0f}, Case{1.0f, 44.0f}, Case{std::nanf(""), 0.0f}, Case{3.0f, 44.0f}}) {
    std::vector<Vertex> v;
    gui.frame([&] {
      in_window([&] {
        v = added_vertices([&] { legend_row("row", kit_rgba(10, 20, 30), 5, c.fraction, 1, Editability::Fixed); });
      });
    });
    // The bounds start crossed over. When no vertex has the bar's colour, hi - lo stays hugely
    // negative and the max below turns it into 0.
    float lo = 1e9f, hi = -1e9f;
    for (auto const& x : v)
      if (x.col == kit_hex(0x969696)) lo = std::min(lo, x.pos.x), hi = std::max(hi, x.pos.x);
    EXPECT_NEAR(std::max(hi - lo, 0.0f), c.bar, 0.01) << c.fraction;
    EXPECT_TRUE(has_colour(v, straight_from_premultiplied(20, 20, 20, 20)));
  }

  // A long label on a narrow panel keeps 20 points and ends in an ellipsis.
  gui.frame([&] {
    in_window([&] { legend_row(std::string(200, 'x'), kit_rgba(10, 20, 30), 1234567, 0.5f, 2, Editability::Palette); },
              ImVec2(120, 100));
  });
  auto const& texts = painted_kit_texts();
  ASSERT_EQ(texts.size(), 2u);
  // The thousands are parted by a thin space in UTF-8. The literal is split after each escape
  // because a hex escape takes in all the hex digits that follow, and "234" would become part of
  // it.
  EXPECT_EQ(texts[0].text, "1\xE2\x80\x89" "234\xE2\x80\x89" "567");
  EXPECT_TRUE(texts[1].text.ends_with("\xE2\x80\xA6"));
  EXPECT_LE(texts[1].rect.GetWidth(), 20.0f + 0.01f);

  // Editability: the reset offered only for an override; a fixed swatch never opens.
  for (auto const e : {Editability::Palette, Editability::Override, Editability::Fixed}) {
    test::GuiHarness g2;
    auto frame = [&] {
      g2.frame([&] { in_window([&] { legend_row("a", kit_rgba(200, 10, 10), 1, 1.0f, 9, e); }); });
    };
    g2.move(ImVec2(8 + 7, 8 + 11));  // the swatch, inside the window padding
    frame();
    g2.press();
    frame();
    g2.release();
    frame();
    // One more frame after the release, so that a popup opened by the click has been painted when
    // the texts are read.
    frame();
    bool reset_shown = false, popup = false;
    for (auto const& t : painted_kit_texts()) {
      reset_shown |= t.text == "Use the palette colour";
      popup |= t.text == "Highlight";
    }
    EXPECT_EQ(popup, e != Editability::Fixed) << static_cast<int>(e);
    EXPECT_EQ(reset_shown, e == Editability::Override) << static_cast<int>(e);
  }
}

TEST(LegendRow, TheSwatchHoverTextWaitsWhileItsPopupIsOpen) {
  test::GuiHarness g;
  std::string logged;
  auto frame = [&] {
    g.frame([&] {
      // Holds what was logged during this frame only, so a hover text from an earlier frame cannot
      // leak into a later check.
      logged = test::logged_while(
          [&] { in_window([&] { legend_row("a", kit_rgba(200, 10, 10), 1, 1.0f, 9, Editability::Palette); }); });
    });
  };
  g.move(ImVec2(8 + 7, 8 + 11));  // the swatch
  frame();
  frame();
  EXPECT_NE(logged.find("pick a colour"), std::string::npos) << "the hover text names what a click does";
  g.press();
  frame();
  g.release();
  // The pointer stays on the swatch throughout, so without the open popup the hover text would be
  // due on these frames. The heading is asserted first to prove that the popup really is open.
  for (int i = 0; i < 3; ++i) {
    frame();
    bool popup = false;
    for (auto const& t : painted_kit_texts()) popup |= t.text == "Highlight";
    ASSERT_TRUE(popup);
    EXPECT_EQ(logged.find("pick a colour"), std::string::npos) << "no hover text over the open popup";
  }
  // Closed again by a click on the swatch, the hover text is back.
  g.press();
  frame();
  g.release();
  frame();
  frame();
  EXPECT_NE(logged.find("pick a colour"), std::string::npos);
}

}  // namespace
}  // namespace orbel::app
