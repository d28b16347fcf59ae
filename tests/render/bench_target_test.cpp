// The bench target and the timed GPU draw on the headless GPU (llvmpipe in
// CI). Times are checked for being measured, never for their size.

#include "render/bench_target.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "canvas_fixtures.hpp"
#include "gpu/gpu_support.hpp"
#include "gpu/texture.hpp"

namespace orbel::render::testing {
namespace {

// The canvas fixture, failing instead of skipping when no GPU context can be
// made: the timed draw exists only for the GPU.
class BenchTargetTest : public CanvasTest {
 protected:
  void SetUp() override {
    ASSERT_NE(gpu::testing::headless(), nullptr);
    CanvasTest::SetUp();
  }
};

TEST_F(BenchTargetTest, TargetIsOneRgba8TextureOfTheCanvasSize) {
  struct Case {
    std::uint32_t w, h;
    bool made;
  } const cases[] = {{2560, 1440, true}, {1, 1, true}, {0, 16, false}, {16, 0, false}};
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    auto target = create_bench_target(*tc_, c.w, c.h);
    ASSERT_EQ(target.has_value(), c.made);
    if (!c.made) continue;
    EXPECT_EQ(target->texture->label(), "bench-target");
    EXPECT_EQ(target->texture->format(), gpu::TextureFormat::Rgba8);
    EXPECT_EQ(target->target.width(), c.w);
    EXPECT_EQ(target->target.height(), c.h);
    ASSERT_EQ(target->target.color_count(), 1u);
    EXPECT_EQ(&target->target.color(0), target->texture.get());
  }
}

TEST_F(BenchTargetTest, TimedDrawsDrawTheFrameIntoOneReusedTarget) {
  // One node in the middle of the canvas, one edge out of it.
  load({{0, 0}, {20, 0}}, make_mapping({0.5f, 0.9f}), make_packet({0, 1}, {0}), {0}, {1});
  auto made = create_bench_target(*tc_, kW, kH);
  ASSERT_TRUE(made) << made.error().display();
  // Moved before use: the framebuffer must still reach its texture.
  BenchTarget const target = std::move(*made);
  CanvasLook look;
  look.node_px = 8;
  std::uint64_t const errors_before = tc_->sink().error_count();
  for (int i = 0; i < 5; ++i) {
    auto ms = time_gpu_draw(*renderer_, Camera{}, look, look, target);
    ASSERT_TRUE(ms) << ms.error().display();
    EXPECT_TRUE(std::isfinite(*ms) && *ms > 0) << *ms;
  }
  EXPECT_EQ(tc_->sink().error_count(), errors_before) << tc_->sink().last_error();

  auto pixels = gpu::read_back_texture(*tc_, target.target);
  ASSERT_TRUE(pixels) << pixels.error().display();
  Image const img{kW, kH, std::move(*pixels)};
  EXPECT_EQ(img.at(0, 0), (Pixel{0, 0, 0, 255})) << "cleared to opaque black";
  Pixel const centre = img.at(kW / 2, kH / 2);
  EXPECT_GT(centre[0] + centre[1] + centre[2], 0) << "the node is drawn";
}

TEST_F(BenchTargetTest, TargetOfAnotherFormatIsRefused) {
  auto other = CanvasRenderer::create(*tc_, gpu::TextureFormat::Rgba16F);
  ASSERT_TRUE(other) << other.error().display();
  ASSERT_TRUE((*other)->upload_positions(std::vector<std::array<float, 2>>{{0, 0}}));
  auto target = create_bench_target(*tc_, 8, 8);
  ASSERT_TRUE(target);
  auto ms = time_gpu_draw(**other, Camera{}, CanvasLook{}, CanvasLook{}, *target);
  ASSERT_FALSE(ms);
  EXPECT_EQ(ms.error().text(), "the canvas draws into targets of the format it was made for; this target has another");
}

}  // namespace
}  // namespace orbel::render::testing
