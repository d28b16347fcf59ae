/*
 * Checks how the small text helpers look on screen and how a cut label shortens. Each test hands a
 * drawing callback to a rig, runs a frame, then compares the texts recorded as painted with the
 * response the helper returned. The callback writes into locals captured by reference, so a later
 * frame overwrites them and a check must follow the frame it is about. The cut tests find their
 * text by how it begins or ends, because a cut changes the string itself.
 */
#include "app/kit/text_looks.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

TEST(TextLooks, SizesColoursAndFamilies) {
  UiRig rig;
  Response grey, wrapped, muted, medium;
  rig.body = [&] {
    grey = small_grey_label("grey");
    wrapped = small_grey_label_wrapped("wrapped words that run on well past the width of this narrow window");
    muted = muted_label("muted");
    medium = label(medium_text("medium", 14.0f));
  };
  rig.frame();
  struct Case {
    char const* text;
    float size;
    ImU32 colour;
    FontFamily family;
  };
  Case const cases[] = {
      {"grey", 11.0f, theme::kHint, FontFamily::Proportional},
      {"wrapped words that run on well past the width of this narrow window", 11.0f, theme::kHint,
       FontFamily::Proportional},
      {"muted", 11.0f, theme::kDim, FontFamily::Proportional},
      {"medium", 14.0f, theme::kText, FontFamily::Medium},
  };
  for (auto const& c : cases) {
    auto const t = painted(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->size, c.size) << c.text;
    EXPECT_EQ(t->colour, c.colour) << c.text;
    EXPECT_EQ(t->family, c.family) << c.text;
  }
  EXPECT_LE(wrapped.rect.GetWidth(), 284.0f);
  EXPECT_GT(wrapped.rect.GetHeight(), grey.rect.GetHeight()) << "wraps at the available width";
  EXPECT_FLOAT_EQ(grey.rect.GetWidth(), measure_text("grey", 11.0f).x);
  // Hovering runs the body again, and that is what refreshes `grey`; the copy from the earlier
  // frame would not show the pointer.
  rig.hover(grey.rect.GetCenter());
  EXPECT_TRUE(grey.hovered) << "callers attach tooltips to the response";
}

TEST(TextLooks, DataTextsAreNeverFormats) {
  UiRig rig;
  rig.body = [&] { small_grey_label("100%s %d"); };
  rig.frame();
  EXPECT_TRUE(painted("100%s %d"));
}

// A cut label keeps to the smaller of its width and the window's visible
// edge, ends with "…" only when cut, and takes the room of what it paints.
TEST(TextLooks, CutLabelsEndInAnEllipsisWithinTheirRoom) {
  std::string const text = "a long organisation name that will not fit";
  float whole = 0.0f;
  {
    UiRig probe;
    probe.body = [&] { whole = measure_text(text, 12.0f).x; };
    probe.frame();
  }
  struct Case {
    char const* what;
    float max_width;
    float indent;  // where the label starts in the 300-point window
    bool cut;
  };
  // In the edge case the label starts at 8 + indent = 300 - whole / 2, so about half of the text
  // fits before the window's right side. With a whole width of 200 the indent is 192 and the label
  // starts at x = 200. The limit of 1000 then cannot be what cuts it.
  Case const cases[] = {
      {"room for all of it", whole + 10.0f, 0.0f, false},
      {"a narrow width", 80.0f, 0.0f, true},
      {"wide, but at the window's edge", 1000.0f, 300.0f - 8.0f - whole / 2.0f, true},
      {"no room at all", 0.0f, 0.0f, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    UiRig rig;
    Response r;
    float edge = 0.0f;
    rig.body = [&] {
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + c.indent);
      edge = ImGui::GetCurrentWindow()->ClipRect.Max.x;
      r = cut_label(text, c.max_width);
    };
    rig.frame();
    std::optional<PaintedText> shown;
    for (auto const& t : painted_kit_texts())
      if (t.text.starts_with("a long")) shown = t;
    // `shown` is empty in this case, so the loop has to move on before the checks below
    // dereference it.
    if (c.max_width <= 0.0f) {
      EXPECT_FALSE(shown) << "nothing is painted into no room";
      continue;
    }
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text.ends_with("\u2026"), c.cut) << shown->text;
    EXPECT_EQ(shown->text == text, !c.cut);
    EXPECT_LE(shown->rect.Max.x, r.rect.Min.x + c.max_width + 0.5f);
    // The max keeps the bound from falling left of the label's own start, should the label begin
    // beyond the visible edge.
    EXPECT_LE(shown->rect.Max.x, std::max(edge, r.rect.Min.x) + 0.5f);
    EXPECT_LE(r.rect.GetWidth(), c.max_width + 0.5f);
  }
}

// A cut falls between whole characters in every script: what is painted
// before "…" is a whole number of the repeated cluster.
TEST(TextLooks, CutLabelsKeepWholeCharacters) {
  struct Case {
    char const* what;
    std::string cluster;
  };
  Case const cases[] = {
      {"accent", "e\u0301"},
      {"decomposed Hangul", "\u1112\u1161\u11AB"},
      {"Devanagari conjunct", "\u0915\u094D\u0937\u093F"},
      {"Mongolian variation selector", "\u1820\u180B"},
      {"Javanese vowel sign", "\uA98F\uA9B6"},
      {"keycap", "1\uFE0F\u20E3"},
      {"skin tone", "\U0001F44D\U0001F3FD"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (int i = 0; i < 60; ++i) text += c.cluster;
    UiRig rig;
    rig.body = [&] { cut_label(text, 90.0f); };
    rig.frame();
    std::optional<PaintedText> shown;
    for (auto const& t : painted_kit_texts())
      if (t.text.ends_with("\u2026")) shown = t;
    ASSERT_TRUE(shown);
    // Sizes are in UTF-8 bytes. The accent cluster takes 3, one for the letter and two for the
    // mark, so a cut between letter and mark would leave a remainder of 1.
    std::size_t const kept = shown->text.size() - std::string_view("\u2026").size();
    EXPECT_EQ(kept % c.cluster.size(), 0u) << shown->text;
    EXPECT_EQ(text.substr(0, kept), shown->text.substr(0, kept));
  }
}

}  // namespace
}  // namespace orbel::app::ui
