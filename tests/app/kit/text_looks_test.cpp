#include "app/kit/text_looks.hpp"

#include <gtest/gtest.h>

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
  rig.hover(grey.rect.GetCenter());
  EXPECT_TRUE(grey.hovered) << "callers attach tooltips to the response";
}

TEST(TextLooks, DataTextsAreNeverFormats) {
  UiRig rig;
  rig.body = [&] { small_grey_label("100%s %d"); };
  rig.frame();
  EXPECT_TRUE(painted("100%s %d"));
}

}  // namespace
}  // namespace orbel::app::ui
