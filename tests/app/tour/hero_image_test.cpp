/*
 * Checks that the embedded welcome picture decodes to RGBA at its expected size, and that damaged,
 * empty or too large input gives no image.
 */
#include "app/tour/hero_image.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orbel::app::tour {
namespace {

TEST(HeroImage, TheEmbeddedPictureDecodesAt920By518) {
  auto const image = decode_png_rgba(welcome_hero_png());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 920u);
  EXPECT_EQ(image->height, 518u);
  EXPECT_EQ(image->rgba.size(), 920u * 518u * 4u);
  bool lit = false;
  // Steps one four-byte pixel at a time and stops at the first with red or green above 64.
  for (std::size_t i = 0; i < image->rgba.size() && !lit; i += 4) lit = image->rgba[i] > 64 || image->rgba[i + 1] > 64;
  EXPECT_TRUE(lit) << "a picture, not a blank";
}

TEST(HeroImage, BrokenOrOversizedBytesDecodeToNothing) {
  auto const whole = welcome_hero_png();
  std::vector<std::uint8_t> const garbage(64, 0x42);
  struct Case {
    char const* what;
    std::span<std::uint8_t const> bytes;
    std::uint32_t max_side;
  };
  // The last case is a sound PNG: it is refused only because its 920 pixels exceed the limit of
  // 900.
  for (auto const& c : {Case{"empty", {}, 8192}, Case{"not a PNG", garbage, 8192},
                        Case{"cut in the image data", whole.first(whole.size() / 2), 8192},
                        Case{"signature only", whole.first(8), 8192}, Case{"wider than allowed", whole, 900}}) {
    EXPECT_FALSE(decode_png_rgba(c.bytes, c.max_side)) << c.what;
  }
}

}  // namespace
}  // namespace orbel::app::tour
