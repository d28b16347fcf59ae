// RGBA8 textures filled from caller pixels (the GUI's region images): the
// bytes arrive unchanged, and a byte count that does not match is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/texture.hpp"
#include "gpu_support.hpp"

namespace orbel::gpu {
namespace {

TEST(TextureUpload, PixelsArriveAndWrongSizesAreRefused) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  // 3 x 2 pixels, every byte its own value.
  std::vector<std::uint8_t> pixels(3 * 2 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
  auto texture = texture_from_rgba8(tc, 3, 2, pixels, "upload");
  ASSERT_TRUE(texture) << texture.error().display();
  EXPECT_EQ(texture->width(), 3u);
  EXPECT_EQ(texture->format(), TextureFormat::Rgba8);
  Texture const* attached[] = {&*texture};
  auto target = OffscreenTarget::over(tc, attached, "upload-read");
  ASSERT_TRUE(target) << target.error().display();
  auto back = read_back_texture(tc, *target);
  ASSERT_TRUE(back) << back.error().display();
  // Row 0 sits at texture coordinate v = 0, which the read-back's top-left
  // origin gives last.
  std::vector<std::uint8_t> want(pixels.begin() + 12, pixels.end());
  want.insert(want.end(), pixels.begin(), pixels.begin() + 12);
  EXPECT_EQ(*back, want);

  for (std::size_t bytes : {std::size_t{0}, std::size_t{23}, std::size_t{25}}) {
    std::vector<std::uint8_t> wrong(bytes);
    auto refused = texture_from_rgba8(tc, 3, 2, wrong, "upload");
    ASSERT_FALSE(refused) << bytes;
    EXPECT_TRUE(refused.error().is(core::CoreError::Kind::Validation));
  }
}

}  // namespace
}  // namespace orbel::gpu
